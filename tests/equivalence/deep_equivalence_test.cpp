// The fast deep path against the straightforward one, on the instruction
// set PELK_SIMD picks: every bit depth, sizes from 1x1 to wider than a
// strip of columns, row layouts, every setting's extremes and every route,
// samples above the bit depth, and row splits.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/deep_frame.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/disc_windows.h"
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

// The medians of discs of diameters 3 to 14 come from exchange networks for
// a block of pixels at once (2 or 4), placed to stay inside the frame, and
// only where the disc reaches no edge; where larger discs need the
// histograms, only for the discs that would be gathered whole. Every width
// from 1 to 40, heights that give no interior row, one and a few, each
// diameter up to 15 as the largest, neighbours of several diameters, means
// between the medians, blends; at 10 bits and at 16, where samples from
// 2^15 on must compare as unsigned.
TEST_F(DeepEquivalenceTest, NetworkMediansAtTheirBoundaries) {
    std::vector<FilterConfig> configs;
    for (int diameter = 3; diameter <= 15; ++diameter) configs.push_back({3, diameter, 255, 0, 255, 0, 0, 0});
    configs.push_back({3, 8, 60, 0, 200, 0, 0, 0});   // 8 down to 3, blended
    configs.push_back({6, 6, 32, 6, 224, 0, 0, 0});   // means between the medians
    configs.push_back({4, 16, 50, 0, 127, 0, 0, 0});  // histograms and networks side by side
    configs.push_back({3, 11, 6, 0, 255, 0, 0, 0});   // a new diameter from pixel to pixel
    for (const int bitDepth : {10, 16}) {
        for (const FilterConfig& config : configs) {
            const int reach = DiscReach(config.smoothingDiameter);
            for (int width = 1; width <= 40; ++width) {
                for (const int height : {2 * reach, 2 * reach + 1, 2 * reach + 3}) {
                    SCOPED_TRACE(DescribeConfig(config) + " at " + std::to_string(bitDepth) + " bits on " +
                                 std::to_string(width) + "x" + std::to_string(height));
                    const DeepImage image = PhotoLikeDeepImage(width, height, bitDepth, 11 + width);
                    const Layout layout{width % 3, height % 2 == 0};
                    ASSERT_EQ(FirstDifference(DeepFiltered(FilterDeepFrame, image, bitDepth, config, layout),
                                              DeepFiltered(FilterDeepFrameReference, image, bitDepth, config)),
                              "");
                }
            }
        }
    }
}

// Chunks of 512 columns whose medians range over diameters the networks
// serve and larger ones: each chunk weighs the networks against the window
// of its most common diameter and of the most common one they do not
// serve, so that the networks take the window's own diameter in some and
// leave others to a window far larger or smaller in others.
TEST_F(DeepEquivalenceTest, MediansSplitBetweenNetworksAndTheWindowGiveTheReferenceFrame) {
    const DeepImage image = PhotoLikeDeepImage(1100, 40, 16, 5);
    const FilterConfig configs[] = {{13, 16, 45, 0, 225, 0, 0, 1}, {15, 16, 96, 0, 237, 0, 0, 1},
                                    {16, 16, 255, 0, 127, 0, 0, 0}, {8, 24, 120, 0, 255, 0, 0, 0}};
    for (const FilterConfig& config : configs) {
        SCOPED_TRACE(DescribeConfig(config));
        ASSERT_EQ(FirstDifference(DeepFiltered(FilterDeepFrame, image, 16, config, {2, false}),
                                  DeepFiltered(FilterDeepFrameReference, image, 16, config)),
                  "");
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
