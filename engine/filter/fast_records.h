// The records the fast filter keeps in its scratch memory: a disc laid over
// the source rows, a ring offset list, sliding histograms and column sums.
// Plain data only; the code that works on them is compiled once per
// instruction set (kernel_namespace.h) and declared in the fast_* headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filter/disc_windows.h"

// The disc of one diameter centred on frame row y: its rows that lie inside
// the frame, with the source address and half-width of each.
struct DiscRows {
    std::ptrdiff_t pitch;  // of the source frame
    int diameter;
    int reach;          // largest |dx|: the half-width of the centre row
    int interiorCount;  // samples of the in-frame rows while no column is clipped
    int rowCount;
    int slot[kDiscRowSlots];  // dy + kMaxReach
    int halfWidth[kDiscRowSlots];
    const std::uint8_t* row[kDiscRowSlots];
    // For one step right to centre column x inside the frame: the sample
    // entering row i lies at frame + enter[i] + 4 x, the one leaving at
    // frame + leave[i] + 4 x (byte offsets from the frame's first pixel).
    const std::uint8_t* frame;
    std::ptrdiff_t enter[kDiscRowSlots];
    std::ptrdiff_t leave[kDiscRowSlots];
};

// The ring between two discs as byte offsets from the centre pixel, for
// centres whose disc reaches no frame column edge: a ring is gathered over
// and over along a row, and a flat list of offsets reads it without any
// edge tests.
constexpr int kRingListSize = 256;

struct RingList {
    // The in-frame rows the list was made for, as the first and last slot
    // (dy + kMaxReach) of the disc's rows, and its outer and inner diameter;
    // firstSlot < 0: none. Every row whose disc has the same rows in the
    // frame (all rows but those near the top and bottom) shares the list.
    int firstSlot;
    int lastSlot;
    int outer;
    int inner;
    int count;  // kRingListSize + 1 when the ring is too large for the list
    std::ptrdiff_t offsets[kRingListSize];
};

// Counting histograms of a disc's blue, green and red samples. For each
// channel the window remembers a median candidate and how many samples lie
// below it, kept up to date as samples come and go, so finding the median
// again after a move only looks at the counts next to the old median.
struct HistogramWindow {
    int centre;  // < 0 before the first gather of a row
    int candidate[3];
    int below[3];
    std::int32_t histogram[3][256];
};

// The longest run of pixels whose disc sums are made from column sums at once.
constexpr int kColumnSumRun = 256;

// Discs of reach up to this (diameters up to 18, at most 249 samples, whose
// sums fit 16-bit fields) share the column sums of row bands (RowBands).
constexpr int kBandReach = 8;
constexpr int kBandSpan = kColumnSumRun + 2 * kBandReach;
constexpr int kBandCount = kBandReach + 1;
constexpr int kBandGreen = kBandCount * kBandSpan;

// The column sums of the nested row bands around one frame row, over a run
// of columns and a margin of kBandReach on each side: band t holds, for
// every column, the samples of the in-frame rows dy = -t ... t (red and blue
// in 16-bit fields, green times 256, as ColumnSums). Every disc of reach up
// to kBandReach centred on that row is a sum of band columns, since the rows
// at least |dx| wide always form a band; the detection disc and the base
// disc of a run share them.
struct RowBands {
    int count;  // bands 0 ... count - 1 made for the current run
    // Band t's red-blue sums start at t * kBandSpan, its green sums
    // kBandGreen further on: one address reaches both.
    std::uint32_t columns[2 * kBandGreen];
    std::uint32_t zeros[kBandSpan];  // stands for rows outside the frame
};

// Working memory: column sums and prefix sums over a run and its margins.
struct ColumnSums {
    std::uint32_t redBlue[kColumnSumRun + 2 * kMaxReach];  // red in bits 16-31, blue in 0-15
    std::uint32_t green[kColumnSumRun + 2 * kMaxReach];    // green times 256
    std::uint64_t prefix[kColumnSumRun + 2 * kMaxReach + 1];  // wide discs, packed as PackChannels
    std::uint32_t discRedBlue[kColumnSumRun];
    std::uint32_t discGreen[kColumnSumRun];
    std::uint64_t discSums[kColumnSumRun];
    RowBands bands;
};

// Channel sums of the discs of a run, one array per channel.
struct ChunkSums {
    std::uint32_t blue[kColumnSumRun];
    std::uint32_t green[kColumnSumRun];
    std::uint32_t red[kColumnSumRun];
};

// The most pixels whose small-disc or network medians are found at once,
// on any instruction set (fast_median.h, network_median.h).
constexpr int kSmallMedianBlock = 8;

// Rows sharing one histogram (shared_core_median.h): the discs of
// kCoreRows vertically adjacent pixels, of diameters between a low and a
// high one, share a core (on each row the narrowest of their widths); one
// histogram of the core slides along the rows for all of them, and each
// pixel's fringe, the rest of its own disc, is counted by vector compares.
constexpr int kCoreRows = 4;
// Fringe samples are counted in byte lanes, and a count must stay below 255.
constexpr int kCoreFringeSize = 254;
// Core columns whose windows are kept at once, and the widest window: a
// column whose median range spans more values leaves its pixels to the
// sliding histograms.
constexpr int kCoreColumns = 32;
constexpr int kCoreWindow = 64;

// Per channel, the core samples below base + i for i = 0 ... spread + 1,
// base being the least value any of the group's medians can take there.
struct CoreWindow {
    std::int32_t below[3][kCoreWindow + 2];
};

struct SharedCore {
    bool usable;  // false: the settings or the instruction set leave it out
    int lowDiameter;
    int highDiameter;
    int reach;  // of the high diameter's disc
    int coreRowCount;
    int coreDy[kDiscRowSlots];  // from the group's first row
    int coreHalfWidth[kDiscRowSlots];
    int coreCount;
    int lowRank;   // the core ranks every median of the group lies between
    int highRank;
    std::int32_t rankPlusOne[kMaxDiameter + 1];  // 1 + the median's rank, by diameter
    // Fringe of each row of the group as byte offsets from the pixel on the
    // group's first row and the same column, ordered by the least diameter
    // whose disc holds them: fringeFirst[j][d - lowDiameter] is the first
    // one of diameter d, fringeFirst[j][highDiameter - lowDiameter + 1] the end.
    int fringeFirst[kCoreRows][kMaxDiameter + 2];
    std::ptrdiff_t fringe[kCoreRows][kCoreFringeSize];

    // One run of columns of the group's rows: the diameters asked for (0:
    // none, the pixel takes another route), and the medians found, packed as
    // pixels, where served[j][k] is 1.
    std::uint8_t laneDiameter[kCoreRows][kColumnSumRun];
    std::uint8_t served[kCoreRows][kColumnSumRun];
    std::uint32_t medians[kCoreRows][kColumnSumRun];
    // The rows' detection, made for all of them before any is smoothed.
    std::uint8_t deviation[kCoreRows][kColumnSumRun];
    std::uint32_t detectionMeans[kCoreRows][kColumnSumRun];

    // Working memory of the core's slide.
    std::int32_t histogram[3][256];
    CoreWindow windows[kCoreColumns];
    std::uint8_t base[4 * kCoreColumns + 32];    // per column, bytes 0 ... 2: each channel's base
    std::uint8_t spread[4 * kCoreColumns + 32];  // the window's spread, 255 where wider
};
