/*
 * Looks settings up by exact option text and tests values against a table entry's inclusive engine
 * bounds.
 */
#include "engine/setting_table.h"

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
