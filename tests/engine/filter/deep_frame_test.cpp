// The deep path: its relation to the 8-bit filter on 8-bit values times 257,
// its level arithmetic, views it refuses, and copies. The fast path against
// the straightforward one on every instruction set is in
// tests/equivalence/deep_equivalence_test.cpp.
#include "engine/filter/deep_frame.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/deep_levels.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/deep_reference.h"
#include "engine/filter/reference/reference_filter.h"
#include "tests/engine/deep_test_frames.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/test_frames.h"
#include "tests/engine/work_tables_fixture.h"

namespace {

// Fills the output before each run, so a sample that still holds it afterwards was not written. It
// lies above the largest 12-bit sample (4095), so at 12 bits and below no proper result can be
// mistaken for it.
constexpr std::uint16_t kOutputFill = 0xBEEF;

using DeepFilter = int (*)(const DeepFrameView&, const DeepFrameView&, const FilterConfig&);

// The name goes into the failure trace, since the tests loop over the filters inside one test
// body.
struct NamedFilter {
    const char* name;
    DeepFilter filter;
};

// Both filters are held to the same expected values instead of to one another, so an error they
// share would still show.
const NamedFilter kDeepFilters[] = {{"reference", FilterDeepFrameReference}, {"fast", FilterDeepFrame}};

struct Layout {
    int padPixels;
    bool bottomUp;
};

// The output of `filter` on `image`, read back without its layout; checks
// that nothing outside the frame was written.
DeepImage DeepFiltered(DeepFilter filter, const DeepImage& image, int bitDepth, const FilterConfig& config,
                       Layout layout = {0, false}) {
    DeepBuffer source = MakeDeepBuffer(image.width, image.height, bitDepth, layout.padPixels, layout.bottomUp, 0);
    WriteDeepImage(source, image);
    DeepBuffer output =
        MakeDeepBuffer(image.width, image.height, bitDepth, layout.padPixels, layout.bottomUp, kOutputFill);
    // 0 means the frame was filtered; a refused view gives 1. EXPECT is used because gtest's
    // ASSERT macros need a function that returns void.
    EXPECT_EQ(filter(DeepViewOf(source), DeepViewOf(output), config), 0);
    EXPECT_EQ(ChangedGapSamples(output, kOutputFill), 0) << "written outside the frame";
    return ReadDeepImage(output, true);
}

// The 8-bit yardstick comes from the 8-bit reference filter, whichever deep filter is being
// judged.
Image Filtered8(const Image& image, const FilterConfig& config) {
    FrameBuffer source = MakeFrameBuffer(image.width, image.height, 0, false, 0);
    WriteImage(source, image);
    FrameBuffer output = MakeFrameBuffer(image.width, image.height, 0, false, 0);
    FilterFrameReference(ViewOf(source), ViewOf(output), config);
    return ReadImage(output);
}

// The configuration is taken by value, so the table entry it came from keeps its own debug setting
// for the runs that follow.
FilterConfig WithDebug(FilterConfig config) {
    config.debugMode = 1;
    return config;
}

// With amount 255 the filter puts out the whole median, which is how the relation test learns on
// which side of the centre the median lies.
FilterConfig WithAmount(FilterConfig config, int amount) {
    config.medianAmount = amount;
    return config;
}

// Channel 0 is the lowest byte, blue; 1 is green and 2 is red. The shift binds tighter than the
// mask, so 0x102030 with channel 1 gives 0x20.
int Channel8(std::uint32_t pixel, int channel) { return static_cast<int>(pixel >> (8 * channel) & 0xff); }

// Settings that reach every route: the defaults, medians whole, kept and
// blended at both ends, means only, every pixel smoothed, tiny and huge discs.
const FilterConfig kRelationConfigs[] = {
    {7, 4, 255, 20, 127, 0, 0, 0},   {7, 4, 255, 20, 255, 0, 0, 0},  {7, 4, 255, 20, 0, 0, 0, 0},
    {7, 4, 255, 20, 1, 0, 0, 0},     {7, 4, 255, 20, 254, 0, 0, 0},  {32, 32, 255, 0, 255, 0, 0, 0},
    {3, 3, 1, 0, 200, 0, 0, 0},      {16, 9, 200, -1, 64, 0, 0, 0},  {9, 16, 60, 5, 255, 0, 0, 0},
    {5, 12, 255, 300, 127, 0, 0, 0}, {11, 20, 30, 10, 90, 0, 0, 0},
};

using DeepRelationTest = WithWorkTables;

// The debug view says how the 8-bit filter treated each pixel: black kept,
// green in it a mean, none a median. Deep decisions must be the same, so the
// deep debug view is the 8-bit one times 257; then each route's outcome is
// held to what the deep path promises. Two random frames: a small one, and
// one whose rows span more than one of the fast path's chunks.
TEST_F(DeepRelationTest, EightBitValuesTimes257GiveTheEightBitResultTimes257) {
    for (const Image& image : {NoisyImage(41, 29, 17), NoisyImage(600, 8, 23)}) {
        // 255 * 257 is 65535, so each 8-bit level lands exactly on a 16-bit sample and differences
        // keep their level. That is what lets the test demand identical decisions.
        const DeepImage deep = Times257(image);
        for (const NamedFilter& named : kDeepFilters) {
            for (const FilterConfig& config : kRelationConfigs) {
                SCOPED_TRACE(std::string(named.name) + " " + std::to_string(image.width) + " wide " +
                             DescribeConfig(config));
                const Image debug8 = Filtered8(image, WithDebug(config));
                const DeepImage debugDeep = DeepFiltered(named.filter, deep, 16, WithDebug(config));
                const DeepImage debug8Times257 = Times257(debug8);
                const Image result8 = Filtered8(image, config);
                // The blended result cannot tell which way the blend went: amount 1 with a
                // difference of 254 leaves the 8-bit pixel unchanged although its median is
                // higher. The whole medians are therefore fetched separately.
                const Image medians8 = Filtered8(image, WithAmount(config, 255));
                const DeepImage result = DeepFiltered(named.filter, deep, 16, config);
                int wrong = 0;
                // Gives up on a configuration after about five failures, so that one broken route
                // does not flood the log.
                for (std::size_t k = 0; k < image.pixels.size() && wrong < 5; ++k) {
                    const std::uint32_t colour = debug8.pixels[k];
                    const bool kept = (colour & 0xffffffu) == 0;
                    // Black must be ruled out first, because a median's debug colour has no green
                    // either.
                    const bool mean = !kept && Channel8(colour, 1) != 0;
                    // The mask keeps the three 16-bit colour samples and demands 0 in the fourth.
                    if (debugDeep.pixels[k] != (debug8Times257.pixels[k] & 0xffffffffffffu)) {
                        ++wrong;
                        ADD_FAILURE() << "debug colour of pixel " << k;
                    }
                    EXPECT_EQ(result.pixels[k] >> 48, 0u) << "unused sample of pixel " << k;
                    for (int channel = 0; channel < 3; ++channel) {
                        const int centre = Channel8(image.pixels[k], channel);
                        const int expected = 257 * Channel8(result8.pixels[k], channel);
                        const int got = DeepChannelOf(result.pixels[k], channel);
                        int low = 0;
                        int high = 0;
                        if (kept) {
                            low = high = 257 * centre;
                        } else if (mean) {
                            // The 8-bit mean drops its fraction, which the deep mean can still
                            // show, but that fraction is less than one level of 257. A sum of 31
                            // over 9 samples gives 3 and so 771 here, while the deep mean is about
                            // 885, inside 771 ... 1027.
                            low = expected;
                            high = expected + 256;
                        } else if (config.medianAmount == 255 || config.medianAmount == 0) {
                            // At these two ends nothing is blended: the result is one of the input
                            // samples, and those are exact multiples of 257.
                            low = high = expected;
                        } else if (Channel8(medians8.pixels[k], channel) >= centre) {
                            // The 8-bit blend step is cut towards zero. Going up, the deep result
                            // may therefore lie above the scaled one by less than a level; going
                            // down, below it by as much.
                            low = expected;
                            high = expected + 256;
                        } else {
                            low = expected - 256;
                            high = expected;
                        }
                        if (got < low || got > high) {
                            ++wrong;
                            ADD_FAILURE() << "pixel " << k << " channel " << channel << ": " << got << " outside "
                                          << low << " ... " << high
                                          << (kept ? " (kept)" : mean ? " (mean)" : " (median)");
                        }
                    }
                }
            }
        }
    }
}

TEST_F(DeepRelationTest, BlendFactorsAreThoseOfTheEightBitBlendTable) {
    const WorkTables* tables = SharedWorkTables();
    // Amounts 0 and 255 are left out, as they keep the pixel or take the median without a blend.
    for (int amount = 1; amount < 255; ++amount) {
        const double factor = DeepBlendFactor(amount);
        for (int difference = -255; difference <= 255; ++difference) {
            // Blending from 0 returns the bare signed step. The table's second index is shifted by
            // 255, so differences -255 ... 255 use entries 0 ... 510.
            ASSERT_EQ(DeepBlend(0, difference, factor), tables->blendTable[amount][difference + 255])
                << "amount " << amount << ", difference " << difference;
        }
    }
}

TEST(DeepLevels, DifferencesRoundDownToEightBitLevelsAtEveryBitDepth) {
    for (int bitDepth = kMinDeepBitDepth; bitDepth <= kMaxDeepBitDepth; ++bitDepth) {
        const int maxSample = DeepMaxSample(bitDepth);
        for (int difference = -2 * maxSample; difference <= 2 * maxSample; ++difference) {
            // Floor and truncation part ways below zero: at 10 bits a difference of -1 is level
            // -1, not 0, while +4 is still level 0 and +5 is level 1.
            const auto expected = static_cast<int>(std::floor(255.0 * difference / maxSample));
            ASSERT_EQ(DeepLevelDifference(difference, maxSample), expected)
                << "bit depth " << bitDepth << ", difference " << difference;
        }
        EXPECT_EQ(DeepLevelSample(255, maxSample), maxSample);
        EXPECT_EQ(DeepLevelSample(0, maxSample), 0);
    }
    EXPECT_EQ(DeepLevelSample(77, 65535), 77 * 257);
    // With a largest sample of 511, a difference of -65535 would come to more than 32,000 levels.
    // The expected 256 is just above 255, the widest range a configuration can have.
    const int beyond[3] = {0, -65535, 3};
    EXPECT_EQ(DeepDeviation(beyond, 511), 256) << "samples above 2^b - 1 count as far away";
}

using DeepViewTest = WithWorkTables;

TEST_F(DeepViewTest, ViewsThatDoNotFitAreRefusedAndNothingIsWritten) {
    const DeepImage image = NoisyDeepImage(8, 6, 10, 1);
    const FilterConfig config{7, 4, 255, 20, 127, 0, 0, 0};
    // The first three rows give both sides the same depth, so it is the depth itself that must be
    // refused; the others make the two views disagree in one respect each.
    const struct {
        const char* what;
        int sourceDepth;
        int outputDepth;
        int outputWidth;
        int outputHeight;
    } rows[] = {
        {"8 bits", 8, 8, 8, 6},         {"17 bits", 17, 17, 8, 6},        {"0 bits", 0, 0, 8, 6},
        {"depths differ", 10, 12, 8, 6}, {"widths differ", 10, 10, 7, 6}, {"heights differ", 10, 10, 8, 5},
    };
    auto scratch = std::make_unique<DeepScratch>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeepBuffer source = MakeDeepBuffer(8, 6, row.sourceDepth, 0, false, 0);
        WriteDeepImage(source, image);
        DeepBuffer output = MakeDeepBuffer(8, 6, row.outputDepth, 0, false, kOutputFill);
        // Only the view is altered. The buffer behind it stays 8 x 6, so a filter that wrongly
        // went ahead would leave its mark in memory the test owns.
        DeepFrameView outputView = DeepViewOf(output);
        outputView.width = row.outputWidth;
        outputView.height = row.outputHeight;
        EXPECT_EQ(FilterDeepFrame(DeepViewOf(source), outputView, config), 1);
        EXPECT_EQ(FilterDeepFrameReference(DeepViewOf(source), outputView, config), 1);
        // The row-range entry point can be called directly, so it has to refuse the same views
        // itself; 0 and 6 cover the full height.
        EXPECT_EQ(FilterDeepFrameRows(DeepViewOf(source), outputView, config, 0, 6, *scratch), 1);
        for (std::uint16_t sample : output.samples) ASSERT_EQ(sample, kOutputFill);
    }
}

