// The 30 constant disc-shaped sampling windows for the diameters 3 to 32, and
// the gathering of a window's in-frame samples.
#pragma once

#include <cstdint>

#include "engine/frame/frame_view.h"
#include "engine/settings/filter_config.h"

constexpr int kDiscWindowCount = kMaxDiameter - kMinDiameter + 1;
constexpr int kDiscOffsetPairs = 8642;
constexpr int kLargestWindowCount = 793;
constexpr int kMaxReach = 15;
constexpr int kSampleBufferSize = 1024;

// Row half-widths of every window for |dy| = 0 ... reach, by diameter - 3;
// -1 past the reach. The source of every window shape below.
inline constexpr std::int8_t kDiscHalfWidths[kDiscWindowCount][kMaxReach + 1] = {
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

// All windows' offsets as dx, dy pairs, windows in ascending diameter, each
// stored row by row (dy ascending) and within a row dx ascending. `start` and
// `count` are indexed by diameter - 3; `start` is the index of the window's
// first dx in `offsets`.
struct DiscWindowTable {
    std::int32_t offsets[2 * kDiscOffsetPairs];
    std::int32_t start[kDiscWindowCount];
    std::int32_t count[kDiscWindowCount];
};

extern const DiscWindowTable discWindowTable;

// The window of one diameter: its first dx, dy pair and its number of pairs.
struct DiscWindow {
    const std::int32_t* offsets;
    std::int32_t count;
};

DiscWindow GetDiscWindow(int diameter);

// Largest |dx| and |dy| of the window: (d - 1) / 2 for odd d, (d - 2) / 2 for even d.
constexpr int DiscReach(int diameter) { return (diameter - 1) / 2; }

// Rows dy = -kMaxReach ... kMaxReach of a window, indexed by dy + kMaxReach.
constexpr int kDiscRowSlots = 2 * kMaxReach + 1;

// Half-widths of every window's rows by diameter - 3 and dy + kMaxReach; -1
// where the row lies outside the window. The same shapes as discWindowTable,
// for code that walks a window row by row.
struct HalfWidthTable {
    std::int8_t halfWidth[kDiscWindowCount][kDiscRowSlots];
};

extern const HalfWidthTable discRowHalfWidths;

// Half-width h of the window's rows at vertical distance |dy| from the centre
// (0 <= rowDistance <= DiscReach(diameter)); the row holds dx = -h ... h.
int DiscHalfWidth(int diameter, int rowDistance);

// Scratch for one pixel's samples, one buffer per channel; entry k of the
// three buffers comes from the same source pixel.
struct SampleBuffers {
    std::uint8_t red[kSampleBufferSize];
    std::uint8_t green[kSampleBufferSize];
    std::uint8_t blue[kSampleBufferSize];
};

// Stores the red, green and blue bytes of every in-frame pixel under the
// window of `diameter` (3 to 32) centred on (x, y), an in-frame pixel, in the
// window's order and without gaps. Returns the number of samples stored.
int GatherWindow(const FrameView& source, int diameter, int x, int y, SampleBuffers& samples);
