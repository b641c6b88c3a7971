// Filtering frames through the module: startProc, runProc and endProc on
// bitmaps laid out as hosts lay them out, compared bit for bit with what
// the native engine made of the same pictures and settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter/simd_path.h"
#include "tests/engine/describe_config.h"
#include "tests/virtualdub/golden/golden_file.h"
#include "tests/virtualdub/host_bitmap.h"
#include "tests/virtualdub/test_host.h"

#ifndef PELK_GOLDEN_FILE
#error "PELK_GOLDEN_FILE must name the native engine's golden frames"
#endif

namespace {

using testhost::FilterInstance;
using testhost::HostSession;

constexpr std::uint32_t kSourceFill = 0x5EED5EEDu;
constexpr std::uint32_t kOutputFill = 0x0BADF00Du;

// How the host lays out one bitmap: unused pixels after each row (VirtualDub
// aligns rows to 16 to 64 bytes, cropping keeps the parent's pitch) and the
// direction of the rows.
struct Layout {
    const char* name;
    int padPixels;
    bool negativePitch;
};

const Layout kLayouts[] = {
    {"rows without gaps", 0, false},
    {"rows padded by 3 pixels", 3, false},
    {"rows padded by 16 pixels, negative pitch", 16, true},
    {"cropped from a frame 100 pixels wider", 100, false},
    {"rows without gaps, negative pitch", 0, true},
};

std::string Describe(const Layout& layout) { return layout.name; }

std::vector<GoldenCase> LoadGoldenCases() {
    std::vector<GoldenCase> cases;
    std::string error;
    if (!ReadGoldenFile(testhost::WindowsPath(PELK_GOLDEN_FILE), cases, error)) {
        ADD_FAILURE() << error
                      << "\nThe native build writes this file; build the native tree first "
                         "(scripts/build-all.sh does) or point PELK_GOLDEN_FILE at it.";
        cases.clear();
    }
    return cases;
}

const std::vector<GoldenCase>& GoldenCases() {
    static const std::vector<GoldenCase> cases = LoadGoldenCases();
    return cases;
}

Image ImageOf(int width, int height, const std::vector<std::uint32_t>& pixels) {
    Image image = MakeImage(width, height, 0);
    image.pixels = pixels;
    return image;
}

// Position and value of the first pixel where two pictures differ.
::testing::AssertionResult SamePicture(const Image& expected, const Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return ::testing::AssertionFailure() << "size differs";
    }
    int differing = 0;
    std::string first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (ImagePixel(expected, x, y) == ImagePixel(actual, x, y)) continue;
            if (differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): expected %08X, got %08X", x, y,
                              ImagePixel(expected, x, y), ImagePixel(actual, x, y));
                first = text;
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, " << first;
}

// One instance with a source and an output bitmap in the given layouts.
struct FramePair {
    FramePair(FilterDefinition& definition, int sourceWidth, int sourceHeight, const Layout& sourceLayout,
              int outputWidth, int outputHeight, const Layout& outputLayout)
        : instance(definition),
          source(MakeHostBitmap(sourceWidth, sourceHeight, sourceLayout.padPixels,
                                sourceLayout.negativePitch, kSourceFill)),
          output(MakeHostBitmap(outputWidth, outputHeight, outputLayout.padPixels,
                                outputLayout.negativePitch, kOutputFill)) {
        DescribeBitmap(source, instance.source);
        DescribeBitmap(output, instance.output);
        instance.Init();
    }

    void Configure(const FilterConfig& config) {
        std::vector<int> values;
        for (int field = 0; field < kConfigFieldCount; ++field) values.push_back(ConfigField(config, field));
        instance.CallScript("Config", values);
    }

    FilterInstance instance;
    HostBitmap source;
    HostBitmap output;
};

class FrameRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host.Init(), 0); }

    std::unique_ptr<FramePair> MakePair(const GoldenCase& golden, const Layout& sourceLayout,
                                        const Layout& outputLayout) {
        auto pair = std::make_unique<FramePair>(*host.Definition(), golden.width, golden.height,
                                                sourceLayout, golden.width, golden.height, outputLayout);
        WriteImage(pair->source, ImageOf(golden.width, golden.height, golden.source));
        pair->Configure(golden.config);
        return pair;
    }

    // The output matches the native engine's, and nothing but the output's
    // pixels was written.
    void ExpectGoldenOutput(FramePair& pair, const GoldenCase& golden) {
        EXPECT_TRUE(SamePicture(ImageOf(golden.width, golden.height, golden.output), ReadImage(pair.output)));
        EXPECT_TRUE(SamePicture(ImageOf(golden.width, golden.height, golden.source), ReadImage(pair.source)))
            << "the source was written";
        EXPECT_EQ(ChangedWordsOutsidePixels(pair.source, kSourceFill), 0);
        EXPECT_EQ(ChangedWordsOutsidePixels(pair.output, kOutputFill), 0);
    }

    HostSession host;
};

TEST_F(FrameRun, FramesMatchTheNativeEngineBitForBitInEveryLayout) {
    const std::vector<GoldenCase>& cases = GoldenCases();
    ASSERT_FALSE(cases.empty());
    int index = 0;
    for (const GoldenCase& golden : cases) {
        // Each case in two layouts, the source's and the output's differing.
        for (int turn = 0; turn < 2; ++turn) {
            const Layout& sourceLayout = kLayouts[(index + turn) % std::size(kLayouts)];
            const Layout& outputLayout = kLayouts[(index + turn + 2) % std::size(kLayouts)];
            SCOPED_TRACE(DescribeConfig(golden.config) + " on " + std::to_string(golden.width) + "x" +
                         std::to_string(golden.height) + ", source " + Describe(sourceLayout) +
                         ", output " + Describe(outputLayout));
            auto pair = MakePair(golden, sourceLayout, outputLayout);
            ASSERT_EQ(pair->instance.Start(), 0);
            EXPECT_EQ(pair->instance.Run(), 0);
            EXPECT_EQ(pair->instance.End(), 0);
            ExpectGoldenOutput(*pair, golden);
        }
        ++index;
    }
}

// While the dialog's preview runs one instance, the host may start another;
// the shared tables must outlive every end but the last.
TEST_F(FrameRun, InterleavedInstancesFilterWithTheSharedTables) {
    const std::vector<GoldenCase>& cases = GoldenCases();
    ASSERT_GE(cases.size(), 3u);
    const GoldenCase& first = cases[0];
    const GoldenCase& second = cases[2];
    auto a = MakePair(first, kLayouts[1], kLayouts[0]);
    auto b = MakePair(second, kLayouts[2], kLayouts[3]);

    ASSERT_EQ(a->instance.Start(), 0);
    ASSERT_EQ(b->instance.Start(), 0);
    EXPECT_EQ(a->instance.Run(), 0);
    EXPECT_EQ(a->instance.End(), 0);
    EXPECT_EQ(b->instance.Run(), 0);  // a has ended; b still holds the tables
    {
        SCOPED_TRACE("second instance, after the first ended");
        ExpectGoldenOutput(*b, second);
    }
    {
        SCOPED_TRACE("first instance");
        ExpectGoldenOutput(*a, first);
    }

    // The first instance starts again while the second is still running.
    auto again = MakePair(first, kLayouts[4], kLayouts[1]);
    ASSERT_EQ(again->instance.Start(), 0);
    EXPECT_EQ(b->instance.End(), 0);
    EXPECT_EQ(again->instance.Run(), 0);
    EXPECT_EQ(again->instance.End(), 0);
    SCOPED_TRACE("first instance, started again");
    ExpectGoldenOutput(*again, first);
}

TEST_F(FrameRun, RestartedInstanceFiltersTheSameFrameAgain) {
    const std::vector<GoldenCase>& cases = GoldenCases();
    ASSERT_FALSE(cases.empty());
    auto pair = MakePair(cases[0], kLayouts[1], kLayouts[2]);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(pair->instance.Start(), 0);
        EXPECT_EQ(pair->instance.Run(), 0);
        EXPECT_EQ(pair->instance.End(), 0);
        ExpectGoldenOutput(*pair, cases[0]);
    }
}

