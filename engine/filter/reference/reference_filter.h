// The straightforward filter on 32-bit frames: every window gathered sample
// by sample, every median found by sorting. Kept as the reference the faster
// path is checked against.
#pragma once

#include <cstdint>

#include "engine/frame/frame_view.h"
#include "engine/settings/filter_config.h"

// Same contract as FilterFrame (frame_filter.h).
int FilterFrameReference(const FrameView& source, const FrameView& output,
                         const FilterConfig& config);

// Floor of the mean of samples[0 .. count - 1]; count is at least 1.
int ChannelAverage(const std::uint8_t* samples, int count);

// Sorts samples[0 .. count - 1] ascending, in place, by exchange.
void SortSamples(std::uint8_t* samples, int count);
