// The per-pixel adaptive average/median filter.
#pragma once

#include "engine/filter/fast_scratch.h"
#include "engine/frame/frame_view.h"
#include "engine/settings/filter_config.h"

// Filters every pixel of `output` from `source` (same width and height,
// separate buffers) with the settings in `config`, which is clamped into the
// engine's ranges first and never changed. Needs the shared work tables; with
// none built it passes the source through. Its working memory, one
// FilterScratch (about 140 KB), lives on the stack. Returns 0.
int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config);

// Filters rows firstRow to endRow - 1 of `output` (clipped to the frame)
// exactly as FilterFrame does, using only `scratch` as working memory. Rows
// never depend on one another's output, so callers may split a frame into
// row ranges and filter them on separate threads, each with its own scratch,
// and get the same frame as one FilterFrame call. Returns 0.
int FilterFrameRows(const FrameView& source, const FrameView& output, const FilterConfig& config,
                    int firstRow, int endRow, FilterScratch& scratch);
