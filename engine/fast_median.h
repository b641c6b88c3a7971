// Finding the sample at a given sorted position (the median the filter
// takes) without sorting: from a sliding window's counting histogram, from
// that histogram with a ring of samples set aside, or from gathered samples.
#pragma once

#include <cstdint>

#include "engine/fast_windows.h"

// The value at sorted position `rank` of channel `channel` of the window.
// Moves the window's median candidate there.
int WindowRank(HistogramWindow& window, int channel, int rank);

// The same for the window's samples without the `excludedCount` values of
// `excluded`, all of which are samples of the window (a ring between the
// window's disc and a smaller one). The window itself is not changed, except
// that its candidate moves to the result.
int WindowRankExcluding(HistogramWindow& window, int channel, int rank, const std::uint8_t* excluded,
                        int excludedCount);

// The value at sorted position `rank` of samples[0 .. count - 1]; may reorder
// them. `counts` is 256 zeroed counters, left zeroed again.
int SelectRank(std::uint8_t* samples, int count, int rank, std::uint16_t* counts);
