// How the filter treats a pixel of each deviation under the current
// settings, one plan for the 8-bit and the deep path alike: made once per
// call from the clamped settings and the work tables, then looked up per
// pixel by both paths' rows.
#pragma once

#include <cstdint>

#include "engine/filter/disc_windows.h"
#include "engine/filter/pixel_treatment.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/filter_config.h"

// 8-bit frames have deviations 0 ... 255; deep frames also 256, which
// stands for any distance further than every dynamic range.
constexpr int kEightBitDeviations = 256;
constexpr int kDeepDeviations = 257;

// Treatment and smoothing diameter in one number: 0 keep, else
// 2 * diameter + 1 for the mean, 2 * diameter for the median.
constexpr int kPixelKinds = 2 * kMaxDiameter + 2;

struct TreatmentPlan {
    int deviations;  // planned: 0 ... deviations - 1
    PixelTreatment treatment[kDeepDeviations];
    // The smoothing diameter of a pixel within the dynamic range whose
    // adaptive disc is at least 3 wide, whatever its treatment (the debug
    // mode draws it); else 0.
    std::uint8_t diameter[kDeepDeviations];
    std::uint8_t medianDiameter[kDeepDeviations];  // the diameter of a median, else 0
    std::uint8_t kind[kDeepDeviations];            // treatment and diameter as above
    // What the debug mode draws, as an 8-bit pixel: red and green for a
    // mean, red and blue where the median threshold is passed, as bright as
    // the smoothing is wide; black where nothing is smoothed.
    std::uint32_t debugColour[kDeepDeviations];
    // Deviations of one kind lie in runs: run i holds the deviations from
    // runFirst[i] to runFirst[i + 1] - 1 (runFirst[runCount] is `deviations`).
    int runCount;
    std::uint16_t runFirst[kDeepDeviations + 1];
    std::uint8_t runKind[kDeepDeviations];
};

// The plan of deviations 0 ... deviations - 1 (kEightBitDeviations or
// kDeepDeviations) for settings clamped into the engine ranges.
void MakeTreatmentPlan(const FilterConfig& clamped, const WorkTables& tables, int deviations, TreatmentPlan& plan);

// Medians of discs of up to this many samples are found on the gathered
// samples: a sliding histogram costs more than it saves.
constexpr int kDirectMedianCount = 21;

// What the rows of either path take from the settings beside the plan.
struct RowSettings {
    int detectionDiameter;
    int smoothingDiameter;
    bool debug;
    bool exactMedian;       // median amount 255: no blend
    bool slidesHistograms;  // some median disc is large enough for a sliding histogram
};

RowSettings MakeRowSettings(const FilterConfig& clamped);
