// The working memory of the fast deep filter for one caller: fixed in size,
// whatever the frame, so a front end can keep one per thread and filter
// separate row ranges of one frame at the same time. Too large for a stack:
// callers take it from the heap.
#pragma once

#include <cstdint>

#include "engine/disc_windows.h"

// Rows are filtered in chunks of this many pixels.
constexpr int kDeepChunk = 256;
// A chunk's columns and the margins its discs reach into.
constexpr int kDeepSpan = kDeepChunk + 2 * kMaxReach;
constexpr int kDeepRingRows = 2 * kMaxReach + 1;
// Deviations 0 ... 256 (256: further than any dynamic range).
constexpr int kDeepDeviations = 257;

// Division by a fixed divisor as a multiply and a shift, exact for every
// dividend below 2^26 (MakeDeepDivisor): a disc's sum of 16-bit samples, or
// a level difference scaled by 255.
struct DeepDivisor {
    std::uint32_t multiplier;
    std::uint32_t shift;
};

// How the filter treats a pixel of each deviation under the current settings.
struct DeepPlan {
    std::uint8_t kind[kDeepDeviations];      // 0 keep, 1 mean, 2 median
    std::uint8_t diameter[kDeepDeviations];  // the smoothing diameter for mean and median
    std::uint64_t debugColour[kDeepDeviations];
    // How the chunks make each deviation's output, with and without the
    // sums of the base disc.
    std::uint8_t routeWithBase[kDeepDeviations];
    std::uint8_t routeWithoutBase[kDeepDeviations];
    // [diameter][|dx|]: the band (rows -t ... t) that holds the disc's column dx.
    std::int8_t bandOfColumn[kMaxDiameter + 1][kMaxReach + 1];
};

struct DeepScratch {
    DeepPlan plan;
    // Band t holds, for every column of the chunk's span, each channel's sum
    // over the in-frame rows dy = -t ... t around the current row; columns
    // outside the frame hold 0. Every disc of the row is a sum of band columns.
    std::uint32_t bands[kMaxReach + 1][3][kDeepSpan];
    // [t]: in-frame rows of band t; [diameter]: in-frame samples of the disc
    // on the current row while it reaches no column edge.
    int bandRows[kMaxReach + 1];
    int interiorCount[kMaxDiameter + 1];
    // The source rows around the current row, split by channel over the
    // span of the current column strip (0 outside the frame), each split
    // once for all the rows whose bands take it: row r in slot r % kDeepRingRows.
    std::uint16_t ring[kDeepRingRows][3][kDeepSpan];
    int ringRow[kDeepRingRows];  // the frame row a slot holds; -1 none
    // Disc sums and means of the chunk's pixels: the detection disc's, and
    // the base's, the smoothing diameter most of the chunk's means ask for.
    std::uint32_t detectionSums[3][kDeepChunk];
    std::uint32_t detectionMeans[3][kDeepChunk];
    std::uint32_t baseSums[3][kDeepChunk];
    std::uint32_t baseMeans[3][kDeepChunk];
    std::uint32_t deviation[kDeepChunk];
    // One disc's samples, split by channel, with room for a block of 16 more.
    std::uint16_t samples[3][kLargestWindowCount + 16];
};
