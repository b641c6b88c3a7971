// The straightforward deep filter's rows, for the deep paths' own use.
#pragma once

#include "engine/filter/deep_frame.h"

// Rows firstRow to endRow - 1 (inside the frame) of FilterDeepFrameReference,
// with `config` as the caller gave it; the views fit.
void FilterDeepReferenceRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                             int firstRow, int endRow);
