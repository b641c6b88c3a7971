// The working memory of the fast filter for one caller: its size is fixed,
// whatever the frame, so a front end can keep one per thread (or on the
// stack) and filter separate row ranges of one frame at the same time.
#pragma once

#include <cstdint>

#include "engine/filter/disc_windows.h"
#include "engine/filter/fast_records.h"
#include "engine/filter/chunk_routes.h"
#include "engine/filter/treatment_plan.h"

// Rows are filtered in chunks of this many pixels: first the detection of
// the whole chunk, then its smoothing, with the sliding smoothing disc
// chosen to suit the diameters the chunk asks for.
constexpr int kFilterChunk = kColumnSumRun;

// Ring offset lists kept: a row's chunks ask for a dozen pairs of
// diameters where the settings' discs are large, and every row inside the
// frame takes the same lists.
constexpr int kRingListSlots = 16;

struct FilterScratch {
    TreatmentPlan plan;
    DiscRows detectionRows;
    DiscRows smoothingRows;  // the disc of the largest smoothing diameter
    DiscRows baseRows;       // the sliding smoothing disc
    ColumnSums columnSums;
    ChunkSums baseSums;  // sums of the base disc, when means need them
    HistogramWindow baseHistograms;
    std::uint8_t deviation[kFilterChunk];
    std::uint8_t routes[kFilterChunk];   // and of each pixel
    std::uint32_t detectionMeans[kFilterChunk];  // packed as output pixels
    std::uint32_t baseMeans[kFilterChunk];
    ChunkSums detectionSums;
    // A disc whose means are made for the whole chunk beside the base's,
    // its sums and its means.
    DiscRows meanRows;
    ChunkSums meanSums;
    std::uint32_t chunkMeans[kFilterChunk];
    // Medians found a block of pixels at a time, for pixel k at k +
    // kSmallMedianBlock: a block may reach that far on either side.
    std::uint32_t blockMedians[kFilterChunk + 2 * kSmallMedianBlock];
    SharedCore sharedCore;
    // A ring or a whole disc, gathered, and split by channel; padded for
    // the blocks of 16 WindowRanksWithRing reads and writes.
    std::uint32_t pixels[kLargestWindowCount + 16];
    std::uint8_t samples[3][kLargestWindowCount + 16];
    std::uint16_t counts[256 + 16];
    RouteRuns routeRuns;  // the current chunk's routes of the deviations
    int routedBase;       // the base they were made for
    RingList rings[kRingListSlots];
    int nextRing;  // the slot a new list takes, the oldest
    // [outer][inner]: the slot of the pair's list, or -1.
    std::int8_t ringSlot[kMaxDiameter + 1][kMaxDiameter + 1];
};
