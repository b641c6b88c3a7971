// The fast filter against the straightforward one, pixel for pixel, on many
// random frames, layouts and settings (fixed seeds), and the row-range entry
// point against the whole frame, in one thread and across threads.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/reference_filter.h"
#include "engine/settings/setting_table.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/test_frames.h"
#include "tests/engine/work_tables_fixture.h"
#include "tests/equivalence/scene_pictures.h"

namespace {

#ifdef PELK_SANITIZE_BUILD
constexpr int kRandomCases = 400;
constexpr double kCaseBudget = 2e7;
#else
constexpr int kRandomCases = 900;
constexpr double kCaseBudget = 3e8;
#endif

// Words around and between the rows of a frame; the source's are read by
// nobody, the output's written by nobody.
constexpr std::uint32_t kSourceGap = 0xA5C3E1F7u;
constexpr std::uint32_t kOutputGap = 0x5A3C1E08u;

struct EquivalenceCase {
    FilterConfig config;
    int width;
    int height;
    int sourcePad;
    bool sourceBottomUp;
    int outputPad;
    bool outputBottomUp;
    std::uint32_t pictureSeed;
};

std::string Describe(const EquivalenceCase& c) {
    char layout[160];
    std::snprintf(layout, sizeof layout, " on %dx%d, source pad %d%s, output pad %d%s, picture %u",
                  c.width, c.height, c.sourcePad, c.sourceBottomUp ? " bottom-up" : "",
                  c.outputPad, c.outputBottomUp ? " bottom-up" : "", c.pictureSeed);
    return DescribeConfig(c.config) + layout;
}

int Pick(std::mt19937& random, int lowest, int highest) {
    return lowest + static_cast<int>(random() % static_cast<std::uint32_t>(highest - lowest + 1));
}

template <std::size_t N>
int PickFrom(std::mt19937& random, const int (&values)[N]) {
    return values[random() % N];
}

const int kOutOfRangeDiameters[] = {INT_MIN, -5, 0, 1, 2, 33, 40, 1000, INT_MAX};
const int kRanges[] = {1, 2, 3, 6, 10, 20, 40, 64, 100, 128, 200, 254, 255};
const int kOutOfRangeRanges[] = {INT_MIN, -1, 0, 256, 1000, INT_MAX};
const int kThresholds[] = {INT_MIN, -100, -1, 0, 1, 3, 10, 20, 50, 100, 200, 254, 255, 256, INT_MAX};
const int kAmounts[] = {0, 1, 33, 127, 254, 255};
const int kOutOfRangeAmounts[] = {INT_MIN, -1, 256, 1000, INT_MAX};

// Case `index` sweeps both diameters over 3 ... 32 (every pairing comes up
// over the cases) and draws everything else.
FilterConfig RandomConfig(int index, std::mt19937& random) {
    FilterConfig config{};
    config.detectionDiameter = 3 + index % 30;
    config.smoothingDiameter = 3 + (index * 11 + index / 30) % 30;
    if (index % 23 == 5) config.detectionDiameter = PickFrom(random, kOutOfRangeDiameters);
    if (index % 19 == 7) config.smoothingDiameter = PickFrom(random, kOutOfRangeDiameters);
    switch (Pick(random, 0, 9)) {
    case 0: config.dynamicRange = PickFrom(random, kOutOfRangeRanges); break;
    case 1:
    case 2: config.dynamicRange = Pick(random, 1, 255); break;
    default: config.dynamicRange = PickFrom(random, kRanges); break;
    }
    config.medianThreshold =
        Pick(random, 0, 2) == 0 ? Pick(random, -20, 280) : PickFrom(random, kThresholds);
    config.medianAmount = Pick(random, 0, 12) == 0 ? PickFrom(random, kOutOfRangeAmounts)
                                                   : PickFrom(random, kAmounts);
    const int flags = Pick(random, 0, 19);
    config.debugMode = flags < 3 ? (flags == 0 ? -7 : 1) : 0;
    config.bypass = flags == 3 ? 1 : flags == 4 ? INT_MIN : 0;
    config.allowLarger = Pick(random, 0, 1);
    return config;
}

// What the straightforward filter costs per pixel, roughly, in sample steps:
// sorting a median window is quadratic in its size.
double ReferenceCostPerPixel(const FilterConfig& config) {
    const FilterConfig clamped = ClampToEngineRanges(config);
    const double detection = GetDiscWindow(clamped.detectionDiameter).count;
    const double smoothing = GetDiscWindow(clamped.smoothingDiameter).count;
    if (config.bypass) return 1;
    if (config.debugMode) return detection + smoothing;
    const bool medians = clamped.medianThreshold < 255 && clamped.medianAmount != 0;
    return detection + (medians ? 1.5 * smoothing * smoothing : smoothing);
}

void PickSize(int index, std::mt19937& random, EquivalenceCase& c) {
    switch (Pick(random, 0, 9)) {
    case 0:  // tiny
        c.width = Pick(random, 0, 4);
        c.height = Pick(random, 0, 4);
        break;
    case 1:  // one thin line across or down
        c.width = Pick(random, 1, 3);
        c.height = Pick(random, 1, 300);
        if (Pick(random, 0, 1) == 0) std::swap(c.width, c.height);
        break;
    case 2:
    case 3:
    case 4:  // about as large as the windows
        c.width = Pick(random, 2, 40);
        c.height = Pick(random, 2, 40);
        break;
    default:
        c.width = Pick(random, 5, 320);
        c.height = Pick(random, 5, 240);
        break;
    }
    // Every tenth case may be larger, so that the largest windows also get
    // frames with an interior.
    const double budget = kCaseBudget * (index % 10 == 0 ? 6 : 1);
    const double cost = ReferenceCostPerPixel(c.config);
    while (static_cast<double>(c.width) * c.height * cost > budget) {
        if (c.width >= c.height) {
            c.width = c.width * 3 / 4;
        } else {
            c.height = c.height * 3 / 4;
        }
    }
}

EquivalenceCase RandomCase(int index, std::mt19937& random) {
    EquivalenceCase c{};
    c.config = RandomConfig(index, random);
    PickSize(index, random, c);
    c.sourcePad = Pick(random, 0, 2) == 0 ? Pick(random, 1, 9) : 0;
    c.sourceBottomUp = Pick(random, 0, 2) == 0;
    c.outputPad = Pick(random, 0, 2) == 0 ? Pick(random, 1, 9) : 0;
    c.outputBottomUp = Pick(random, 0, 2) == 0;
    c.pictureSeed = random();
    return c;
}

struct Frames {
    FrameBuffer source;
    FrameBuffer output;
};

// The case's buffers, the source holding `picture`.
Frames MakeFramesOf(const EquivalenceCase& c, const Image& picture) {
    Frames frames{MakeFrameBuffer(c.width, c.height, c.sourcePad, c.sourceBottomUp, kSourceGap),
                  MakeFrameBuffer(c.width, c.height, c.outputPad, c.outputBottomUp, kOutputGap)};
    WriteImage(frames.source, picture);
    return frames;
}

Frames MakeFrames(const EquivalenceCase& c) {
    std::mt19937 pictureRandom(c.pictureSeed);
    return MakeFramesOf(c, RandomScene(c.width, c.height, pictureRandom));
}

// A case of the boundary sweeps: the source padded by width % 3 pixels, the
// output unpadded, the row orders as given.
EquivalenceCase SweptCase(const FilterConfig& config, int width, int height, bool sourceBottomUp,
                          bool outputBottomUp) {
    EquivalenceCase c{};
    c.config = config;
    c.width = width;
    c.height = height;
    c.sourcePad = width % 3;
    c.sourceBottomUp = sourceBottomUp;
    c.outputBottomUp = outputBottomUp;
    return c;
}

// "" when equal, else where and how the two pictures first differ.
std::string FirstDifference(const Image& expected, const Image& actual) {
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint32_t want = ImagePixel(expected, x, y);
            const std::uint32_t got = ImagePixel(actual, x, y);
            if (want != got) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d): expected 0x%06X, got 0x%06X", x, y,
                              want, got);
                return text;
            }
        }
    }
    return "";
}

