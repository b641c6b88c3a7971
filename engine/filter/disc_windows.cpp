/*
 * Turns the half-width table into two constant lookup forms, a flat list of dx, dy pairs and a
 * per-row table, and reads a disc's pixels out of a frame with the first. Both forms are built
 * from the same half-widths, so code walking offsets and code walking rows see the same shapes.
 * Gathering takes a window's slice of the list, adds the centre to each pair and splits the pixels
 * by channel, testing each position only when the disc crosses the frame's edge.
 */
#include "engine/filter/disc_windows.h"

namespace {

constexpr int Abs(int value) { return value < 0 ? -value : value; }

// Lays the windows out at compile time, so the table is constant data of the
// program and cannot drift from kDiscHalfWidths.
constexpr DiscWindowTable LayOutDiscWindows() {
    DiscWindowTable table{};
    int next = 0;
    for (int window = 0; window < kDiscWindowCount; ++window) {
        const int reach = DiscReach(window + kMinDiameter);
        table.start[window] = next;
        for (int dy = -reach; dy <= reach; ++dy) {
            const int halfWidth = kDiscHalfWidths[window][Abs(dy)];
            for (int dx = -halfWidth; dx <= halfWidth; ++dx) {
                table.offsets[next++] = dx;
                table.offsets[next++] = dy;
            }
        }
        // `next` counts integers, two per pair, hence the halving. Diameter 3 has rows of 1, 3 and
        // 1 pairs: `next` reaches 10, the count is 5, and diameter 4 starts at index 10.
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
            // Rows past the reach get -1, so a loop from -h to h runs zero times there.
            table.halfWidth[window][dy + kMaxReach] = kDiscHalfWidths[window][Abs(dy)];
        }
    }
    return table;
}

}  // namespace

const HalfWidthTable discRowHalfWidths = LayOutRowHalfWidths();

DiscWindow GetDiscWindow(int diameter) {
    // The diameter must be 3 to 32; it is not checked here.
    const int window = diameter - kMinDiameter;
    return DiscWindow{&discWindowTable.offsets[discWindowTable.start[window]],
                      discWindowTable.count[window]};
}

int DiscHalfWidth(int diameter, int rowDistance) {
    return kDiscHalfWidths[diameter - kMinDiameter][rowDistance];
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
    // With diameter 5 (reach 2) and width 10, columns 2 to 7 pass.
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
        // `stored` advances only for kept samples, closing the gaps: diameter 3 at the corner (0,
        // 0) of a larger frame keeps 3 of 5.
        StoreSample(source, sampleX, sampleY, stored++, samples);
    }
    return stored;
}
