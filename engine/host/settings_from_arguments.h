// The settings of a script call in a frame server (VapourSynth, AviSynth+):
// the defaults, then a preset, then a VirtualDub Config(...) line, then each
// setting given by name, later ones overriding earlier ones. The host's glue
// reads its own argument list into a SettingArguments and hands it here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/settings/filter_config.h"
#include "engine/analysis/noise_estimate.h"

struct SettingArguments {
    bool hasPreset = false;
    std::string_view preset;
    bool hasConfig = false;
    std::string_view config;
    bool given[kConfigFieldCount] = {};
    std::int64_t value[kConfigFieldCount] = {}; // as the host holds integers
};

// Measures the clip's noise for preset="auto"; false with a reason on failure.
using NoiseMeasure = std::function<bool(NoiseEstimate& estimate, std::string& error)>;

// The argument name of a setting in a script: its command-line name with
// '_' for '-', "allow-larger" as "allow_larger".
std::string ScriptArgumentName(int settingIndex);

// For preset "auto" the settings that fit what `measure` finds, asked only
// when no config line replaces them; `measured` tells whether it was asked
// and `estimate` holds what it found. Values are kept unchanged as a script
// line keeps them (the engine clamps them into its ranges; RangeWarnings says
// which). An unknown preset, a failed measure, a line that does not parse or
// a value that does not fit 32 bits fails with the reason, beginning with
// the argument's name, in `error`; `config` is then left as it was.
bool SettingsFromArguments(const SettingArguments& arguments, const NoiseMeasure& measure,
                           FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                           std::string& error);
