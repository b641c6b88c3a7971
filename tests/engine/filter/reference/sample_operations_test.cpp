// The small operations on sample buffers the filter is made of.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/frame_filter.h"
#include "engine/filter/debug_intensity.h"
#include "engine/filter/reference/reference_filter.h"

namespace {

// Shows at most eight samples, so that traces for the 793 and 1024 entry rows stay readable.
// std::to_string prints the bytes as numbers, not as characters.
std::string Describe(const std::vector<std::uint8_t>& samples) {
    std::string text = "{";
    for (std::size_t k = 0; k < samples.size() && k < 8; ++k) {
        text += (k > 0 ? ", " : "") + std::to_string(samples[k]);
    }
    return text + (samples.size() > 8 ? ", ...}" : "}");
}

// The count is separate from the vector's size so that rows can hold extra entries the function
// must ignore.
struct AverageCase {
    std::vector<std::uint8_t> samples;
    int count;
    int expected;
};

TEST(ChannelAverage, IsTheFloorOfTheMeanOfTheFirstCountEntries) {
    // Rows are picked for their remainders: 255, 255, 255, 254 add up to 1019, and 1019 / 4 is
    // 254.75, so 254 is expected. The 793 entry row sums to 202215, which needs more than 16 bits.
    const AverageCase cases[] = {
        {{0}, 1, 0},
        {{255}, 1, 255},
        {{1, 2}, 2, 1},
        {{254, 255}, 2, 254},
        {{0, 0, 2}, 3, 0},
        {{200, 10, 90}, 3, 100},
        {{255, 255, 255, 254}, 4, 254},
        {std::vector<std::uint8_t>(793, 255), 793, 255},  // the largest window cannot overflow
        {std::vector<std::uint8_t>(1024, 255), 1024, 255},
        {{10, 20, 255, 255}, 2, 15},  // entries past the count are not summed
        {{9, 200}, 1, 9},
    };
    for (const AverageCase& row : cases) {
        SCOPED_TRACE(Describe(row.samples) + " count " + std::to_string(row.count));
        EXPECT_EQ(ChannelAverage(row.samples.data(), row.count), row.expected);
    }
}

struct SortCase {
    const char* name;
    std::vector<std::uint8_t> samples;
    int count;
    std::vector<std::uint8_t> expected;
};

TEST(SortSamples, SortsTheFirstCountEntriesAsUnsignedBytes) {
    // Values on both sides of 0x80 catch a comparison of signed bytes, which would put 0x80 and
    // 0xFF before 0x00.
    const SortCase cases[] = {
        {"count 0 changes nothing", {9, 3}, 0, {9, 3}},
        {"count 1 changes nothing", {9, 3}, 1, {9, 3}},
        {"two", {9, 3}, 2, {3, 9}},
        {"corner window", {200, 10, 90}, 3, {10, 90, 200}},
        {"bytes above 127 sort after smaller ones", {0x80, 0x7F, 0xFF, 0x00, 0x81}, 5,
         {0x00, 0x7F, 0x80, 0x81, 0xFF}},
        {"duplicates", {5, 1, 5, 1, 5}, 5, {1, 1, 5, 5, 5}},
        {"already sorted", {1, 2, 3, 4}, 4, {1, 2, 3, 4}},
        {"entries past the count stay", {4, 3, 2, 1, 0}, 3, {2, 3, 4, 1, 0}},
    };
    for (const SortCase& row : cases) {
        SCOPED_TRACE(std::string(row.name) + ": " + Describe(row.samples) + " count " +
                     std::to_string(row.count));
        std::vector<std::uint8_t> samples = row.samples;
        SortSamples(samples.data(), row.count);
        // Compares the whole vector, so entries past the count that were moved or overwritten fail
        // as well.
        EXPECT_EQ(samples, row.expected);
    }
}

TEST(SortSamples, SortsEveryWindowSizeLikeTheStandardSort) {
    std::mt19937 random(20);
    // 792 and 793 are one below and exactly the largest window, and 1024 goes beyond it. Counts
    // above 256 are bound to contain duplicates, as there are only 256 byte values.
    for (const int count : {2, 3, 4, 5, 9, 37, 214, 792, 793, 1024}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        std::vector<std::uint8_t> samples(count);
        for (std::uint8_t& sample : samples) sample = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> expected = samples;
        std::sort(expected.begin(), expected.end());
        SortSamples(samples.data(), count);
        EXPECT_EQ(samples, expected);

        std::vector<std::uint8_t> descending(count);
        // Falls from 255 to 0 and then starts again at 255, so the longer buffers hold several
        // descending runs, not one.
        for (int k = 0; k < count; ++k) descending[k] = static_cast<std::uint8_t>(255 - k % 256);
        expected = descending;
        std::sort(expected.begin(), expected.end());
        SortSamples(descending.data(), count);
        EXPECT_EQ(descending, expected);
    }
}

TEST(DebugIntensity, IsTheAdaptiveDiameterAsAFractionOfTheSmoothingDiameter) {
    // 255 * 3 / 7 is 109.28 and 255 * 3 / 4 is 191.25; both are cut down, not rounded up.
    EXPECT_EQ(DebugIntensity(3, 7), 109);
    EXPECT_EQ(DebugIntensity(3, 4), 191);
    for (int smoothing = 3; smoothing <= 32; ++smoothing) {
        SCOPED_TRACE(testing::Message() << "smoothing diameter " << smoothing);
        EXPECT_EQ(DebugIntensity(smoothing, smoothing), 255);
        // Starts at 3 because a smaller adaptive diameter has no window, and the debug picture
        // shows such a pixel black without an intensity. The expected value is the expression
        // ModelPixel uses for its debug colours.
        for (int adaptive = 3; adaptive <= smoothing; ++adaptive) {
            EXPECT_EQ(DebugIntensity(adaptive, smoothing), 255 * adaptive / smoothing)
                << "adaptive diameter " << adaptive;
        }
    }
}

}  // namespace
