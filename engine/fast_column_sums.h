// Disc sums for a run of consecutive pixels of one row, from column sums.
// The rows of a disc that share a half-width form a group; within a group
// the disc covers the same columns on every row, so the group's part of a
// disc sum is a difference of two prefix sums over the group's column sums.
// Every source sample is read once per run instead of twice per pixel, and
// the column sums run over contiguous memory, which compilers vectorise.
#pragma once

#include <cstdint>

#include "engine/fast_windows.h"

// The longest run ColumnSumDiscs takes.
constexpr int kColumnSumRun = 256;

// Working memory: column sums and prefix sums over a run and its margins.
struct ColumnSums {
    std::uint32_t redBlue[kColumnSumRun + 2 * kMaxReach];  // red in bits 16-31, blue in 0-15
    std::uint32_t green[kColumnSumRun + 2 * kMaxReach];    // green times 256
    std::uint64_t prefix[kColumnSumRun + 2 * kMaxReach + 1];  // packed as PackChannels
};

// Writes to sums[k] the packed channel sums of the in-frame samples of
// `disc` centred on column first + k, for k = 0 ... pixels - 1
// (pixels <= kColumnSumRun).
void ColumnSumDiscs(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    std::uint64_t* sums);
