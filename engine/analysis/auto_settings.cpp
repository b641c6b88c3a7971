/*
 * Turns a noise estimate into filter settings by interpolating in two tables. GrainSettings mixes
 * a row's fine and coarse settings by coarseness, then neighbouring rows by strength; AutoSettings
 * blends the result toward the compression table as the blocks get plainer. The mixing goes
 * through Between, which clears the switches, so bypass has to be set after it. LookUpPreset only
 * tells whether a name asks for measuring.
 */
#include "engine/analysis/auto_settings.h"

#include <cstring>
#include <string>

#include "engine/settings/preset_table.h"
#include "engine/format/rounded_quotient.h"

namespace {

// The five numbers part + (part of whole) of the way from `from` to `to`;
// the switches off, allowLarger as the diameters need.
FilterConfig Between(const FilterConfig& from, const FilterConfig& to, std::int64_t part,
                     std::int64_t whole) {
    FilterConfig mixed{};
    for (int field = 0; field < 5; ++field) {
        const std::int64_t a = ConfigField(from, field);
        const std::int64_t b = ConfigField(to, field);
        // Part 0 gives `from` exactly and part equal to whole gives `to`; 6 and 10 at 50 of 100
        // give 8. Multiplying before dividing keeps the fraction until the one rounding.
        ConfigField(mixed, field) =
            static_cast<std::int32_t>(a + RoundedQuotient((b - a) * part, whole));
    }
    // Worked out from the mixed diameters, as a switch cannot be interpolated.
    mixed.allowLarger = mixed.detectionDiameter > 8 || mixed.smoothingDiameter > 8 ? 1 : 0;
    return mixed;
}

FilterConfig RowSettings(const AutoSettingsRow& row, std::int32_t coarseness) {
    return Between(row.fine, row.coarse, coarseness, 100);
}

// The same discs, but every smoothed pixel on the median route with none of
// the median taken: each pixel kept.
FilterConfig Keeping(FilterConfig config) {
    config.medianThreshold = -1;
    config.medianAmount = 0;
    return config;
}


// The grain's settings, and whether they are the clean ones.
FilterConfig GrainSettings(const NoiseEstimate& estimate, bool& clean) {
    // Held to 0 to 100, as Between would otherwise run past the row's fine or coarse end.
    const std::int32_t coarseness =
        estimate.coarseness < 0 ? 0 : estimate.coarseness > 100 ? 100 : estimate.coarseness;
    const FilterConfig first = RowSettings(autoSettingsTable[0], coarseness);
    const std::int32_t strength = OverallStrength(estimate);
    clean = !estimate.measured || strength <= kCleanStrength;
    if (clean) return Keeping(first);
    if (strength < autoSettingsTable[0].strength) {
        // Strength 180 is 20 of 40, halfway from keeping each pixel to the first row, so the
        // filter fades in above the clean limit.
        return Between(Keeping(first), first, strength - kCleanStrength,
                       autoSettingsTable[0].strength - kCleanStrength);
    }
    // The strength is at least the first row's by now, so the first higher row closes the
    // interval: 500 lies halfway between 400 and 600. The rows must stay in rising order.
    for (int row = 0; row + 1 < kAutoSettingsRows; ++row) {
        const AutoSettingsRow& low = autoSettingsTable[row];
        const AutoSettingsRow& high = autoSettingsTable[row + 1];
        if (strength < high.strength) {
            return Between(RowSettings(low, coarseness), RowSettings(high, coarseness),
                           strength - low.strength, high.strength - low.strength);
        }
    }
    return RowSettings(autoSettingsTable[kAutoSettingsRows - 1], coarseness);
}

FilterConfig CompressionSettings(std::int32_t blockiness) {
    for (int row = 0; row + 1 < kCompressionRows; ++row) {
        const CompressionRow& low = compressionTable[row];
        const CompressionRow& high = compressionTable[row + 1];
        if (blockiness < high.blockiness) {
            // True below the first row or exactly on a row. Between with equal ends copies the
            // five numbers and sets the switches afresh.
            if (blockiness <= low.blockiness) return Between(low.config, low.config, 0, 1);
            return Between(low.config, high.config, blockiness - low.blockiness,
                           high.blockiness - low.blockiness);
        }
    }
    const FilterConfig& last = compressionTable[kCompressionRows - 1].config;
    return Between(last, last, 0, 1);
}

} // namespace

FilterConfig AutoSettings(const NoiseEstimate& estimate) {
    bool clean = false;
    FilterConfig grain = GrainSettings(estimate, clean);
    const std::int32_t blockiness = estimate.measured ? estimate.blockiness : 0;
    if (blockiness <= kBlocksFaint) {
        // Bypass says it plainly, and spares the work; the numbers alone keep
        // the picture too, for hosts that take only them.
        grain.bypass = clean ? 1 : 0;
        return grain;
    }
    // Blockiness 55 gives 15 of 30, an even mix; from 70 on the part stays at 30 and the grain's
    // settings drop out. Bypass comes out 0 here even when the grain is clean, so the blocks are
    // still filtered.
    const std::int64_t part = blockiness < kBlocksPlain ? blockiness - kBlocksFaint
                                                        : kBlocksPlain - kBlocksFaint;
    return Between(grain, CompressionSettings(blockiness), part, kBlocksPlain - kBlocksFaint);
}

const char* PresetNamesWithAuto() {
    // Static, so that the pointer handed out stays valid after the call.
    static const std::string names = std::string(PresetNames()) + ", " + kAutoPresetName;
    return names.c_str();
}

PresetChoice LookUpPreset(const char* name) {
    PresetChoice choice;
    if (name == nullptr) return choice;
    if (std::strcmp(name, kAutoPresetName) == 0) {
        choice.known = true;
        choice.measures = true;
        return choice;
    }
    if (const Preset* preset = FindPreset(name)) {
        choice.known = true;
        choice.config = preset->config;
    }
    return choice;
}
