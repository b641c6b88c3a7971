// The working memory of the fast deep filter for one caller: fixed in size,
// whatever the frame, so a front end can keep one per thread and filter
// separate row ranges of one frame at the same time. Too large for a stack:
// callers take it from the heap.
#pragma once

#include <cstdint>

#include "engine/filter/disc_windows.h"
#include "engine/filter/chunk_routes.h"
#include "engine/filter/treatment_plan.h"

// Rows are filtered in chunks of this many pixels: long enough that the
// work of setting up a chunk counts for little.
constexpr int kDeepChunk = 512;
// A chunk's columns and the margins its discs reach into.
constexpr int kDeepSpan = kDeepChunk + 2 * kMaxReach;
// Rows are filtered in strips of this many columns, each top to bottom:
// wide enough that the frame is read in long runs (narrower strips measured
// slower).
constexpr int kDeepStrip = 2048;
constexpr int kDeepStripSpan = kDeepStrip + 2 * kMaxReach;
constexpr int kDeepRingRows = 2 * kMaxReach + 1;

// Division by a fixed divisor as a multiply and a shift, exact for every
// dividend below 2^26 (MakeDeepDivisor): a disc's sum of 16-bit samples, or
// a level difference scaled by 255.
struct DeepDivisor {
    std::uint32_t multiplier;
    std::uint32_t shift;
};

// What the deep path looks up beside the treatment plan: the debug colours
// at the frame's bit depth, the routes of each deviation, and the bands
// that hold the discs' columns.
struct DeepPlan {
    std::uint64_t debugColour[kDeepDeviations];
    // The routes of the deviations in chunks with and without the means of
    // the base made for all their pixels.
    RouteRuns routesWithBase;
    RouteRuns routesWithoutBase;
    // [diameter][|dx|]: the band (rows -t ... t) that holds the disc's column dx.
    std::int8_t bandOfColumn[kMaxDiameter + 1][kMaxReach + 1];
};

// Counting histograms of a disc's samples, one per channel, at three
// levels: the top 8 bits, the top 12 and all 16. Finding a sample of a
// given rank walks the top level from a remembered candidate (neighbouring
// discs have their medians close together), then at most 16 bins of each
// finer level. Adding or removing a sample touches one bin per level.
struct DeepHistograms {
    std::uint16_t coarse[3][256];
    std::uint16_t middle[3][4096];
    std::uint16_t fine[3][65536];
    int candidate[3];  // a top-level bin
    int below[3];      // samples in the top-level bins below the candidate
    int count;         // samples held
};

// Medians of whole discs from exchange networks (median_networks.h), found
// for a block of pixels of a row at a time, one block kept per diameter: a
// block serves every pixel it covers that asks for its diameter.
constexpr int kDeepNetworkDiameters = 17;  // indexed by diameter, up to 16
constexpr int kDeepNetworkBlock = 4;

struct DeepNetworkBlocks {
    int first[kDeepNetworkDiameters];  // frame column of the block's first pixel; < 0: none on this row
    std::uint64_t medians[kDeepNetworkDiameters][kDeepNetworkBlock];
    // Whether the networks find the current chunk's medians of each diameter.
    bool serves[kDeepNetworkDiameters];
    // Whether the chunk may have medians of each diameter: a block pairs a
    // diameter only with one its pixels may ask for.
    bool present[kDeepNetworkDiameters];
};

// A disc kept in DeepHistograms as it slides along a row.
struct DeepWindow {
    int y;         // frame row; -1 while the histograms hold nothing
    int x;         // centre column
    int diameter;
};

struct DeepScratch {
    TreatmentPlan plan;
    DeepPlan deepPlan;
    // Band t holds, for every column of the chunk's span, each channel's sum
    // over the in-frame rows dy = -t ... t around the current row; columns
    // outside the frame hold 0. Every disc of the row is a sum of band columns.
    std::uint32_t bands[kMaxReach + 1][3][kDeepSpan];
    // The current row's samples by channel, indexed as the bands (its ring
    // slot); band 0, which holds the same, is filled only when a disc needs it.
    const std::uint16_t* centre[3];
    // [t]: in-frame rows of band t; [diameter]: in-frame samples of the disc
    // on the current row while it reaches no column edge.
    int bandRows[kMaxReach + 1];
    int interiorCount[kMaxDiameter + 1];
    // The source rows around the current row, split by channel over the
    // span of the current column strip (0 outside the frame), each split
    // once for all the rows whose bands take it: row r in slot r % (2 * reach + 1).
    std::uint16_t ring[kDeepRingRows][3][kDeepStripSpan];
    int ringRow[kDeepRingRows];  // the frame row a slot holds; -1 none
    std::uint16_t zeroRow[kDeepStripSpan];  // stands in for rows outside the frame
    // Disc means of the chunk's pixels: the detection disc's, and
    // the base's, the smoothing diameter most of the chunk's means ask for.
    std::uint16_t detectionMeans[3][kDeepChunk];
    std::uint16_t baseMeans[3][kDeepChunk];
    std::uint16_t chunkMeans[3][kDeepChunk];  // of a disc many waiting pixels ask for
    std::uint32_t discSums[kDeepChunk];  // running sums of discs wider than one pass
    std::uint32_t deviation[kDeepChunk];
    std::uint8_t routes[kDeepChunk];  // of each pixel of the chunk
    std::uint16_t waiting[kDeepChunk];  // the chunk's pixels that need more work
    // One disc's pixels, and its samples split by channel.
    std::uint64_t pixels[kLargestWindowCount];
    std::uint16_t samples[3][kLargestWindowCount];
    DeepWindow window;
    DeepHistograms histograms;
    DeepNetworkBlocks networkMedians;
};
