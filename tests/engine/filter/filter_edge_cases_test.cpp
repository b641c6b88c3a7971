// Single decisions of the filter on frames built so that the deciding numbers
// (deviation, adaptive diameter, median, blend step) are known beforehand,
// and the settings and frame sizes at the ends of their ranges.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/describe_config.h"
#include "tests/engine/filter/filter_variants.h"
#include "tests/engine/test_frames.h"
#include "tests/engine/work_tables_fixture.h"

namespace {

constexpr std::uint32_t kUnwritten = 0xEEEEEEEE;  // no written pixel has a top byte

// Filters `image` (a frame without gaps) with one variant and returns the output.
Image Filter(const FilterVariant& variant, const Image& image, const FilterConfig& config) {
    // Starting from the fill value means a skipped pixel keeps its nonzero top byte and cannot
    // equal an expected colour.
    Image output = MakeImage(image.width, image.height, kUnwritten);
    // The view takes a writable pointer even for a source, hence the cast. The stride is in bytes,
    // and the width is widened before the multiplication so that the product is not formed in int.
    const FrameView source{const_cast<std::uint32_t*>(image.pixels.data()), image.width,
                           image.height, static_cast<std::ptrdiff_t>(image.width) * 4};
    EXPECT_EQ(variant.filter(source, MakeFrameView(output.pixels.data(), image.width, image.height),
                             config),
              0);
    return output;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    // Six digits are a minimum, so a value with a top byte prints with up to eight, and an
    // unwritten pixel shows as 0xEEEEEEEE. Different values give different text, which lets the
    // tests compare these strings directly.
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

class FilterEdgeCases : public WithWorkTables {};

TEST_F(FilterEdgeCases, UniformFrameComesOutUnchangedOrInTheFullDebugColour) {
    struct Case {
        const char* name;
        // The initialisers give, in order: detection diameter, smoothing diameter, range,
        // threshold, median amount, debug, bypass and allow larger.
        FilterConfig config;
        bool keepsColour;      // else every pixel is `debugColour`
        std::uint32_t debugColour;
    };
    // In a uniform frame each deviation is 0, so the adaptive diameter is the full smoothing
    // diameter and the debug colour has full intensity. Red and green stand for a mean, red and
    // blue for a median. The last row has threshold 0: a deviation of 0 is not above it, so the
    // mean is taken, while the threshold -1 leads to the median.
    const Case cases[] = {
        {"defaults", {7, 4, 255, 20, 127, 0, 0, 0}, true, 0},
        {"largest windows", {32, 32, 255, 20, 127, 0, 0, 0}, true, 0},
        {"median of every pixel", {7, 5, 255, -1, 255, 0, 0, 0}, true, 0},
        {"defaults in debug mode", {7, 4, 255, 20, 127, 1, 0, 0}, false, 0xFFFF00},
        {"median in debug mode", {7, 5, 255, -1, 127, 1, 0, 0}, false, 0xFF00FF},
        {"narrowest range in debug mode", {3, 3, 1, 0, 127, 1, 0, 0}, false, 0xFFFF00},
    };
    // The top bytes differ on purpose; the expected output has them cleared whatever they were.
    const std::uint32_t colours[] = {0x00000000, 0xFF123456, 0x7FFFFFFF, 0x01808080};
    // A frame where the window is the pixel itself, one smaller than the largest window, and one
    // in which the largest window fits around some pixels.
    const int sizes[][2] = {{1, 1}, {7, 5}, {40, 33}};
    for (const Case& row : cases) {
        for (const std::uint32_t colour : colours) {
            for (const auto& size : sizes) {
                const Image image = MakeImage(size[0], size[1], colour);
                const std::uint32_t expected = row.keepsColour ? colour & 0xFFFFFF : row.debugColour;
                for (const FilterVariant& variant : kFilterVariants) {
                    SCOPED_TRACE(std::string(variant.name) + ", " + row.name + " " +
                                 DescribeConfig(row.config) + ", colour " + Hex(colour) + ", " +
                                 std::to_string(size[0]) + " x " + std::to_string(size[1]));
                    const Image output = Filter(variant, image, row.config);
                    // Counts the mismatches first, so a broken variant gives one failure per frame
                    // and not one per pixel.
                    int wrong = 0;
                    for (const std::uint32_t pixel : output.pixels) wrong += pixel != expected;
                    EXPECT_EQ(wrong, 0) << "pixels other than " << Hex(expected) << ", e.g. "
                                        << Hex(output.pixels[0]);
                }
            }
        }
    }
}

// One pixel on black, in the middle of a 31 x 31 frame: the detection window
// of diameter 32 fits exactly, its 793 samples average to 0, and so the
// pixel's deviation is its largest channel value.
struct LonePixelCase {
    const char* name;
    FilterConfig config;
    int red, green, blue;
    std::uint32_t expected;
};

constexpr int kLoneSize = 31;

// Smoothing diameter 4 and range 255: deviations 0-31 smooth with diameter
// 4 (the 3 x 3 square, 9 samples), 32-95 with 3 (the cross, 5 samples); from
// 96 on the pixel is kept, black in debug mode.
const LonePixelCase kLonePixelCases[] = {
    {"band 4, deviation 0", {32, 4, 255, 255, 127, 1, 0, 0}, 0, 0, 0, 0xFFFF00},
    {"band 4, deviation 31", {32, 4, 255, 255, 127, 1, 0, 0}, 31, 31, 15, 0xFFFF00},
    {"band 3, deviation 32", {32, 4, 255, 255, 127, 1, 0, 0}, 32, 32, 16, 0xBFBF00},
    {"band 3, deviation 95", {32, 4, 255, 255, 127, 1, 0, 0}, 95, 95, 47, 0xBFBF00},
    {"band 2, deviation 96", {32, 4, 255, 255, 127, 1, 0, 0}, 96, 96, 48, 0},
    {"band 2, deviation 159", {32, 4, 255, 255, 127, 1, 0, 0}, 159, 159, 79, 0},
    {"band 1, deviation 160", {32, 4, 255, 255, 127, 1, 0, 0}, 160, 160, 80, 0},
    {"band 1, deviation 223", {32, 4, 255, 255, 127, 1, 0, 0}, 223, 223, 111, 0},
    {"band 0, deviation 224", {32, 4, 255, 255, 127, 1, 0, 0}, 224, 224, 112, 0},
    {"band 0, deviation 255", {32, 4, 255, 255, 127, 1, 0, 0}, 255, 255, 127, 0},
    {"band 4 mean, deviation 31", {32, 4, 255, 255, 127, 0, 0, 0}, 31, 31, 15, 0x030301},
    {"band 3 mean, deviation 32", {32, 4, 255, 255, 127, 0, 0, 0}, 32, 32, 16, 0x060603},
    {"band 3 mean, deviation 95", {32, 4, 255, 255, 127, 0, 0, 0}, 95, 95, 47, 0x131309},
    {"band 2 kept, deviation 96", {32, 4, 255, 255, 127, 0, 0, 0}, 96, 96, 48, 0x606030},
    {"band 0 kept, deviation 255", {32, 4, 255, 255, 127, 0, 0, 0}, 255, 255, 127, 0xFFFF7F},
    {"blue decides", {32, 4, 255, 255, 127, 1, 0, 0}, 16, 8, 32, 0xBFBF00},
    {"blue decides, mean", {32, 4, 255, 255, 127, 0, 0, 0}, 16, 8, 32, 0x030106},
    // Median of a window with one bright sample is 0.
    {"band 3 median, amount 255", {32, 4, 255, 31, 255, 0, 0, 0}, 32, 32, 16, 0x000000},
    {"band 3 median, amount 127", {32, 4, 255, 31, 127, 0, 0, 0}, 95, 95, 47, 0x303018},
    {"band 3 median, amount 0", {32, 4, 255, 31, 0, 0, 0, 0}, 95, 95, 47, 0x5F5F2F},
    {"band 3 median in debug mode", {32, 4, 255, 31, 127, 1, 0, 0}, 32, 32, 16, 0xBF00BF},
    {"threshold equal to the deviation means mean", {32, 4, 255, 32, 255, 0, 0, 0}, 32, 32, 16,
     0x060603},
    // Smoothing diameter 7: adaptive 3 shows as 109, adaptive 7 as 255.
    {"debug intensity 109, mean", {32, 7, 255, 255, 127, 1, 0, 0}, 140, 140, 70, 0x6D6D00},
    {"debug intensity 109, median", {32, 7, 255, 139, 127, 1, 0, 0}, 140, 140, 70, 0x6D006D},
    {"debug intensity 255", {32, 7, 255, 255, 127, 1, 0, 0}, 10, 10, 5, 0xFFFF00},
    // A deviation equal to the range is not above it, but its diameter is 0.
    {"deviation equals range", {32, 8, 40, 255, 127, 0, 0, 0}, 40, 40, 20, 0x282814},
    {"deviation equals range, debug", {32, 8, 40, 255, 127, 1, 0, 0}, 40, 40, 20, 0},
    {"deviation one above range", {32, 8, 40, 255, 127, 0, 0, 0}, 41, 41, 20, 0x292914},
    {"deviation one above range, debug", {32, 8, 40, 255, 127, 1, 0, 0}, 41, 41, 20, 0},
    {"range 1, deviation 1", {32, 32, 1, 255, 127, 1, 0, 0}, 1, 1, 0, 0},
    {"range 1, deviation 0 smooths", {32, 32, 1, 255, 127, 1, 0, 0}, 0, 0, 0, 0xFFFF00},
    // Diameters that double precision puts just below a whole number.
    {"k 3, l 5, range 6 keeps the pixel", {32, 3, 6, 255, 127, 0, 0, 0}, 5, 5, 2, 0x050502},
    {"k 3, l 5, range 6, debug", {32, 3, 6, 255, 127, 1, 0, 0}, 5, 5, 2, 0},
    {"k 7, l 8, range 14 smooths with 3", {32, 7, 14, 255, 127, 1, 0, 0}, 8, 8, 4, 0x6D6D00},
    {"k 7, l 9, range 14 gets 2, not 3", {32, 7, 14, 255, 127, 1, 0, 0}, 9, 9, 4, 0},
    {"k 7, l 9, range 14 keeps the pixel", {32, 7, 14, 255, 127, 0, 0, 0}, 9, 9, 4, 0x090904},
};

// The expected numbers follow from smoothing * (1 - deviation / range), rounded to the nearest
// whole diameter. With smoothing 4 and range 255, deviation 32 gives 3.498 and so 3, and 96 gives
// 2.494 and so 2, below the smallest window, which keeps the pixel. The debug intensity is 255 *
// diameter / smoothing without its fraction: 3 of 4 gives 191 (0xBF), 3 of 7 gives 109 (0x6D). A
// deviation above the threshold takes the median; an equal one takes the mean.
TEST_F(FilterEdgeCases, LonePixelTakesTheDecisionOfItsDeviation) {
    // Pixel 15 of 0 ... 30, with 15 pixels on each side, just the reach of diameter 32. Even a
    // channel of 255 adds less than one level to the mean of 793 samples.
    constexpr int kMiddle = kLoneSize / 2;
    for (const LonePixelCase& row : kLonePixelCases) {
        Image image = MakeImage(kLoneSize, kLoneSize, 0x55000000);
        // Background and centre carry different top bytes, and neither may turn up in the output.
        // The mean of the smoothing window is cut to a whole number: 95 over the 5 samples of the
        // cross gives 19 (0x13), 31 over the 9 of the square gives 3.
        image.pixels[kMiddle * kLoneSize + kMiddle] = 0xAA000000 | PackPixel(row.red, row.green, row.blue);
        for (const FilterVariant& variant : kFilterVariants) {
            SCOPED_TRACE(std::string(variant.name) + ", " + row.name + " " +
                         DescribeConfig(row.config));
            const Image output = Filter(variant, image, row.config);
            // Judges the middle pixel alone; its neighbours have deviations of their own that the
            // table says nothing about. Comparing text makes a failure print the colours in
            // hexadecimal.
            EXPECT_EQ(Hex(ImagePixel(output, kMiddle, kMiddle)), Hex(row.expected));
        }
    }
}

// The top-left pixel of a 16 x 16 frame, its right neighbour, the one below
// and the diagonal one; every other pixel has the background value. Red
// carries the case; green and blue are 77 everywhere. The detection window of
// diameter 32 (214 samples here) keeps the deviation at a few levels, so the
// smoothing window has the full smoothing diameter, and the threshold -1
// sends every pixel to the median.
struct CornerCase {
    const char* name;
    int smoothing;
    int amount;
    // Red values. With smoothing 3 the corner sees centre, right and below; the diagonal joins in
    // with smoothing 4. It still counts towards the detection mean in both cases.
    int centre, right, below, diagonal, background;
    int expectedRed;
};

// With an even number of samples the upper middle one is the median: 50, 200, 10 and 120 sort to
// 10, 50, 120, 200 and give 120. The blend steps fall a little short of amount * difference / 255,
// as with amount 33, where differences of 85, 170 and 255 move the pixel by 10, 21 and 32, not 11,
// 22 and 33. Downward steps have the same size: 85 becomes 75, 170 becomes 149.
const CornerCase kCornerCases[] = {
    {"median of three", 3, 255, 200, 10, 90, 200, 200, 90},
    {"median of four is the third smallest", 4, 255, 50, 200, 10, 120, 50, 120},
    {"median of four, upper middle", 4, 255, 60, 60, 70, 70, 65, 70},
    {"amount 127, centre 0, median 255", 3, 127, 0, 255, 255, 0, 0, 126},
    {"amount 127, centre 255, median 0", 3, 127, 255, 0, 0, 255, 255, 129},
    {"amount 255 takes the median", 3, 255, 0, 255, 255, 0, 0, 255},
    {"amount 255 takes the median downward", 3, 255, 255, 0, 0, 255, 255, 0},
    {"amount 0 keeps the pixel", 3, 0, 0, 255, 255, 0, 0, 0},
    {"amount 0 keeps the pixel downward", 3, 0, 255, 0, 0, 255, 255, 255},
    {"amount 1, difference 255", 3, 1, 0, 255, 255, 0, 0, 1},
    {"amount 1, difference 254", 3, 1, 1, 255, 255, 1, 1, 1},
    {"amount 1, difference -255", 3, 1, 255, 0, 0, 255, 255, 254},
    {"amount 1, difference -254", 3, 1, 254, 0, 0, 254, 254, 254},
    {"amount 33, difference 85", 3, 33, 0, 85, 85, 0, 0, 10},
    {"amount 33, difference 170", 3, 33, 0, 170, 170, 0, 0, 21},
    {"amount 33, difference 255", 3, 33, 0, 255, 255, 0, 0, 32},
    {"amount 33, difference -85", 3, 33, 85, 0, 0, 85, 85, 75},
    {"amount 33, difference -170", 3, 33, 170, 0, 0, 170, 170, 149},
    {"amount 33, difference -255", 3, 33, 255, 0, 0, 255, 255, 223},
    {"amount 254, difference 255: the running sum falls short", 3, 254, 0, 255, 255, 0, 0, 253},
};

TEST_F(FilterEdgeCases, CornerPixelTakesItsMedianAndBlend) {
    // From the corner, diameter 32 reaches columns and rows 0 ... 15, so this is the smallest
    // frame that does not clip the window on its far sides.
    constexpr int kSize = 16;
    for (const CornerCase& row : kCornerCases) {
        // The widest range lets any deviation below the limit be smoothed, and the threshold -1 is
        // below even a deviation of 0.
        const FilterConfig config{32, row.smoothing, 255, -1, row.amount, 0, 0, 0};
        Image image = MakeImage(kSize, kSize, PackPixel(row.background, 77, 77));
        image.pixels[0] = PackPixel(row.centre, 77, 77);
        image.pixels[1] = PackPixel(row.right, 77, 77);
        // The frame has no gaps, so index kSize is the first pixel of the second row and kSize + 1
        // the one diagonal to the corner.
        image.pixels[kSize] = PackPixel(row.below, 77, 77);
        image.pixels[kSize + 1] = PackPixel(row.diagonal, 77, 77);
        for (const FilterVariant& variant : kFilterVariants) {
            SCOPED_TRACE(std::string(variant.name) + ", " + row.name + " " + DescribeConfig(config));
            const Image output = Filter(variant, image, config);
            // Green and blue are uniform, so their median equals the pixel and the blend moves
            // them by nothing. A change in either would mean that the channels had been mixed up.
            EXPECT_EQ(Hex(output.pixels[0]), Hex(PackPixel(row.expectedRed, 77, 77)));
        }
    }
}

TEST_F(FilterEdgeCases, FrameWithoutPixelsTouchesNothing) {
    struct Case {
        int width;
        int height;
    };
    // Width and height have to be tested separately: -3 x -3 has the product 9 and would pass a
    // test of the area alone. INT_MIN has no positive counterpart in int, so code that negated or
    // multiplied it before the test would overflow.
    const Case cases[] = {{0, 0},  {0, 5},  {5, 0},       {-1, 5},      {5, -1},
                          {-3, -3}, {1, -1}, {INT_MIN, 4}, {4, INT_MIN}, {INT_MIN, INT_MIN}};
    // Default, debug and bypass each get a turn, as the empty frame has to be noticed on all of
    // these routes.
    const FilterConfig configs[] = {{7, 4, 255, 20, 127, 0, 0, 0}, {7, 4, 255, 20, 127, 1, 0, 0},
                                    {7, 4, 255, 20, 127, 0, 1, 0}};
    for (const Case& row : cases) {
        for (const FilterConfig& config : configs) {
            for (const FilterVariant& variant : kFilterVariants) {
                SCOPED_TRACE(std::string(variant.name) + ", " + std::to_string(row.width) + " x " +
                             std::to_string(row.height) + ", " + DescribeConfig(config));
                std::vector<std::uint32_t> source(16, 0x11223344);
                std::vector<std::uint32_t> output(16, kUnwritten);
                // Both views start in the middle of their 16 words, and the strides are four words
                // forward for the source and four backward for the output, so a stray write on
                // either side of the start shows up in the comparison.
                const FrameView sourceView{source.data() + 8, row.width, row.height, 16};
                const FrameView outputView{output.data() + 8, row.width, row.height, -16};
                // A frame without pixels counts as success, not as a refusal.
                EXPECT_EQ(variant.filter(sourceView, outputView, config), 0);
                EXPECT_EQ(output, std::vector<std::uint32_t>(16, kUnwritten));
                EXPECT_EQ(source, std::vector<std::uint32_t>(16, 0x11223344));
            }
        }
        // Null pointers go with a size of zero here, and the filter must accept them too, so it
        // may not judge the pointers before the size.
        const FrameView empty{nullptr, 0, 0, 0};
        for (const FilterVariant& variant : kFilterVariants) {
            EXPECT_EQ(variant.filter(empty, empty, configs[0]), 0) << variant.name;
        }
    }
}

// A script may store any eight integers. The filter works with them pulled
// into its ranges, on a copy: the caller's record stays as it was.
struct ClampCase {
    const char* name;
    FilterConfig stored;
    FilterConfig inRange;  // filters exactly as `stored`
};

// The rows show the limits: both diameters 3 ... 32, range 1 ... 255, amount 0 ... 255. The
// threshold matters only from -1 to 255, because deviations lie in 0 ... 255 and anything beyond
// acts like the nearer end. Debug and bypass go by nonzero, negative values included. The bypass
// row also stores debug 1 and settings out of range, yet must equal a plain bypass: bypass
// outranks them all.
const ClampCase kClampCases[] = {
    {"detection INT_MIN", {INT_MIN, 4, 255, 20, 127, 0, 0, 0}, {3, 4, 255, 20, 127, 0, 0, 0}},
    {"detection 0", {0, 4, 255, 20, 127, 0, 0, 0}, {3, 4, 255, 20, 127, 0, 0, 0}},
    {"detection 2", {2, 4, 255, 20, 127, 0, 0, 0}, {3, 4, 255, 20, 127, 0, 0, 0}},
    {"detection 33", {33, 4, 255, 20, 127, 0, 0, 0}, {32, 4, 255, 20, 127, 0, 0, 0}},
    {"detection INT_MAX", {INT_MAX, 4, 255, 20, 127, 0, 0, 0}, {32, 4, 255, 20, 127, 0, 0, 0}},
    {"smoothing INT_MIN", {7, INT_MIN, 255, 20, 127, 1, 0, 0}, {7, 3, 255, 20, 127, 1, 0, 0}},
    {"smoothing 0", {7, 0, 255, 20, 127, 0, 0, 0}, {7, 3, 255, 20, 127, 0, 0, 0}},
    {"smoothing 2", {7, 2, 255, 20, 127, 1, 0, 0}, {7, 3, 255, 20, 127, 1, 0, 0}},
    {"smoothing 33", {7, 33, 255, 20, 127, 1, 0, 0}, {7, 32, 255, 20, 127, 1, 0, 0}},
    {"smoothing INT_MAX", {7, INT_MAX, 255, 20, 127, 0, 0, 0}, {7, 32, 255, 20, 127, 0, 0, 0}},
    {"range INT_MIN", {7, 4, INT_MIN, 20, 127, 1, 0, 0}, {7, 4, 1, 20, 127, 1, 0, 0}},
    {"range -5", {7, 4, -5, 20, 127, 1, 0, 0}, {7, 4, 1, 20, 127, 1, 0, 0}},
    {"range 0", {7, 4, 0, -1, 127, 0, 0, 0}, {7, 4, 1, -1, 127, 0, 0, 0}},
    {"range 256", {7, 4, 256, 20, 127, 1, 0, 0}, {7, 4, 255, 20, 127, 1, 0, 0}},
    {"range INT_MAX", {7, 4, INT_MAX, 20, 127, 0, 0, 0}, {7, 4, 255, 20, 127, 0, 0, 0}},
    {"amount INT_MIN", {7, 6, 255, 0, INT_MIN, 0, 0, 0}, {7, 6, 255, 0, 0, 0, 0, 0}},
    {"amount -1", {7, 6, 255, 0, -1, 0, 0, 0}, {7, 6, 255, 0, 0, 0, 0, 0}},
    {"amount 256", {7, 6, 255, 0, 256, 0, 0, 0}, {7, 6, 255, 0, 255, 0, 0, 0}},
    {"amount INT_MAX", {7, 6, 255, 0, INT_MAX, 0, 0, 0}, {7, 6, 255, 0, 255, 0, 0, 0}},
    {"threshold INT_MIN is below every deviation", {7, 6, 255, INT_MIN, 127, 0, 0, 0},
     {7, 6, 255, -1, 127, 0, 0, 0}},
    {"threshold INT_MAX is above every deviation", {7, 6, 255, INT_MAX, 127, 1, 0, 0},
     {7, 6, 255, 255, 127, 1, 0, 0}},
    {"debug is any nonzero value", {7, 6, 255, 20, 127, INT_MIN, 0, 0}, {7, 6, 255, 20, 127, 1, 0, 0}},
    {"debug -1", {7, 6, 255, 20, 127, -1, 0, 0}, {7, 6, 255, 20, 127, 1, 0, 0}},
    {"bypass is any nonzero value", {INT_MIN, 0, 0, 0, -1, 1, -7, 0}, {7, 4, 255, 20, 127, 0, 1, 0}},
    {"allow larger is never read", {7, 4, 255, 20, 127, 0, 0, 1}, {7, 4, 255, 20, 127, 0, 0, 0}},
    {"allow larger INT_MIN", {9, 8, 200, 10, 60, 0, 0, INT_MIN}, {9, 8, 200, 10, 60, 0, 0, 0}},
    {"every setting out of range", {0, 33, -5, INT_MAX, 256, 2, 0, -1}, {3, 32, 1, 255, 255, 1, 0, 0}},
    {"every setting out of range, median", {40, -40, 300, INT_MIN, -20, 0, 0, 7},
     {32, 3, 255, -1, 0, 0, 0, 0}},
};

TEST_F(FilterEdgeCases, SettingsOutsideTheRangesFilterAsTheNearestInRange) {
    // At 17 x 14 the larger windows are clipped everywhere, while the noise gives pixels different
    // deviations, so a wrongly limited setting has a chance to show in the output.
    const Image image = NoisyImage(17, 14, 1714);
    for (const ClampCase& row : kClampCases) {
        // One variant run with settings already in range supplies the expected image, so the loop
        // below also holds the variants to one another.
        const Image expected = Filter(kFilterVariants[0], image, row.inRange);
        for (const FilterVariant& variant : kFilterVariants) {
            SCOPED_TRACE(std::string(variant.name) + ", " + row.name + " " +
                         DescribeConfig(row.stored));
            // The filter gets a copy and the table row stays as the original to compare with. If
            // the filter limited the settings in place, the memcmp would find it even when the
            // pixels came out right.
            const FilterConfig stored = row.stored;
            const Image output = Filter(variant, image, stored);
            EXPECT_EQ(std::memcmp(&stored, &row.stored, sizeof stored), 0) << "record changed";
            int wrong = 0;
            for (std::size_t i = 0; i < output.pixels.size(); ++i) {
                wrong += output.pixels[i] != expected.pixels[i];
            }
            EXPECT_EQ(wrong, 0) << "pixels differ from " << DescribeConfig(row.inRange);
        }
    }
}

}  // namespace
