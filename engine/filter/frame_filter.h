// The per-pixel adaptive average/median filter.
#pragma once

#include <cstdint>

#include "engine/filter/disc_windows.h"
#include "engine/filter/fast_scratch.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/work_tables.h"

// Filters every pixel of `output` from `source` (same width and height,
// separate buffers) with the settings in `config`, which is clamped into the
// engine's ranges first and never changed. Needs the shared work tables; with
// none built it passes the source through. Its working memory, one
// FilterScratch (about 110 KB), lives on the stack. Returns 0.
int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config);

// Filters rows firstRow to endRow - 1 of `output` (clipped to the frame)
// exactly as FilterFrame does, using only `scratch` as working memory. Rows
// never depend on one another's output, so callers may split a frame into
// row ranges and filter them on separate threads, each with its own scratch,
// and get the same frame as one FilterFrame call. Returns 0.
int FilterFrameRows(const FrameView& source, const FrameView& output, const FilterConfig& config,
                    int firstRow, int endRow, FilterScratch& scratch);

// The straightforward filter: every window gathered sample by sample, every
// median found by sorting. Kept as the reference the faster path is checked
// against. Same contract as FilterFrame.
int FilterFrameReference(const FrameView& source, const FrameView& output,
                         const FilterConfig& config);

// A copy of `config` with the diameters in 3 to 32, the dynamic range in
// 1 to 255 and the median amount in 0 to 255 (the engine ranges of
// settingTable); the threshold and the switches are only compared.
FilterConfig ClampToEngineRanges(const FilterConfig& config);

// Floor of the mean of samples[0 .. count - 1]; count is at least 1.
int ChannelAverage(const std::uint8_t* samples, int count);

// Sorts samples[0 .. count - 1] ascending, in place, by exchange.
void SortSamples(std::uint8_t* samples, int count);

// The debug-mode brightness of a pixel smoothed with diameter `adaptive`.
int DebugIntensity(int adaptive, int smoothingDiameter);
