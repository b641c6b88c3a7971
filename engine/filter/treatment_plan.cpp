/*
 * Works out ahead of the pixels what becomes of each deviation: kept, averaged or moved toward a
 * median, and over how wide a disc. One pass fills the per-deviation arrays from the adaptive
 * diameter table, and a second folds neighbours of equal kind into runs. The tables must be
 * complete by then, since they are read without a check.
 */
#include "engine/filter/treatment_plan.h"

#include "engine/filter/debug_intensity.h"
#include "engine/frame/frame_view.h"

void MakeTreatmentPlan(const FilterConfig& clamped, const WorkTables& tables, int deviations, TreatmentPlan& plan) {
    const std::uint8_t* const* adaptive = tables.adaptiveDiameterTable[clamped.smoothingDiameter - 3];
    plan.deviations = deviations;
    for (int deviation = 0; deviation < deviations; ++deviation) {
        plan.treatment[deviation] = PixelTreatment::keep;
        plan.diameter[deviation] = 0;
        plan.medianDiameter[deviation] = 0;
        plan.kind[deviation] = 0;
        plan.debugColour[deviation] = 0;
        // Deviation 256 leaves here before the table, which has rows for 0 to 255 only, is
        // indexed; the clamped dynamic range is at most 255.
        if (deviation > clamped.dynamicRange) continue;
        const int diameter = adaptive[deviation][clamped.dynamicRange - 1];
        if (diameter < 3) continue;
        plan.diameter[deviation] = static_cast<std::uint8_t>(diameter);
        const int intensity = DebugIntensity(diameter, clamped.smoothingDiameter);
        const bool median = deviation > clamped.medianThreshold;
        plan.debugColour[deviation] =
            median ? PackPixel(intensity, 0, intensity) : PackPixel(intensity, intensity, 0);
        // With a median amount of 0 a pixel past the threshold stays keep with kind 0, yet its
        // diameter and debug colour are already set.
        if (!median) {
            plan.treatment[deviation] = PixelTreatment::mean;
            plan.kind[deviation] = static_cast<std::uint8_t>(2 * diameter + 1);
        } else if (clamped.medianAmount != 0) {
            plan.treatment[deviation] = PixelTreatment::median;
            plan.medianDiameter[deviation] = static_cast<std::uint8_t>(diameter);
            plan.kind[deviation] = static_cast<std::uint8_t>(2 * diameter);
        }
    }
    plan.runCount = 0;
    for (int deviation = 0; deviation < deviations; ++deviation) {
        if (deviation > 0 && plan.kind[deviation] == plan.kind[deviation - 1]) continue;
        plan.runFirst[plan.runCount] = static_cast<std::uint16_t>(deviation);
        plan.runKind[plan.runCount] = plan.kind[deviation];
        ++plan.runCount;
    }
    // This closing entry lets the last run's end be read like any other's.
    plan.runFirst[plan.runCount] = static_cast<std::uint16_t>(deviations);
}

RowSettings MakeRowSettings(const FilterConfig& clamped) {
    RowSettings settings{};
    settings.detectionDiameter = clamped.detectionDiameter;
    settings.smoothingDiameter = clamped.smoothingDiameter;
    settings.debug = clamped.debugMode != 0;
    settings.exactMedian = clamped.medianAmount == 255;
    settings.slidesHistograms =
        clamped.medianAmount != 0 && GetDiscWindow(clamped.smoothingDiameter).count > kDirectMedianCount;
    return settings;
}
