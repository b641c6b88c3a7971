// The settings a front end is given: the defaults, then a preset, then a
// VirtualDub Config(...) line, then each setting given by name, later ones
// overriding earlier ones. Each front end reads its own argument list (a
// script call, a command line) into a SettingArguments and hands it here, so
// that they all take the settings in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/settings/filter_config.h"
#include "engine/analysis/noise_estimate.h"

// The settings given one by one, by settingTable index.
struct NamedSettings {
    bool given[kConfigFieldCount] = {};
    std::int64_t value[kConfigFieldCount] = {}; // as the host holds integers
};

struct SettingArguments {
    // The two arguments as the front end's users write them; the reasons for
    // refusing them begin with these names.
    std::string_view presetArgument = "preset";
    std::string_view configArgument = "config";
    bool hasPreset = false;
    std::string_view preset;
    bool hasConfig = false;
    std::string_view config;
    NamedSettings named;
};

// Measures the clip's noise for preset="auto"; false with a reason on failure.
using NoiseMeasure = std::function<bool(NoiseEstimate& estimate, std::string& error)>;

// The argument name of a setting in a script: its command-line name with
// '_' for '-', "allow-larger" as "allow_larger".
std::string ScriptArgumentName(int settingIndex);

// The settings as far as they are known before the clip is read. For preset
// "auto" with no config line (which would replace what a measure chooses)
// `measureNeeded` is set and `config` holds the defaults with the named
// settings over them until SettingsAfterMeasure gives the settings that fit
// the clip. Values are kept unchanged as a script line keeps them (the engine
// clamps them into its ranges; RangeWarnings says which). An unknown preset,
// a line that does not parse or a value that does not fit 32 bits fails with
// the reason, beginning with the argument's name, in `error`; `config` is
// then left as it was.
bool SettingsBeforeMeasure(const SettingArguments& arguments, FilterConfig& config,
                           bool& measureNeeded, std::string& error);

// Preset "auto" once the clip is measured: the settings that fit `estimate`,
// with the named settings over them. Fails as SettingsBeforeMeasure does for
// a value that does not fit 32 bits.
bool SettingsAfterMeasure(const NamedSettings& named, const NoiseEstimate& estimate,
                          FilterConfig& config, std::string& error);

// Both steps at once, for a host that can measure while it reads its
// arguments: `measure` is asked only when SettingsBeforeMeasure says so;
// `measured` tells whether it was asked and `estimate` holds what it found.
// A failed measure fails with its reason after `preset="auto": `.
bool SettingsFromArguments(const SettingArguments& arguments, const NoiseMeasure& measure,
                           FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                           std::string& error);
