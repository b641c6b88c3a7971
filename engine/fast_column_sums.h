// Disc sums for a run of consecutive pixels of one row, from column sums.
// The rows of a disc that share a half-width form a group; within a group
// the disc covers the same columns on every row. Small discs add up the
// column sums of the rows at least |dx| wide for every dx; large ones take
// a difference of two prefix sums over each group's column sums. Every
// source sample is read once per run instead of twice per pixel, and the
// sums run over contiguous memory, which compilers vectorise.
#pragma once

#include <cstdint>

#include "engine/fast_windows.h"

// The longest run ColumnSumDiscs takes.
constexpr int kColumnSumRun = 256;

// Discs of up to this many samples keep red and blue in two 16-bit fields
// of one 32-bit word all the way (255 * 257 < 2^16): half the work of wider sums.
constexpr int kNarrowSumCount = 257;

// Working memory: column sums and prefix sums over a run and its margins.
struct ColumnSums {
    std::uint32_t redBlue[kColumnSumRun + 2 * kMaxReach];  // red in bits 16-31, blue in 0-15
    std::uint32_t green[kColumnSumRun + 2 * kMaxReach];    // green times 256
    std::uint64_t prefix[kColumnSumRun + 2 * kMaxReach + 1];  // wide discs, packed as PackChannels
    std::uint32_t discRedBlue[kColumnSumRun];
    std::uint32_t discGreen[kColumnSumRun];
    std::uint64_t discSums[kColumnSumRun];
};

// Channel sums of the discs of a run, one array per channel.
struct ChunkSums {
    std::uint32_t blue[kColumnSumRun];
    std::uint32_t green[kColumnSumRun];
    std::uint32_t red[kColumnSumRun];
};

// Writes to sums.*[k] the channel sums of the in-frame samples of `disc`
// centred on column first + k, for k = 0 ... pixels - 1 (pixels <= kColumnSumRun).
void ColumnSumDiscs(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    ChunkSums& sums);