Image FilterWith(int (*filter)(const FrameView&, const FrameView&, const FilterConfig&),
                 Frames& frames, const FilterConfig& config) {
    std::fill(frames.output.words.begin(), frames.output.words.end(), kOutputGap);
    EXPECT_EQ(filter(ViewOf(frames.source), ViewOf(frames.output), config), 0);
    EXPECT_EQ(ChangedGapWords(frames.output, kOutputGap), 0) << "words between rows were written";
    return ReadImage(frames.output);
}

class Equivalence : public WithWorkTables {};

TEST_F(Equivalence, FastFilterGivesTheReferencePixels) {
    std::mt19937 random(20261222);
    for (int index = 0; index < kRandomCases; ++index) {
        const EquivalenceCase c = RandomCase(index, random);
        SCOPED_TRACE("case " + std::to_string(index) + ": " + Describe(c));
        Frames frames = MakeFrames(c);
        const Image expected = FilterWith(FilterFrameReference, frames, c.config);
        const Image actual = FilterWith(FilterFrame, frames, c.config);
        const std::string difference = FirstDifference(expected, actual);
        ASSERT_EQ(difference, "");
    }
}

// The medians of the five-point cross and the 3x3 square are found for a
// block of pixels at once, placed to stay inside the frame: every frame
// width around the block sizes (1, 4, 8 pixels) and the first and last rows,
// with every pixel taking a small median, both layouts.
TEST_F(Equivalence, SmallDiscMediansAtEveryWidth) {
    std::mt19937 random(4711);
    const FilterConfig configs[] = {
        {3, 4, 255, 0, 255, 0, 0, 0},   // squares and crosses, no blend
        {5, 4, 255, 0, 100, 0, 0, 0},   // blended
        {3, 3, 255, 0, 255, 0, 0, 0},   // crosses only
        {7, 4, 255, 20, 127, 0, 0, 0},  // the defaults: medians between means
    };
    for (const FilterConfig& config : configs) {
        for (int width = 1; width <= 21; ++width) {
            for (const int height : {1, 2, 3, 5}) {
                EquivalenceCase c = SweptCase(config, width, height, width % 2 == 0, height % 2 == 0);
                c.pictureSeed = random();
                SCOPED_TRACE(Describe(c));
                Frames frames = MakeFrames(c);
                const Image expected = FilterWith(FilterFrameReference, frames, c.config);
                ASSERT_EQ(FirstDifference(expected, FilterWith(FilterFrame, frames, c.config)), "");
            }
        }
    }
}

