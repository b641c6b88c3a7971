// Disc sums for a run of consecutive pixels of one row, from column sums.
// The rows of a disc that share a half-width form a group; within a group
// the disc covers the same columns on every row. Small discs add up the
// column sums of the rows at least |dx| wide for every dx; large ones take
// a difference of two prefix sums over each group's column sums. Every
// source sample is read once per run instead of twice per pixel, and the
// sums run over contiguous memory, which compilers vectorise.
#pragma once

#include <cstdint>

#include "engine/filter/kernels/fast_windows.h"

namespace PELK_KERNEL_NAMESPACE {

// Discs of up to this many samples keep red and blue in two 16-bit fields
// of one 32-bit word all the way (255 * 257 < 2^16): half the work of wider sums.
constexpr int kNarrowSumCount = 257;

// Readies the working memory; needed once per call of the row filter.
void StartColumnSums(ColumnSums& work);

// Forgets the row bands of the last run: a new run of pixels, or a new row,
// starts them afresh.
void ForgetRowBands(ColumnSums& work);

// Writes to sums.*[k] the channel sums of the in-frame samples of `disc`
// centred on column first + k, for k = 0 ... pixels - 1 (pixels <= kColumnSumRun).
// Discs of reach up to kBandReach take them from the run's row bands, made
// as far as the disc needs on first use; every disc of one run must give the
// same first, pixels and width, and lie on the same frame row.
void ColumnSumDiscs(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    ChunkSums& sums);

}  // namespace PELK_KERNEL_NAMESPACE
