// Disc windows laid over the source rows around one frame row: visiting a
// disc's in-frame samples, the samples it gains and loses in a move, and the
// ring between two discs; channel sums packed into one 64-bit word; and a
// disc's per-channel counting histograms, which follow a row pixel by pixel
// touching only the samples that leave and enter, two per disc row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/filter/disc_windows.h"
#include "engine/filter/fast_records.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/kernels/kernel_namespace.h"

namespace PELK_KERNEL_NAMESPACE {

void PrepareDiscRows(const FrameView& source, int y, int diameter, DiscRows& disc);

// True when no row of the disc centred on column x reaches past a frame edge.
inline bool ColumnsInside(const DiscRows& disc, int x, int width) {
    return x >= disc.reach && x + disc.reach < width;
}

// In-frame samples of the disc centred on column x where it reaches past a
// column edge of the frame.
int CountClippedInFrame(const DiscRows& disc, int x, int width);

// In-frame samples of the disc centred on column x.
inline int CountInFrame(const DiscRows& disc, int x, int width) {
    return ColumnsInside(disc, x, width) ? disc.interiorCount : CountClippedInFrame(disc, x, width);
}

inline std::uint32_t LoadPixel(const std::uint8_t* row, int x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
    return pixel;
}

// Channel sums packed into one word, 21 bits per channel (a disc's sum stays
// below 2^18): blue in bits 0-20, green in 21-41, red in 42-62. Adding and
// subtracting packed words in any order is exact as long as every channel of
// the final sum is a true sum of samples.
constexpr int kSumChannelBits = 21;
constexpr std::uint64_t kSumChannelMask = (std::uint64_t{1} << kSumChannelBits) - 1;

inline std::uint64_t PackChannels(std::uint32_t pixel) {
    return (pixel & 0xffu) | static_cast<std::uint64_t>(pixel & 0xff00u) << (kSumChannelBits - 8) |
           static_cast<std::uint64_t>(pixel & 0xff0000u) << (2 * kSumChannelBits - 16);
}

// Channel 0 blue, 1 green, 2 red.
inline int SumOfChannel(std::uint64_t sums, int channel) {
    return static_cast<int>(sums >> (kSumChannelBits * channel) & kSumChannelMask);
}

inline int ChannelOf(std::uint32_t pixel, int channel) {
    return static_cast<int>(pixel >> (8 * channel) & 0xffu);
}

// Calls enter(pixel) for every in-frame sample that the disc gains and
// leave(pixel) for every one it loses when its centre moves from column
// `from` to column `to` (from < to) along the same frame row.
template <typename Enter, typename Leave>
void VisitMove(const DiscRows& disc, int from, int to, int width, Enter&& enter, Leave&& leave) {
    if (to == from + 1 && from >= disc.reach && to + disc.reach < width) {
        for (int i = 0; i < disc.rowCount; ++i) {
            enter(LoadPixel(disc.row[i], to + disc.halfWidth[i]));
            leave(LoadPixel(disc.row[i], from - disc.halfWidth[i]));
        }
        return;
    }
    for (int i = 0; i < disc.rowCount; ++i) {
        const int h = disc.halfWidth[i];
        const int leaveFirst = std::max(from - h, 0);
        const int leaveLast = std::min({from + h, to - h - 1, width - 1});
        const int enterFirst = std::max({to - h, from + h + 1, 0});
        const int enterLast = std::min(to + h, width - 1);
        for (int column = enterFirst; column <= enterLast; ++column) enter(LoadPixel(disc.row[i], column));
        for (int column = leaveFirst; column <= leaveLast; ++column) leave(LoadPixel(disc.row[i], column));
    }
}

// Calls visit(pixel) for every in-frame sample of the disc centred on column x.
template <typename Visit>
void VisitDisc(const DiscRows& disc, int x, int width, Visit&& visit) {
    for (int i = 0; i < disc.rowCount; ++i) {
        const int h = disc.halfWidth[i];
        const int first = std::max(x - h, 0);
        const int last = std::min(x + h, width - 1);
        for (int column = first; column <= last; ++column) visit(LoadPixel(disc.row[i], column));
    }
}

// Calls visit(pixel) for every in-frame sample of the smaller disc of
// `innerHalfWidths` (one HalfWidthTable row) centred on column x; `outer` is
// a disc on the same frame row that holds it.
template <typename Visit>
void VisitInnerDisc(const DiscRows& outer, const std::int8_t* innerHalfWidths, int x, int width,
                    Visit&& visit) {
    for (int i = 0; i < outer.rowCount; ++i) {
        const int h = innerHalfWidths[outer.slot[i]];
        if (h < 0) continue;
        const int first = std::max(x - h, 0);
        const int last = std::min(x + h, width - 1);
        for (int column = first; column <= last; ++column) visit(LoadPixel(outer.row[i], column));
    }
}

// Calls visit(pixel) for every in-frame sample centred on column x that lies
// in the disc of `outerHalfWidths` but not in the smaller disc of
// `innerHalfWidths` (HalfWidthTable rows), that is for the ring between the
// two. `rows` is a disc on the same frame row that holds both.
template <typename Visit>
void VisitRing(const DiscRows& rows, const std::int8_t* outerHalfWidths,
               const std::int8_t* innerHalfWidths, int x, int width, Visit&& visit) {
    for (int i = 0; i < rows.rowCount; ++i) {
        const int h = outerHalfWidths[rows.slot[i]];
        const int inner = innerHalfWidths[rows.slot[i]];
        if (inner == h) continue;  // also rows outside both discs
        const std::uint8_t* row = rows.row[i];
        if (inner < 0) {
            const int first = std::max(x - h, 0);
            const int last = std::min(x + h, width - 1);
            for (int column = first; column <= last; ++column) visit(LoadPixel(row, column));
            continue;
        }
        const int leftFirst = std::max(x - h, 0);
        const int leftLast = std::min(x - inner - 1, width - 1);
        for (int column = leftFirst; column <= leftLast; ++column) visit(LoadPixel(row, column));
        const int rightFirst = std::max(x + inner + 1, 0);
        const int rightLast = std::min(x + h, width - 1);
        for (int column = rightFirst; column <= rightLast; ++column) visit(LoadPixel(row, column));
    }
}

// Lists the ring of VisitRing as byte offsets from the centre pixel (RingList).
void ListRing(const DiscRows& rows, const std::int8_t* outerHalfWidths,
              const std::int8_t* innerHalfWidths, RingList& list);

// Sets the candidates to mid-range and forgets the samples; needed once.
void StartHistogramWindow(HistogramWindow& window);

// Brings the window to column x, at or right of its centre or on a new row
// (centre < 0), sliding or gathering afresh, whichever touches fewer samples.
void MoveHistogramWindow(HistogramWindow& window, const DiscRows& disc, int x, int width);

}  // namespace PELK_KERNEL_NAMESPACE
