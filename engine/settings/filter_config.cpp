/*
 * Maps an index to a field of the record, so that comparison and other callers can loop over the
 * settings.
 */
#include "engine/settings/filter_config.h"

void SetDefaultConfig(FilterConfig& config) {
    config = FilterConfig{7, 4, 255, 20, 127, 0, 0, 0};
}

std::int32_t& ConfigField(FilterConfig& config, int index) {
    // Must follow the declaration order in FilterConfig; an index outside 0 to 7 reads past this
    // array.
    std::int32_t* fields[kConfigFieldCount] = {
        &config.detectionDiameter, &config.smoothingDiameter, &config.dynamicRange,
        &config.medianThreshold,   &config.medianAmount,      &config.debugMode,
        &config.bypass,            &config.allowLarger};
    return *fields[index];
}

std::int32_t ConfigField(const FilterConfig& config, int index) {
    return ConfigField(const_cast<FilterConfig&>(config), index);
}

bool operator==(const FilterConfig& a, const FilterConfig& b) {
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (ConfigField(a, i) != ConfigField(b, i)) return false;
    }
    return true;
}
