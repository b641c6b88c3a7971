/*
 * Searches and applies settingTable, whose entry k belongs to ConfigField(config, k), so one loop
 * index serves both the table and the record. RangeWarnings and ClampToEngineRanges use the same
 * bounds, so the value a warning names is the one the clamp gives.
 */
#include "engine/settings/setting_table.h"

#include <algorithm>
#include <cstring>

int FindSettingByOption(const char* option) {
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (std::strcmp(settingTable[i].option, option) == 0) return i;
    }
    return -1;
}

bool IsInEngineRange(const SettingInfo& setting, std::int32_t value) {
    return value >= setting.engineMin && value <= setting.engineMax;
}

std::vector<std::string> RangeWarnings(const FilterConfig& config) {
    std::vector<std::string> warnings;
    for (int i = 0; i < kConfigFieldCount; ++i) {
        const SettingInfo& setting = settingTable[i];
        std::int32_t value = ConfigField(config, i);
        // Switches count only as zero or nonzero and get no warning; the threshold's bounds span
        // all 32-bit values, so it never gets one either.
        if (setting.kind != SettingKind::Number || IsInEngineRange(setting, value)) continue;
        std::int32_t used = value < setting.engineMin ? setting.engineMin : setting.engineMax;
        warnings.push_back(std::string(setting.option) + " " + std::to_string(value) +
                           " is outside " + std::to_string(setting.engineMin) + " to " +
                           std::to_string(setting.engineMax) + "; the filter uses " +
                           std::to_string(used));
    }
    return warnings;
}

FilterConfig ClampToEngineRanges(const FilterConfig& config) {
    FilterConfig clamped = config;
    for (int field = 0; field < kConfigFieldCount; ++field) {
        // Refers into the copy, so the caller's record stays unchanged. A detection of 2 becomes
        // 3, and 40 becomes 32.
        std::int32_t& value = ConfigField(clamped, field);
        value = std::clamp(value, settingTable[field].engineMin, settingTable[field].engineMax);
    }
    return clamped;
}