// Every channel of every pixel black or white, or any value: medians of
// small discs then lie 255 above or below their centres as often as close.
Image ExtremePicture(int width, int height, std::mt19937& random) {
    Image image = MakeImage(width, height, 0);
    for (std::uint32_t& pixel : image.pixels) {
        for (int channel = 0; channel < 3; ++channel) {
            const int value = Pick(random, 0, 3) == 0 ? Pick(random, 0, 255) : 255 * Pick(random, 0, 1);
            pixel |= static_cast<std::uint32_t>(value) << (8 * channel);
        }
    }
    return image;
}

// The median blend of every amount, blended a group of pixels at a time,
// at differences up to -255 and 255 between median and centre, in the small
// discs' blocks and the networks'.
TEST_F(Equivalence, MedianBlendOfEveryAmountAtTheExtremeDifferences) {
    std::mt19937 random(2718);
    for (int amount = 0; amount <= 255; ++amount) {
        for (const int diameter : {3, 6}) {
            const EquivalenceCase c = SweptCase({3, diameter, 255, 0, amount, 0, 0, 0}, 37, 9, false, false);
            SCOPED_TRACE(Describe(c));
            Frames frames = MakeFramesOf(c, ExtremePicture(c.width, c.height, random));
            const Image expected = FilterWith(FilterFrameReference, frames, c.config);
            ASSERT_EQ(FirstDifference(expected, FilterWith(FilterFrame, frames, c.config)), "");
        }
    }
}

