// The filter on frames of 9- to 16-bit samples, at full precision.
//
// What it gives, for bit depth b and largest sample M = 2^b - 1, with the
// settings clamped into the engine ranges as on 8-bit frames:
// - Means are floors of the sums of the in-frame samples of the disc over
//   their count, on the deep samples, as on 8-bit frames.
// - Each channel's distance from the detection mean to the centre is taken in
//   8-bit levels: floor(255 * (mean - centre) / M), rounded down as a signed
//   number, the way the 8-bit mean itself is rounded down. The deviation is
//   the largest magnitude of the three (at most 256 counts: larger ones,
//   from samples above M, count as 256). Dynamic range, median threshold and
//   the adaptive diameter table work on that deviation exactly as on 8-bit
//   frames; diameters are unchanged.
// - The median is the sample at sorted position count / 2. Median amount 255
//   takes it, 0 keeps the centre, and any other amount moves the centre
//   toward it by trunc((median - centre) * f) deep steps, f the amount's
//   factor of the 8-bit blend table.
// - Debug mode draws the 8-bit colours with each level v written as
//   (v * M + 127) / 255; bypass and kept pixels copy blue, green and red.
// - The unused fourth sample is never read and written as 0.
// For a 16-bit frame of 8-bit values times 257 this means: every decision
// (kept, mean, median, adaptive diameter) is that of the 8-bit frame; a
// median taken whole is exactly the 8-bit median times 257; a mean lies
// 0 ... 256 above 257 times the 8-bit mean; a blended median lies 0 ... 256
// from 257 times the 8-bit result, on the median's side (the blend works on
// the deep difference, which the 8-bit table rounds at 8 bits, so the two
// agree exactly only for amounts 0 and 255); debug colours are exact.
#pragma once

#include "engine/frame/deep_frame_view.h"
#include "engine/settings/filter_config.h"

struct DeepScratch;

// Filters every pixel of `output` from `source` (separate buffers) as the
// header comment describes. Needs the shared work tables; with none built, or
// with bypass on, it copies the source. Returns 0; returns 1 and writes
// nothing when the views disagree in size or bit depth, the bit depth lies
// outside 9 ... 16, or no memory is left for the working memory (one
// DeepScratch, taken from the heap).
int FilterDeepFrame(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config);

// Filters rows firstRow to endRow - 1 of `output` (clipped to the frame)
// exactly as FilterDeepFrame does, using only `scratch` as working memory:
// any split of a frame into row ranges, filtered on separate threads each
// with its own scratch, gives the same frame. Returns 0, or 1 as
// FilterDeepFrame for views that do not fit.
int FilterDeepFrameRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                        int firstRow, int endRow, DeepScratch& scratch);