// Bypass, and every pixel while no tables are built: blue, green and red as
// they came, the unused sample 0.
TEST(DeepCopy, BypassAndMissingTablesCopyTheColoursAndClearTheUnusedSample) {
    const DeepImage image = NoisyDeepImage(19, 7, 12, 2);
    DeepImage colours = image;
    // Drops the top 16 bits of the input, since the copy is expected to clear the unused sample.
    for (std::uint64_t& pixel : colours.pixels) pixel &= 0xffffffffffffu;
    const FilterConfig defaults{7, 4, 255, 20, 127, 0, 0, 0};
    for (const NamedFilter& named : kDeepFilters) {
        SCOPED_TRACE(named.name);
        // The order in this loop matters. This check needs a process without tables, which is also
        // why the test does without the fixture; the tables are then built for the bypass check
        // and released again before the next filter's turn.
        EXPECT_EQ(FirstDifference(DeepFiltered(named.filter, image, 12, defaults), colours), "") << "no tables";
        ASSERT_EQ(BuildWorkTables(), 0);
        FilterConfig bypass = defaults;
        bypass.bypass = 1;
        EXPECT_EQ(FirstDifference(DeepFiltered(named.filter, image, 12, bypass), colours), "") << "bypass";
        ReleaseWorkTables();
    }
}

}  // namespace