// A gentle gradient with fine grain, where nearly every pixel asks for the
// whole smoothing disc, crossed by a sharp-edged block, near which pixels
// ask for smaller discs and medians spread over a wide range of values.
Image GrainyPicture(int width, int height, std::mt19937& random) {
    Image image = MakeImage(width, height, 0);
    const int blockLeft = Pick(random, 0, width - 1);
    const int blockTop = Pick(random, 0, height - 1);
    const int blockSize = Pick(random, 3, 12);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inBlock =
                x >= blockLeft && x < blockLeft + blockSize && y >= blockTop && y < blockTop + blockSize;
            std::uint32_t pixel = random() & 0xff000000u;
            for (int channel = 0; channel < 3; ++channel) {
                const int level = inBlock ? 200 - 60 * channel : 40 + (x + 2 * y) / 4 + 30 * channel;
                const int value = std::clamp(level + Pick(random, -4, 4), 0, 255);
                pixel |= static_cast<std::uint32_t>(value) << (8 * channel);
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    return image;
}

// Large median discs of four neighbouring rows share one histogram, over
// the columns whose discs reach no frame edge, for pixels asking for the
// smoothing diameter or up to three less; every other pixel takes the
// sliding histograms. Frames around where the route switches: heights that
// leave rows over after the groups of four, interiors of 7, 8 and 9 columns,
// widths no multiple of eight, a last chunk of few interior columns,
// detection ranges that give neighbours other diameters, means between the
// medians, both layouts, on grainy pictures. Against the straightforward filter on the smallest
// frames, and against the same filter taken one row at a time (no group
// forms then) on all of them.
TEST_F(Equivalence, SharedHistogramRowsAtTheirBoundaries) {
    const FilterConfig configs[] = {
        {16, 16, 255, 0, 127, 0, 0, 0},  // the benchmark's cases
        {32, 32, 255, 0, 127, 0, 0, 0},
        {16, 16, 100, 0, 255, 0, 0, 0},  // neighbours of several diameters
        {8, 20, 100, 10, 200, 0, 0, 0},  // means between the medians
        {24, 17, 255, 0, 255, 0, 0, 0},
        {32, 29, 60, 0, 127, 0, 0, 0},
    };
    std::mt19937 random(1618);
    FilterScratch scratch;
    for (const FilterConfig& config : configs) {
        const int reach = DiscReach(ClampToEngineRanges(config).smoothingDiameter);
        const int widths[] = {2 * reach + 7, 2 * reach + 8, 2 * reach + 9, 2 * reach + 21, 276, 283};
        const int heights[] = {2 * reach + 4, 2 * reach + 5, 2 * reach + 7, 2 * reach + 11};
        for (const int width : widths) {
            for (const int height : heights) {
                const EquivalenceCase c =
                    SweptCase(config, width, height, height % 2 == 0, width % 2 == 0);
                SCOPED_TRACE(Describe(c));
                Frames frames = MakeFramesOf(c, GrainyPicture(width, height, random));
                const Image actual = FilterWith(FilterFrame, frames, c.config);
                if (width <= 2 * reach + 9 && height <= 2 * reach + 5) {
                    ASSERT_EQ(FirstDifference(FilterWith(FilterFrameReference, frames, c.config), actual), "");
                }
                std::fill(frames.output.words.begin(), frames.output.words.end(), kOutputGap);
                for (int y = 0; y < height; ++y) {
                    ASSERT_EQ(FilterFrameRows(ViewOf(frames.source), ViewOf(frames.output), c.config, y, y + 1,
                                              scratch),
                              0);
                }
                ASSERT_EQ(FirstDifference(ReadImage(frames.output), actual), "");
            }
        }
    }
}

// The medians of discs of diameters 5 to 11 come from exchange networks for
// a block of pixels at once, placed to stay inside the frame, and only
// where the disc reaches no edge; other discs take other ways, and where the
// sliding histograms are needed for larger discs the networks take only the
// discs that would be gathered whole. Every width from 1 to 40 around the
// block sizes (4 and 8 pixels) and the discs' reach, heights that give no
// interior row, one and a few, on grainy pictures where nearly every pixel
// takes a median: each diameter up to 12 as the largest, neighbours of
// several diameters (narrow ranges, the narrowest changing the diameter
// from pixel to pixel), means between the medians, blends.
TEST_F(Equivalence, NetworkMediansAtTheirBoundaries) {
    std::vector<FilterConfig> configs;
    for (int diameter = 5; diameter <= 12; ++diameter) configs.push_back({3, diameter, 255, 0, 255, 0, 0, 0});
    configs.push_back({3, 8, 60, 0, 200, 0, 0, 0});    // 8 down to 3, blended
    configs.push_back({6, 6, 32, 6, 224, 0, 0, 0});    // means between the medians
    configs.push_back({4, 7, 40, 0, 127, 0, 0, 0});
    configs.push_back({4, 14, 50, 0, 127, 0, 0, 0});   // histograms and networks side by side
    configs.push_back({3, 11, 6, 0, 255, 0, 0, 0});    // a new diameter from pixel to pixel
    std::mt19937 random(3141);
    for (const FilterConfig& config : configs) {
        const int reach = DiscReach(config.smoothingDiameter);
        for (int width = 1; width <= 40; ++width) {
            for (const int height : {2 * reach, 2 * reach + 1, 2 * reach + 3}) {
                const EquivalenceCase c =
                    SweptCase(config, width, height, width % 2 == 0, height % 2 == 0);
                SCOPED_TRACE(Describe(c));
                Frames frames = MakeFramesOf(c, GrainyPicture(width, height, random));
                const Image expected = FilterWith(FilterFrameReference, frames, c.config);
                ASSERT_EQ(FirstDifference(expected, FilterWith(FilterFrame, frames, c.config)), "");
            }
        }
    }
}

// Row ranges that cover rows 0 ... height - 1 exactly once, some of them
// empty or reaching past the frame.
std::vector<std::pair<int, int>> RandomRowRanges(int height, std::mt19937& random) {
    std::vector<std::pair<int, int>> ranges;
    int next = 0;
    if (Pick(random, 0, 1) == 0) ranges.emplace_back(-Pick(random, 1, 5), 0);
    while (next < height) {
        const int end = std::min(height, next + Pick(random, 0, 20));
        ranges.emplace_back(next, end);
        next = end;
    }
    ranges.emplace_back(height, height + Pick(random, 0, 5));
    std::shuffle(ranges.begin(), ranges.end(), random);
    return ranges;
}

TEST_F(Equivalence, RowRangesGiveTheWholeFrame) {
    std::mt19937 random(7031);
    FilterScratch scratch;  // one scratch for every call, whatever the settings before
    for (int index = 0; index < kRandomCases / 3; ++index) {
        EquivalenceCase c = RandomCase(index, random);
        c.width = Pick(random, 1, 90);
        c.height = Pick(random, 1, 70);
        SCOPED_TRACE("case " + std::to_string(index) + ": " + Describe(c));
        Frames frames = MakeFrames(c);
        const Image whole = FilterWith(FilterFrame, frames, c.config);

        std::fill(frames.output.words.begin(), frames.output.words.end(), kOutputGap);
        for (const auto& [first, end] : RandomRowRanges(c.height, random)) {
            SCOPED_TRACE("rows " + std::to_string(first) + " to " + std::to_string(end));
            ASSERT_EQ(FilterFrameRows(ViewOf(frames.source), ViewOf(frames.output), c.config, first,
                                      end, scratch),
                      0);
        }
        EXPECT_EQ(ChangedGapWords(frames.output, kOutputGap), 0);
        ASSERT_EQ(FirstDifference(whole, ReadImage(frames.output)), "");
    }
}

TEST_F(Equivalence, RowRangesOnSeveralThreadsGiveTheWholeFrame) {
    std::mt19937 random(99);
    constexpr int kThreads = 4;
    for (int index = 0; index < 24; ++index) {
        EquivalenceCase c = RandomCase(index * 7, random);
        c.width = Pick(random, 30, 200);
        c.height = Pick(random, 30, 160);
        SCOPED_TRACE("case " + std::to_string(index) + ": " + Describe(c));
        Frames frames = MakeFrames(c);
        const Image whole = FilterWith(FilterFrame, frames, c.config);

        std::fill(frames.output.words.begin(), frames.output.words.end(), kOutputGap);
        const FrameView source = ViewOf(frames.source);
        const FrameView output = ViewOf(frames.output);
        const int band = Pick(random, 1, 12);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Thread t takes every kThreads-th band of rows, so neighbouring
            // rows are filtered at the same time.
            threads.emplace_back([&, t] {
                FilterScratch scratch;
                for (int first = t * band; first < c.height; first += kThreads * band) {
                    FilterFrameRows(source, output, c.config, first, first + band, scratch);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(ChangedGapWords(frames.output, kOutputGap), 0);
        ASSERT_EQ(FirstDifference(whole, ReadImage(frames.output)), "");
    }
}

}  // namespace
