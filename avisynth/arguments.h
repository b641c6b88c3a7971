// The arguments of Pelk(clip c, string "config", int "detection", ...,
// bool "allow_larger", string "preset"): a VirtualDub script line, the eight
// settings by name, drawn from the engine's setting table, and a preset.
#pragma once

#include <string>

#include "avisynth/avs_api.h"
#include "engine/filter_config.h"

// The parameter string AviSynth+ registers, "c[config]s[detection]i...".
std::string FilterParameters();

// The settings the call gives, in the engine's order of precedence; false
// with the reason in `error` when an argument cannot be used.
bool ReadFilterSettings(AVS_Value arguments, FilterConfig& config, std::string& error);
