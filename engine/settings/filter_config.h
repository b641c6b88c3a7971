// The settings of one filter instance.
#pragma once

#include <cstdint>

// The whole per-instance data: eight signed 32-bit settings in this storage
// order, which is also the argument order of the "Config" script call.
struct FilterConfig {
    std::int32_t detectionDiameter;
    std::int32_t smoothingDiameter;
    std::int32_t dynamicRange;
    std::int32_t medianThreshold;
    std::int32_t medianAmount;
    std::int32_t debugMode;
    std::int32_t bypass;
    std::int32_t allowLarger;
};
static_assert(sizeof(FilterConfig) == 32, "the host allocates 32 bytes per instance");

constexpr int kConfigFieldCount = 8;

// The diameters the engine filters with; larger or smaller settings are
// clamped into this range (settingTable).
constexpr int kMinDiameter = 3;
constexpr int kMaxDiameter = 32;

void SetDefaultConfig(FilterConfig& config);

// Field k (0-based, storage order) of the record; lets front ends and the
// script binding walk the eight settings without repeating their names.
std::int32_t& ConfigField(FilterConfig& config, int index);
std::int32_t ConfigField(const FilterConfig& config, int index);

bool operator==(const FilterConfig& a, const FilterConfig& b);
inline bool operator!=(const FilterConfig& a, const FilterConfig& b) { return !(a == b); }
