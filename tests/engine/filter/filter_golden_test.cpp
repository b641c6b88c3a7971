// Whole small frames through both filters, compared with the plain model,
// for every decision the filter makes and for the frame layouts hosts use.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/describe_config.h"
#include "tests/engine/filter/filter_model.h"
#include "tests/engine/filter/filter_variants.h"
#include "tests/engine/test_frames.h"
#include "tests/engine/work_tables_fixture.h"

namespace {

// A row pairs settings with the filter branches they are meant to reach. The first test below
// proves that claim on the model alone, and the second runs the same settings through both
// filters.
struct GoldenCase {
    const char* name;
    FilterConfig config;
    std::vector<FilterPath> exercised;  // each must decide some pixel of the 13 x 11 picture
};

// The fourth value, the median threshold, chooses between mean and median. A deviation never
// exceeds 255, so 255 always gives the mean, while -1 sends even a pixel with deviation 0 to the
// median. The threshold is not clamped, so INT_MIN and INT_MAX act as the same two extremes. Debug
// (sixth) and bypass (seventh) are on for any nonzero value, which the -1 and the 5 check.
const GoldenCase kGoldenCases[] = {
    {"bypass with debug on", {7, 4, 255, 20, 127, 1, 1, 0}, {FilterPath::bypass}},
    {"bypass ignores wild settings", {-9, 400, 0, 7, -1, 0, 5, 1}, {FilterPath::bypass}},
    {"defaults",
     {7, 4, 255, 20, 127, 0, 0, 0},
     {FilterPath::mean, FilterPath::medianBlend, FilterPath::noWindow}},
    {"narrow range keeps detail",
     {5, 6, 30, 10, 200, 0, 0, 0},
     {FilterPath::keptDetail, FilterPath::mean, FilterPath::medianBlend}},
    {"mean only", {9, 8, 255, 255, 127, 0, 0, 0}, {FilterPath::mean}},
    {"median amount 0", {7, 5, 255, -1, 0, 0, 0, 0}, {FilterPath::medianAmountZero}},
    {"median amount 255", {7, 5, 255, 0, 255, 0, 0, 0}, {FilterPath::medianExact}},
    {"median amount 1", {6, 8, 200, 3, 1, 0, 0, 0}, {FilterPath::medianBlend}},
    {"debug colours",
     {7, 8, 60, 8, 127, 1, 0, 0},
     {FilterPath::debugBlackDetail, FilterPath::debugBlackNoWindow, FilterPath::debugMean,
      FilterPath::debugMedian}},
    {"largest windows", {32, 32, 255, 30, 254, 0, 0, 0}, {FilterPath::mean, FilterPath::medianBlend}},
    {"largest windows debug",
     {32, 32, 255, 30, 254, 1, 0, 0},
     {FilterPath::debugMean, FilterPath::debugMedian}},
    {"settings below the ranges", {-7, 1, 0, INT_MIN, -300, 0, 0, 5}, {FilterPath::keptDetail}},
    {"settings above the ranges",
     {INT_MAX, 1000, INT_MAX, INT_MAX, INT_MAX, -1, 0, INT_MIN},
     {FilterPath::debugMean}},
};

// Source and output are laid out independently, so a filter that applied one frame's pitch or row
// direction to the other would give wrong pixels.
struct Layout {
    const char* name;
    int width;
    int height;
    int sourcePad;
    bool sourceBottomUp;
    int outputPad;
    bool outputBottomUp;
};

// The largest disc has far more samples than the 143 pixels of a 13 x 11 picture, so there it is
// cut at the edges for every pixel; 40 x 34 has room for it. The empty layouts have no pixels to
// compare and check only the return value, the gaps and the unchanged source.
const Layout kLayouts[] = {
    {"13x11 rows without gaps", 13, 11, 0, false, 0, false},
    {"13x11 padded, pitches differ", 13, 11, 3, false, 1, false},
    {"13x11 source bottom-up", 13, 11, 0, true, 2, false},
    {"13x11 both bottom-up and padded", 13, 11, 5, true, 3, true},
    {"40x34 windows fit inside", 40, 34, 4, false, 0, true},
    {"2x2 bottom-up", 2, 2, 1, true, 0, true},
    {"1x9 padded", 1, 9, 2, false, 3, true},
    {"9x1 bottom-up", 9, 1, 0, true, 4, false},
    {"1x1", 1, 1, 0, false, 0, false},
    {"0x4 padded", 0, 4, 2, false, 3, true},
    {"5x0", 5, 0, 1, false, 1, false},
    {"0x0", 0, 0, 0, false, 0, false},
};

constexpr std::uint32_t kSourceGap = 0xA5C3E1F0;
constexpr std::uint32_t kOutputGap = 0xDEADBEEF;  // never written: output top bytes are 0

TEST(GoldenFrameCases, EachCaseExercisesTheDecisionsItIsNamedFor) {
    // The same picture as in the 13x11 layouts below, so the branches counted here are the ones
    // the filters are compared on there.
    const Image source = NoisyImage(13, 11, 1311);
    for (const GoldenCase& row : kGoldenCases) {
        SCOPED_TRACE(std::string(row.name) + " " + DescribeConfig(row.config));
        // Fresh for each row, because the model only adds to the counts and never resets them.
        PathCounts counts;
        ModelFilterFrame(source, row.config, counts);
        for (FilterPath path : row.exercised) {
            EXPECT_GT(counts[path], 0) << FilterPathName(path);
        }
    }
}

// TEST_F takes its suite name from the fixture class, and GoogleTest does not allow TEST and
// TEST_F in one suite, so the model-only test above has a suite name of its own.
class GoldenFrames : public WithWorkTables {};

TEST_F(GoldenFrames, BothFiltersMatchTheModelInEveryLayout) {
    for (const Layout& layout : kLayouts) {
        const Image image = NoisyImage(layout.width, layout.height, 1311);
        FrameBuffer source = MakeFrameBuffer(layout.width, layout.height, layout.sourcePad,
                                             layout.sourceBottomUp, kSourceGap);
        WriteImage(source, image);
        // Taken once and compared after every run, gaps included. The source buffer is not
        // refilled between runs, so a filter that wrote to it would also spoil the input of the
        // runs that follow.
        const std::vector<std::uint32_t> sourceWords = source.words;
        for (const GoldenCase& row : kGoldenCases) {
            PathCounts counts;
            const Image expected = ModelFilterFrame(image, row.config, counts);
            for (const FilterVariant& variant : kFilterVariants) {
                SCOPED_TRACE(std::string(variant.name) + ", " + layout.name + ", " + row.name +
                             " " + DescribeConfig(row.config));
                // A new buffer for each run keeps pixels left by the other filter from passing as
                // this one's result.
                FrameBuffer output = MakeFrameBuffer(layout.width, layout.height,
                                                     layout.outputPad, layout.outputBottomUp,
                                                     kOutputGap);
                EXPECT_EQ(variant.filter(ViewOf(source), ViewOf(output), row.config), 0);

                const Image actual = ReadImage(output);
                int wrong = 0;
                for (int y = 0; y < layout.height; ++y) {
                    for (int x = 0; x < layout.width; ++x) {
                        if (ImagePixel(actual, x, y) == ImagePixel(expected, x, y)) continue;
                        // Only the first mismatch is printed in full; the rest are just counted,
                        // so a badly wrong frame does not flood the log.
                        if (wrong++ == 0) {
                            ADD_FAILURE() << "first wrong pixel (" << x << ", " << y << "): "
                                          << std::hex << ImagePixel(actual, x, y)
                                          << " instead of " << ImagePixel(expected, x, y);
                        }
                    }
                }
                EXPECT_EQ(wrong, 0) << "wrong pixels";
                EXPECT_EQ(ChangedGapWords(output, kOutputGap), 0) << "written between rows";
                EXPECT_TRUE(source.words == sourceWords) << "source changed";
            }
        }
    }
}

}  // namespace
