/*
 * Searches the preset table by exact, case-sensitive name and joins its names for messages.
 */
#include "engine/settings/preset_table.h"

#include <cstring>
#include <string>

const Preset* FindPreset(const char* name) {
    for (const Preset& preset : presetTable) {
        if (std::strcmp(preset.name, name) == 0) return &preset;
    }
    return nullptr;
}

const char* PresetNames() {
    // Built on the first call; being static, it keeps the returned pointer valid afterwards.
    static const std::string names = [] {
        std::string joined;
        for (const Preset& preset : presetTable) {
            if (!joined.empty()) joined += ", ";
            joined += preset.name;
        }
        return joined;
    }();
    return names.c_str();
}
