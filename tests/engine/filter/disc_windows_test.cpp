// The constant window shapes and the gathering of a window's in-frame samples.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/disc_windows.h"
#include "tests/engine/test_frames.h"

namespace {

// Samples per window, diameters 3 to 32.
constexpr int kWindowCounts[kDiscWindowCount] = {
    5,   9,   13,  21,  37,  45,  57,  69,  89,  109, 121, 145, 161, 193, 213,
    249, 261, 301, 333, 373, 401, 437, 473, 525, 553, 609, 633, 689, 725, 793};

using Offset = std::pair<int, int>;  // dx, dy

// The table stores dx and dy alternately in one flat array, while count is in samples, hence the
// index 2 * k.
std::vector<Offset> WindowOffsets(int diameter) {
    const DiscWindow window = GetDiscWindow(diameter);
    std::vector<Offset> offsets;
    for (int k = 0; k < window.count; ++k) {
        offsets.emplace_back(window.offsets[2 * k], window.offsets[2 * k + 1]);
    }
    return offsets;
}

TEST(DiscWindowTable, WindowsFollowOneAnotherInAscendingDiameter) {
    int pairs = 0;
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        SCOPED_TRACE(testing::Message() << "diameter " << diameter);
        const int window = diameter - kMinDiameter;
        // Starts are counted in array entries and counts in samples. Diameter 4 begins at 10,
        // after the 5 samples of diameter 3, and diameter 5 at 2 * (5 + 9) = 28.
        EXPECT_EQ(discWindowTable.start[window], 2 * pairs);
        EXPECT_EQ(discWindowTable.count[window], kWindowCounts[window]);
        pairs += discWindowTable.count[window];
    }
    // The sum of all window counts, so the table holds twice as many offset entries with no gap
    // between windows.
    EXPECT_EQ(pairs, 8642);
}

// Rows dy = -R ... R in order, each the run dx = -h ... h, with the same h
// for dy and -dy and the widest rows reaching R.
TEST(DiscWindowTable, EveryWindowIsSymmetricRowsOfContiguousOffsets) {
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        SCOPED_TRACE(testing::Message() << "diameter " << diameter);
        // The window is centred on a pixel, so an even diameter reaches no farther than the odd
        // one below it: 7 and 8 both reach 3, 31 and 32 both reach 15. They differ only in how
        // full their outer rows are.
        const int reach = diameter % 2 == 1 ? (diameter - 1) / 2 : (diameter - 2) / 2;
        EXPECT_EQ(DiscReach(diameter), reach);
        const std::vector<Offset> offsets = WindowOffsets(diameter);
        std::vector<Offset> expected;
        for (int dy = -reach; dy <= reach; ++dy) {
            // The half width is asked for by distance from the centre row, so dy and -dy get the
            // same run by construction.
            const int halfWidth = DiscHalfWidth(diameter, dy < 0 ? -dy : dy);
            // At least the centre column must be present in every row up to the reach; a negative
            // half width would silently add nothing to the expected list.
            ASSERT_GE(halfWidth, 0) << "dy " << dy;
            ASSERT_LE(halfWidth, reach) << "dy " << dy;
            for (int dx = -halfWidth; dx <= halfWidth; ++dx) expected.emplace_back(dx, dy);
        }
        // Compares order as well as content, because the gathering test relies on samples arriving
        // row by row and left to right.
        EXPECT_EQ(offsets, expected);
        EXPECT_EQ(DiscHalfWidth(diameter, 0), reach);
        // A repeated offset would make one pixel count twice in a mean or a median.
        EXPECT_EQ(std::set<Offset>(offsets.begin(), offsets.end()).size(), offsets.size());
    }
}

