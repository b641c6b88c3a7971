// Named starting points for the settings, one per kind of damage, shared by
// every front end that takes settings as text (pelk --preset, the frei0r
// plugin's "preset" parameter). The help text Pelk.txt shows the same lines
// with what they gain; a test keeps the two in step. The lines come from the
// quality benchmark's search (bench/quality): for each kind of damage the
// best mean PSNR on its tuning photographs that made none of them worse.
#pragma once

#include "engine/settings/filter_config.h"

struct Preset {
    const char* name;    // as the user types it
    const char* damage;  // what it is for, in a few words
    FilterConfig config; // debug mode and bypass off
};

inline constexpr Preset presetTable[] = {
    {"grain", "fine film grain, light video noise", {6, 6, 32, 6, 224, 0, 0, 0}},
    {"heavy-grain", "heavy grain, strong video noise", {9, 8, 64, 0, 237, 0, 0, 1}},
    {"compression", "compression noise: blocks, ringing", {6, 4, 139, 5, 128, 0, 0, 0}},
    {"dust", "dust, specks, dropouts", {3, 5, 187, 0, 74, 0, 0, 0}},
};
constexpr int kPresetCount = sizeof presetTable / sizeof presetTable[0];

// The preset of this name, or null.
const Preset* FindPreset(const char* name);

// The names in table order, separated by ", ", for messages and help.
const char* PresetNames();
