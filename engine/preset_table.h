// Named starting points for the settings, one per kind of damage, shared by
// every front end that takes settings as text (pelk --preset, the frei0r
// plugin's "preset" parameter). The help text Pelk.txt shows the same lines;
// a test keeps the two in step.
#pragma once

#include "engine/filter_config.h"

struct Preset {
    const char* name;    // as the user types it
    const char* damage;  // what it is for, in a few words
    FilterConfig config; // debug mode and bypass off
};

inline constexpr Preset presetTable[] = {
    {"grain", "film grain, fine video noise", {5, 5, 60, 20, 127, 0, 0, 0}},
    {"compression", "compression noise (blocks, ringing)", {7, 5, 40, 12, 160, 0, 0, 0}},
    {"dust", "dust, specks, dropouts", {7, 8, 255, 24, 255, 0, 0, 0}},
};
constexpr int kPresetCount = sizeof presetTable / sizeof presetTable[0];

// The preset of this name, or null.
const Preset* FindPreset(const char* name);

// The names in table order, separated by ", ", for messages and help.
const char* PresetNames();