TEST(DiscWindowTable, ShapesOfTheWorkedDiameters) {
    // Diameter 3 is a cross of 5 samples, diameter 4 the full 3 x 3 square of 9, although both
    // reach 1.
    EXPECT_EQ(WindowOffsets(3), (std::vector<Offset>{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
    std::vector<Offset> square;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) square.emplace_back(dx, dy);
    }
    EXPECT_EQ(WindowOffsets(4), square);

    struct EdgeRow {
        int diameter;
        // Indexed by |dy|. Shorter rows leave zeros at the end, which are not compared because the
        // loop stops at the diameter's reach.
        int halfWidths[kMaxReach + 1];
    };
    // The half widths tie in with the sample counts. Diameter 7 has a centre row of 7 and pairs of
    // rows of 7, 5 and 3, so 7 + 2 * 15 = 37; diameter 8 gives 7 + 2 * (7 + 7 + 5) = 45.
    const EdgeRow rows[] = {
        {7, {3, 3, 2, 1}},
        {8, {3, 3, 3, 2}},
        {21, {10, 10, 10, 9, 9, 8, 8, 7, 6, 4, 2}},
        {31, {15, 15, 15, 14, 14, 14, 13, 13, 12, 12, 11, 10, 9, 7, 5, 2}},
        {32, {15, 15, 15, 15, 15, 15, 14, 14, 13, 13, 12, 11, 10, 9, 7, 5}},
    };
    for (const EdgeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "diameter " << row.diameter);
        for (int distance = 0; distance <= DiscReach(row.diameter); ++distance) {
            EXPECT_EQ(DiscHalfWidth(row.diameter, distance), row.halfWidths[distance])
                << "|dy| " << distance;
        }
    }
}

// Every pixel tells where it lies: red x, green y, blue a mix of both, and a
// top byte the gathering must not care about.
std::uint32_t PositionPixel(int x, int y) {
    // Red and green alone make each position unique as long as both coordinates stay below 256,
    // which the gathering cases do.
    return 0xC5000000u | PackPixel(x & 0xFF, y & 0xFF, (x * 7 + y * 13) & 0xFF);
}

struct GatherCase {
    const char* name;
    int diameter;
    int width;
    int height;
    int x;
    int y;
    // Worked out by hand and checked against the brute-force list before the code under test runs.
    int expectedCount;
};

// Two of the counts traced: diameter 7 at (3, 3) of a 6 x 6 frame loses 3 samples in the column dx
// = 3 and 3 in the row dy = 3, leaving 37 - 6 = 31. Diameter 32 one column short loses the rows
// that reach 15, which are |dy| 0 ... 5, so 11 samples.
const GatherCase kGatherCases[] = {
    {"cross in the corner", 3, 10, 10, 0, 0, 3},
    {"square in the corner", 4, 10, 10, 0, 0, 4},
    {"fits exactly", 7, 7, 7, 3, 3, 37},
    {"one column and one row short", 7, 6, 6, 3, 3, 31},
    {"largest in the corner", 32, 100, 100, 0, 0, 214},
    {"largest fits exactly", 32, 31, 31, 15, 15, 793},
    {"largest one column from fitting", 32, 31, 31, 14, 15, 793 - 11},
    {"largest in the opposite corner", 32, 40, 40, 39, 39, 214},
    {"cross on the top edge", 3, 10, 10, 4, 0, 4},
    {"cross on the right edge", 3, 10, 10, 9, 5, 4},
    {"cross inside", 3, 10, 10, 5, 5, 5},
    {"single column", 9, 1, 20, 0, 10, 9},
    {"single row", 9, 20, 1, 10, 0, 9},
    {"single pixel, smallest", 3, 1, 1, 0, 0, 1},
    {"single pixel, largest", 32, 1, 1, 0, 0, 1},
    {"2 x 2 frame, odd diameter", 3, 2, 2, 1, 1, 3},
    {"2 x 2 frame, even diameter", 6, 2, 2, 1, 0, 4},
};

// The in-frame targets of the window, in the window's order.
std::vector<std::uint32_t> ExpectedSamples(const GatherCase& row) {
    std::vector<std::uint32_t> samples;
    // Walking the window in its own order and skipping outside positions keeps the remaining
    // samples in the order the gathering must deliver.
    for (const Offset& offset : WindowOffsets(row.diameter)) {
        const int x = row.x + offset.first;
        const int y = row.y + offset.second;
        if (x >= 0 && x < row.width && y >= 0 && y < row.height) {
            samples.push_back(PositionPixel(x, y) & 0xFFFFFF);
        }
    }
    return samples;
}

