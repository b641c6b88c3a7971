#include "engine/filter/disc_windows.h"

namespace {

// Row half-widths for |dy| = 0 ... reach, per diameter; -1 past the reach.
constexpr std::int8_t kHalfWidths[kDiscWindowCount][kMaxReach + 1] = {
    {1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                 // 3
    {1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                 // 4
    {2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                  // 5
    {2, 2, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                  // 6
    {3, 3, 2, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                   // 7
    {3, 3, 3, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                   // 8
    {4, 4, 3, 2, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                    // 9
    {4, 4, 4, 3, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                    // 10
    {5, 5, 4, 4, 3, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                     // 11
    {5, 5, 5, 5, 4, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                     // 12
    {6, 6, 5, 5, 4, 3, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},                      // 13
    {6, 6, 6, 6, 5, 4, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1},                      // 14
    {7, 7, 6, 6, 5, 5, 3, 1, -1, -1, -1, -1, -1, -1, -1, -1},                       // 15
    {7, 7, 7, 7, 6, 6, 5, 3, -1, -1, -1, -1, -1, -1, -1, -1},                       // 16
    {8, 8, 7, 7, 7, 6, 5, 4, 1, -1, -1, -1, -1, -1, -1, -1},                        // 17
    {8, 8, 8, 8, 8, 7, 6, 5, 4, -1, -1, -1, -1, -1, -1, -1},                        // 18
    {9, 9, 8, 8, 8, 7, 6, 5, 4, 1, -1, -1, -1, -1, -1, -1},                         // 19
    {9, 9, 9, 9, 9, 8, 7, 6, 5, 4, -1, -1, -1, -1, -1, -1},                         // 20
    {10, 10, 10, 9, 9, 8, 8, 7, 6, 4, 2, -1, -1, -1, -1, -1},                       // 21
    {10, 10, 10, 10, 10, 9, 9, 8, 7, 6, 4, -1, -1, -1, -1, -1},                     // 22
    {11, 11, 11, 10, 10, 10, 9, 8, 7, 6, 5, 2, -1, -1, -1, -1},                     // 23
    {11, 11, 11, 11, 11, 10, 10, 9, 8, 7, 6, 4, -1, -1, -1, -1},                    // 24
    {12, 12, 12, 11, 11, 11, 10, 9, 9, 8, 6, 5, 2, -1, -1, -1},                     // 25
    {12, 12, 12, 12, 12, 12, 11, 10, 10, 9, 8, 6, 5, -1, -1, -1},                   // 26
    {13, 13, 13, 12, 12, 12, 11, 11, 10, 9, 8, 7, 5, 2, -1, -1},                    // 27
    {13, 13, 13, 13, 13, 13, 12, 12, 11, 10, 9, 8, 7, 5, -1, -1},                   // 28
    {14, 14, 14, 13, 13, 13, 12, 12, 11, 10, 10, 8, 7, 5, 2, -1},                   // 29
    {14, 14, 14, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 7, 5, -1},                   // 30
    {15, 15, 15, 14, 14, 14, 13, 13, 12, 12, 11, 10, 9, 7, 5, 2},                   // 31
    {15, 15, 15, 15, 15, 15, 14, 14, 13, 13, 12, 11, 10, 9, 7, 5},                  // 32
};

constexpr int Abs(int value) { return value < 0 ? -value : value; }

// Lays the windows out at compile time, so the table is constant data of the
// program and cannot drift from the half-widths above.
constexpr DiscWindowTable LayOutDiscWindows() {
    DiscWindowTable table{};
    int next = 0;
    for (int window = 0; window < kDiscWindowCount; ++window) {
        const int reach = DiscReach(window + kMinDiameter);
        table.start[window] = next;
        for (int dy = -reach; dy <= reach; ++dy) {
            const int halfWidth = kHalfWidths[window][Abs(dy)];
            for (int dx = -halfWidth; dx <= halfWidth; ++dx) {
                table.offsets[next++] = dx;
                table.offsets[next++] = dy;
            }
        }
        table.count[window] = (next - table.start[window]) / 2;
    }
    return table;
}

}  // namespace

constexpr DiscWindowTable kLaidOutDiscWindows = LayOutDiscWindows();
static_assert(kLaidOutDiscWindows.start[kDiscWindowCount - 1] / 2 +
                      kLaidOutDiscWindows.count[kDiscWindowCount - 1] ==
                  kDiscOffsetPairs,
              "the windows hold 8642 offset pairs in all");
static_assert(kLaidOutDiscWindows.count[kDiscWindowCount - 1] == kLargestWindowCount, "");

const DiscWindowTable discWindowTable = kLaidOutDiscWindows;

namespace {

constexpr HalfWidthTable LayOutRowHalfWidths() {
    HalfWidthTable table{};
    for (int window = 0; window < kDiscWindowCount; ++window) {
        for (int dy = -kMaxReach; dy <= kMaxReach; ++dy) {
            table.halfWidth[window][dy + kMaxReach] = kHalfWidths[window][Abs(dy)];
        }
    }
    return table;
}

}  // namespace

const HalfWidthTable discRowHalfWidths = LayOutRowHalfWidths();

DiscWindow GetDiscWindow(int diameter) {
    const int window = diameter - kMinDiameter;
    return DiscWindow{&discWindowTable.offsets[discWindowTable.start[window]],
                      discWindowTable.count[window]};
}

int DiscHalfWidth(int diameter, int rowDistance) {
    return kHalfWidths[diameter - kMinDiameter][rowDistance];
}

namespace {

void StoreSample(const FrameView& source, int x, int y, int k, SampleBuffers& samples) {
    const std::uint8_t* pixel = PixelBytes(source, x, y);
    samples.blue[k] = pixel[0];
    samples.green[k] = pixel[1];
    samples.red[k] = pixel[2];
}

}  // namespace

int GatherWindow(const FrameView& source, int diameter, int x, int y, SampleBuffers& samples) {
    const DiscWindow window = GetDiscWindow(diameter);
    const int reach = DiscReach(diameter);
    const bool inside = reach <= x && x + reach < source.width && reach <= y &&
                        y + reach < source.height;
    if (inside) {
        for (int k = 0; k < window.count; ++k) {
            StoreSample(source, x + window.offsets[2 * k], y + window.offsets[2 * k + 1], k,
                        samples);
        }
        return window.count;
    }
    int stored = 0;
    for (int k = 0; k < window.count; ++k) {
        const int sampleX = x + window.offsets[2 * k];
        const int sampleY = y + window.offsets[2 * k + 1];
        if (sampleX < 0 || sampleX >= source.width || sampleY < 0 || sampleY >= source.height) {
            continue;
        }
        StoreSample(source, sampleX, sampleY, stored++, samples);
    }
    return stored;
}
