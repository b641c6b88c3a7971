// The arguments of Pelk(clip c, string "config", int "detection", ...,
// bool "allow_larger", string "preset"): a VirtualDub script line, the eight
// settings by name, drawn from the engine's setting table, and a preset.
#pragma once

#include <string>

#include "avisynth/avs_api.h"
#include "engine/settings/filter_config.h"
#include "engine/host/settings_from_arguments.h"

// The parameter string AviSynth+ registers, "c[config]s[detection]i...".
std::string FilterParameters();

// The settings the call gives, in the engine's order of precedence
// (SettingsFromArguments: `measure` is asked for preset="auto"); false with
// the reason in `error` when an argument cannot be used.
bool ReadFilterSettings(AVS_Value arguments, const NoiseMeasure& measure, FilterConfig& config,
                        bool& measured, NoiseEstimate& estimate, std::string& error);