TEST(GatherWindow, TakesTheInFrameSamplesInWindowOrderWithoutGaps) {
    struct Layout {
        const char* name;
        int padPixels;
        bool bottomUp;
    };
    const Layout layouts[] = {
        {"rows without gaps", 0, false}, {"padded rows", 3, false}, {"bottom-up padded rows", 2, true}};
    constexpr std::uint8_t kUntouched = 0xEE;
    for (const GatherCase& row : kGatherCases) {
        const std::vector<std::uint32_t> expected = ExpectedSamples(row);
        // Stops here if the hand count and the list disagree, since neither could then judge the
        // gathering.
        ASSERT_EQ(static_cast<int>(expected.size()), row.expectedCount) << row.name;
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(row.name) + ", " + layout.name + ": diameter " +
                         std::to_string(row.diameter) + " at (" + std::to_string(row.x) + ", " +
                         std::to_string(row.y) + ") of " + std::to_string(row.width) + " x " +
                         std::to_string(row.height));
            // The gaps hold a value no frame pixel has, so a sample read from
            // between the rows shows up among the samples.
            FrameBuffer frame = MakeFrameBuffer(row.width, row.height, layout.padPixels,
                                                layout.bottomUp, 0x00FFFFFF);
            for (int y = 0; y < row.height; ++y) {
                for (int x = 0; x < row.width; ++x) frame.words[WordIndex(frame, x, y)] = PositionPixel(x, y);
            }
            SampleBuffers samples;
            // Marks all three channel buffers, so that the entries beyond the count can be checked
            // for stray writes below.
            std::memset(&samples, kUntouched, sizeof samples);
            const int count = GatherWindow(ViewOf(frame), row.diameter, row.x, row.y, samples);
            // Must be an ASSERT: the count bounds the loop that indexes both the buffers and the
            // expected list.
            ASSERT_EQ(count, row.expectedCount);
            for (int k = 0; k < count; ++k) {
                EXPECT_EQ(PackPixel(samples.red[k], samples.green[k], samples.blue[k]), expected[k])
                    << "sample " << k;
            }
            // Nothing may be stored past the last sample, not even scrap values, so a gathering
            // that wrote whole blocks would fail here.
            for (int k = count; k < kSampleBufferSize; ++k) {
                if (samples.red[k] != kUntouched || samples.green[k] != kUntouched ||
                    samples.blue[k] != kUntouched) {
                    ADD_FAILURE() << "entry " << k << " past the samples was written";
                    break;
                }
            }
        }
    }
}

TEST(GatherWindow, EveryDiameterInAOnePixelFrameTakesThePixelItself) {
    std::uint32_t pixel = 0x7F102030;
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        SCOPED_TRACE(testing::Message() << "diameter " << diameter);
        SampleBuffers samples{};
        // The frame is a single local word, so the centre offset is the one position that may be
        // read, whatever the diameter. The top byte 0x7F must not reach any channel.
        ASSERT_EQ(GatherWindow(MakeFrameView(&pixel, 1, 1), diameter, 0, 0, samples), 1);
        EXPECT_EQ(samples.red[0], 0x10);
        EXPECT_EQ(samples.green[0], 0x20);
        EXPECT_EQ(samples.blue[0], 0x30);
    }
}

// Along a row and a column that cross the whole frame, the count is that of
// the window clipped to the frame, on both sides of where it starts to fit.
TEST(GatherWindow, CountsAcrossTheFrameMatchTheClippedWindow) {
    // Diameter 32 spans 31 pixels, so in a frame of 36 it fits at positions 15 ... 20 and is
    // clipped on either side of them.
    constexpr int kSize = 36;
    // The pixels are all alike because only the returned counts are compared.
    const std::vector<std::uint32_t> words(kSize * kSize, 0x00808080);
    const FrameView frame{const_cast<std::uint32_t*>(words.data()), kSize, kSize, kSize * 4};
    SampleBuffers samples;
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        for (int position = 0; position < kSize; ++position) {
            // Along the row and the column the other coordinate is 18, where even the largest
            // window fits, so one edge clips at a time. On the diagonal two edges clip together:
            // diameter 3 at position 0 has 4 samples on the row but 3 on the diagonal.
            for (const auto& [x, y] : {Offset{position, kSize / 2}, Offset{kSize / 2, position},
                                      Offset{position, position}}) {
                int expected = 0;
                for (const Offset& offset : WindowOffsets(diameter)) {
                    const int sampleX = x + offset.first;
                    const int sampleY = y + offset.second;
                    if (sampleX >= 0 && sampleX < kSize && sampleY >= 0 && sampleY < kSize) ++expected;
                }
                ASSERT_EQ(GatherWindow(frame, diameter, x, y, samples), expected)
                    << "diameter " << diameter << " at (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
