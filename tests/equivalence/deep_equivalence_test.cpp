// The fast deep path against the straightforward one, on the instruction
// set PELK_SIMD picks: every bit depth, sizes from 1x1 to wider than a
// strip of columns, row layouts, every setting's extremes and every route,
// samples above the bit depth, and row splits.
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/filter/deep_frame.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/reference/deep_reference.h"
#include "engine/filter/work_tables.h"
#include "tests/engine/deep_test_frames.h"
#include "tests/engine/describe_config.h"

namespace {

constexpr std::uint16_t kOutputFill = 0xBEEF;

using DeepFilter = int (*)(const DeepFrameView&, const DeepFrameView&, const FilterConfig&);

struct Layout {
    int padPixels;
    bool bottomUp;
};

DeepImage DeepFiltered(DeepFilter filter, const DeepImage& image, int bitDepth, const FilterConfig& config,
                       Layout layout = {0, false}) {
    DeepBuffer source = MakeDeepBuffer(image.width, image.height, bitDepth, layout.padPixels, layout.bottomUp, 0);
    WriteDeepImage(source, image);
    DeepBuffer output =
        MakeDeepBuffer(image.width, image.height, bitDepth, layout.padPixels, layout.bottomUp, kOutputFill);
    EXPECT_EQ(filter(DeepViewOf(source), DeepViewOf(output), config), 0);
    EXPECT_EQ(ChangedGapSamples(output, kOutputFill), 0) << "written outside the frame";
    return ReadDeepImage(output, true);
}

class DeepEquivalenceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(BuildWorkTables(), 0); }
    void TearDown() override { ReleaseWorkTables(); }
};

// The settings' extremes and every route, for the fast path against the reference.
const FilterConfig kEquivalenceConfigs[] = {
    {7, 4, 255, 20, 127, 0, 0, 0},    {32, 32, 255, 0, 255, 0, 0, 0},  {32, 32, 255, 0, 127, 0, 0, 0},
    {3, 3, 1, 0, 255, 0, 0, 0},       {3, 32, 255, -1, 200, 0, 0, 0},  {32, 3, 128, 0, 1, 0, 0, 0},
    {16, 9, 200, -1, 64, 0, 0, 0},    {9, 16, 60, 5, 255, 0, 0, 0},    {5, 12, 255, 300, 127, 0, 0, 0},
    {11, 20, 30, 10, 90, 0, 0, 0},    {7, 4, 255, 20, 0, 0, 0, 0},     {7, 4, 255, 20, 127, 1, 0, 0},
    {32, 32, 255, 0, 127, 1, 0, 0},   {7, 4, 255, 20, 127, 0, 1, 0},   {0, 99, 999, 20, 999, 0, 0, 0},
    {-5, -5, -5, -5, -5, 0, 0, 0},    {18, 17, 255, 40, 255, 0, 0, 0}, {24, 25, 255, 2, 255, 0, 0, 0},
};

struct SizeCase {
    int width;
    int height;
    Layout layout;
};

const SizeCase kSizes[] = {
    {1, 1, {0, false}}, {2, 3, {1, true}}, {5, 1, {0, false}}, {1, 6, {2, false}},
    {37, 23, {3, true}}, {300, 7, {0, false}},
};

#ifdef PELK_SANITIZE_BUILD
// The sanitizers slow the straightforward filter down many times.
const int kBitDepths[] = {10, 16};
#else
const int kBitDepths[] = {9, 10, 12, 16};
#endif

TEST_F(DeepEquivalenceTest, FastPathGivesTheReferenceFrameAtEveryBitDepthSizeAndSetting) {
    for (int bitDepth : kBitDepths) {
        for (const SizeCase& size : kSizes) {
            const DeepImage images[] = {NoisyDeepImage(size.width, size.height, bitDepth, 5),
                                        PhotoLikeDeepImage(size.width, size.height, bitDepth, 6)};
            for (const DeepImage& image : images) {
                for (const FilterConfig& config : kEquivalenceConfigs) {
                    SCOPED_TRACE(DescribeConfig(config) + " at " + std::to_string(bitDepth) + " bits on " +
                                 std::to_string(size.width) + "x" + std::to_string(size.height));
                    const DeepImage expected = DeepFiltered(FilterDeepFrameReference, image, bitDepth, config);
                    const DeepImage fast = DeepFiltered(FilterDeepFrame, image, bitDepth, config, size.layout);
                    ASSERT_EQ(FirstDifference(fast, expected), "");
                }
            }
        }
    }
}

// Samples above 2^b - 1 break the view's promise; they must still be read
// safely and give the reference's frame.
TEST_F(DeepEquivalenceTest, SamplesAboveTheBitDepthAreFilteredSafelyAsTheReferenceDoes) {
    const DeepImage image = NoisyDeepImage(45, 19, 16, 8);
    for (const FilterConfig& config : kEquivalenceConfigs) {
        SCOPED_TRACE(DescribeConfig(config));
        ASSERT_EQ(FirstDifference(DeepFiltered(FilterDeepFrame, image, 9, config),
                                  DeepFiltered(FilterDeepFrameReference, image, 9, config)),
                  "");
    }
}

TEST_F(DeepEquivalenceTest, AnyRowSplitGivesTheWholeFrame) {
    const DeepImage image = PhotoLikeDeepImage(53, 41, 10, 3);
    const FilterConfig configs[] = {{7, 4, 255, 20, 127, 0, 0, 0}, {32, 32, 255, 0, 127, 0, 0, 0},
                                    {9, 16, 60, 5, 255, 0, 0, 0}};
    std::mt19937 random(4);
    auto scratch = std::make_unique<DeepScratch>();
    for (const FilterConfig& config : configs) {
        SCOPED_TRACE(DescribeConfig(config));
        const DeepImage whole = DeepFiltered(FilterDeepFrame, image, 10, config);
        for (int round = 0; round < 4; ++round) {
            DeepBuffer source = MakeDeepBuffer(image.width, image.height, 10, 0, false, 0);
            WriteDeepImage(source, image);
            DeepBuffer output = MakeDeepBuffer(image.width, image.height, 10, 0, false, kOutputFill);
            // Ranges reaching past the frame are clipped to it.
            for (int first = -3; first < image.height;) {
                const int end = first + 1 + static_cast<int>(random() % 12);
                ASSERT_EQ(FilterDeepFrameRows(DeepViewOf(source), DeepViewOf(output), config, first, end, *scratch),
                          0);
                first = end;
            }
            EXPECT_EQ(FirstDifference(ReadDeepImage(output, true), whole), "") << "round " << round;
        }
    }
}

// Strips of 2048 columns: a frame wider than one, with discs across the
// strip edge and chunks of every kind on both sides.
TEST_F(DeepEquivalenceTest, FramesWiderThanAStripGiveTheReferenceFrame) {
    const DeepImage image = PhotoLikeDeepImage(2100, 5, 12, 9);
    const FilterConfig configs[] = {{7, 4, 255, 20, 127, 0, 0, 0}, {32, 32, 255, 0, 127, 0, 0, 0},
                                    {12, 20, 100, 8, 255, 0, 0, 0}};
    for (const FilterConfig& config : configs) {
        SCOPED_TRACE(DescribeConfig(config));
        ASSERT_EQ(FirstDifference(DeepFiltered(FilterDeepFrame, image, 12, config, {1, true}),
                                  DeepFiltered(FilterDeepFrameReference, image, 12, config)),
                  "");
    }
}

}  // namespace