TEST_F(FrameRun, EmptyFramesAreRunWithoutTouchingAnything) {
    const struct {
        int width;
        int height;
    } sizes[] = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        FramePair pair(*host.Definition(), size.width, size.height, kLayouts[1], size.width, size.height,
                       kLayouts[1]);
        ASSERT_EQ(pair.instance.Start(), 0);
        EXPECT_EQ(pair.instance.Run(), 0);
        EXPECT_EQ(pair.instance.End(), 0);
        EXPECT_EQ(ChangedWordsOutsidePixels(pair.source, kSourceFill), 0);
        EXPECT_EQ(ChangedWordsOutsidePixels(pair.output, kOutputFill), 0);
    }
}

// A host that gives the output another size than the source: the module
// filters the area both share (from each bitmap's first row and column) as
// it would filter that area alone, and touches nothing outside either bitmap.
TEST_F(FrameRun, OutputOfAnotherSizeGetsOnlyTheCommonAreaFiltered) {
    const struct {
        int sourceWidth, sourceHeight, outputWidth, outputHeight;
    } rows[] = {
        {24, 18, 30, 22},  // output larger
        {24, 18, 16, 11},  // output smaller
        {24, 18, 31, 9},   // output wider, shorter
        {24, 18, 7, 25},   // output narrower, taller
    };
    const FilterConfig config{5, 6, 255, 0, 200, 0, 0, 0};
    for (const auto& row : rows) {
        SCOPED_TRACE("source " + std::to_string(row.sourceWidth) + "x" + std::to_string(row.sourceHeight) +
                     ", output " + std::to_string(row.outputWidth) + "x" + std::to_string(row.outputHeight));
        const Image picture = NoisyImage(row.sourceWidth, row.sourceHeight, 77);
        const int width = std::min(row.sourceWidth, row.outputWidth);
        const int height = std::min(row.sourceHeight, row.outputHeight);

        // What the module makes of the common area handed over alone.
        Image common = MakeImage(width, height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) common.pixels[static_cast<std::size_t>(y) * width + x] = ImagePixel(picture, x, y);
        }
        FramePair alone(*host.Definition(), width, height, kLayouts[0], width, height, kLayouts[0]);
        WriteImage(alone.source, common);
        alone.Configure(config);

        FramePair mismatched(*host.Definition(), row.sourceWidth, row.sourceHeight, kLayouts[1],
                             row.outputWidth, row.outputHeight, kLayouts[2]);
        WriteImage(mismatched.source, picture);
        mismatched.Configure(config);

        ASSERT_EQ(alone.instance.Start(), 0);
        ASSERT_EQ(mismatched.instance.Start(), 0);
        EXPECT_EQ(alone.instance.Run(), 0);
        EXPECT_EQ(mismatched.instance.Run(), 0);
        mismatched.instance.End();
        alone.instance.End();

        const Image expected = ReadImage(alone.output);
        const Image actual = ReadImage(mismatched.output);
        int wrong = 0;
        for (int y = 0; y < row.outputHeight; ++y) {
            for (int x = 0; x < row.outputWidth; ++x) {
                const bool inside = x < width && y < height;
                const std::uint32_t want = inside ? ImagePixel(expected, x, y) : kOutputFill;
                if (ImagePixel(actual, x, y) != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(SamePicture(picture, ReadImage(mismatched.source)));
        EXPECT_EQ(ChangedWordsOutsidePixels(mismatched.source, kSourceFill), 0);
        EXPECT_EQ(ChangedWordsOutsidePixels(mismatched.output, kOutputFill), 0);
    }
}

// The module takes its path as this program's copy of the engine does, from
// the processor and PELK_SIMD: when a path is asked for and the processor
// has it, the frames above ran on it, in a 32-bit or 64-bit Windows process.
TEST(SimdPath, RunsTheRequestedPathInThisProcess) {
    const char* wanted = std::getenv("PELK_SIMD");
    const std::string active = SimdPathName(ActiveSimdPath());
    RecordProperty("simd_path", active);
    if (wanted == nullptr) GTEST_SKIP() << "PELK_SIMD not set; running " << active;
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (std::string(wanted) == SimdPathName(path) && !SimdPathAvailable(path)) {
            GTEST_SKIP() << "this processor has no " << wanted << " path";
        }
    }
    EXPECT_EQ(active, std::string(wanted));
}

}  // namespace
