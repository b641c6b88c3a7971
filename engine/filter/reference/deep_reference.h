// The straightforward deep filter: every window gathered, every median found
// by sorting. Kept as the reference the faster path is checked against.
#pragma once

#include "engine/frame/deep_frame_view.h"
#include "engine/settings/filter_config.h"

// Same contract as FilterDeepFrame (deep_frame.h), without working memory.
int FilterDeepFrameReference(const DeepFrameView& source, const DeepFrameView& output,
                             const FilterConfig& config);

// Rows firstRow to endRow - 1 (inside the frame) of FilterDeepFrameReference,
// with `config` as the caller gave it; the views fit. The fast deep rows copy
// through it where there is nothing to decide.
void FilterDeepReferenceRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                             int firstRow, int endRow);
