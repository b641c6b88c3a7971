// Disc windows that slide along one row of the source frame, keeping what the
// filter needs of their in-frame samples up to date as their centre moves
// right: the channel sums (for means) or per-channel counting histograms
// (for medians). Moving a window costs the samples that leave and enter it,
// so a window that follows a row pixel by pixel pays two samples per disc row
// instead of the whole disc.
#pragma once

#include <cstdint>

#include "engine/disc_windows.h"
#include "engine/filter_config.h"

// Row -R ... R of a disc around the current frame row, indexed by dy + kMaxReach.
constexpr int kDiscRowSlots = 2 * kMaxReach + 1;

// The source rows around the frame row being filtered: `rows[dy + kMaxReach]`
// is the first byte of row y + dy, valid for `firstDy` <= dy <= `lastDy`.
struct RowNeighbourhood {
    const std::uint8_t* rows[kDiscRowSlots];
    int firstDy;
    int lastDy;
    int width;
};

// Fills `neighbourhood` for frame row `y` of `source`.
void GatherRowNeighbourhood(const FrameView& source, int y, RowNeighbourhood& neighbourhood);

// What every sliding window knows of its disc on the current row.
struct DiscRows {
    std::int8_t halfWidths[kDiscRowSlots];  // by dy + kMaxReach; -1 outside the disc
    int firstDy;                            // the disc's rows that lie inside the frame
    int lastDy;
    int reach;
    int windowCount;  // samples of the whole disc, in the frame or not
};

// Makes the disc of `diameter` ready for the current row of `neighbourhood`.
void PrepareDiscRows(int diameter, const RowNeighbourhood& neighbourhood, DiscRows& disc);

// Channel sums of the in-frame samples under a disc, packed into one 64-bit
// word with 21 bits per channel (a disc's sum stays below 2^18): blue in bits
// 0-20, green in 21-41, red in 42-62.
struct SumWindow {
    DiscRows disc;
    int centre;  // column the sums belong to; < 0 while nothing is gathered
    int count;   // in-frame samples
    std::uint64_t packedSums;
};

constexpr int kSumChannelBits = 21;
constexpr std::uint64_t kSumChannelMask = (std::uint64_t{1} << kSumChannelBits) - 1;

// Starts a row: forgets the samples and takes the disc of `diameter`.
void ResetSumWindow(SumWindow& window, int diameter, const RowNeighbourhood& neighbourhood);

// Brings the sums to centre column `x`, at or right of the current centre.
void MoveSumWindow(SumWindow& window, const RowNeighbourhood& neighbourhood, int x);

// Counting histograms of the blue, green and red samples under a disc, with
// for each channel a remembered median candidate and the number of samples
// below it, so that finding the median again after a short move only walks
// from the old median to the new one.
struct MedianWindow {
    DiscRows disc;
    int centre;  // < 0 while nothing is gathered
    int count;
    int candidate[3];  // blue, green, red
    int below[3];      // samples smaller than the candidate, per channel
    std::uint16_t histogram[3][256];
};

// Sets the median candidates to mid-range; needed once before the first row.
void StartMedianWindow(MedianWindow& window);

// Starts a row: forgets the samples (the candidates stay) and takes the disc of `diameter`.
void ResetMedianWindow(MedianWindow& window, int diameter, const RowNeighbourhood& neighbourhood);

// Brings the histograms to centre column `x`, at or right of the current
// centre, sliding or gathering afresh, whichever touches fewer samples.
void MoveMedianWindow(MedianWindow& window, const RowNeighbourhood& neighbourhood, int x);

// The sample at sorted position count / 2 of channel `channel` (0 blue,
// 1 green, 2 red): the median the filter takes.
int FindMedian(MedianWindow& window, int channel);
