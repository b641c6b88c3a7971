// The settings of a script call in a frame server (VapourSynth, AviSynth+):
// the defaults, then a named preset, then a VirtualDub Config(...) line, then
// each setting given by name, later ones overriding earlier ones. The host's
// glue reads its own argument list into a SettingArguments and hands it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/filter_config.h"

struct SettingArguments {
    bool hasPreset = false;
    std::string_view preset;
    bool hasConfig = false;
    std::string_view config;
    bool given[kConfigFieldCount] = {};
    std::int64_t value[kConfigFieldCount] = {}; // as the host holds integers
};

// The argument name of a setting in a script: its command-line name with
// '_' for '-', "allow-larger" as "allow_larger".
std::string ScriptArgumentName(int settingIndex);

// Values are kept unchanged as a script line keeps them (the engine clamps
// them into its ranges; RangeWarnings says which). An unknown preset, a line
// that does not parse or a value that does not fit 32 bits fails with the
// reason, beginning with the argument's name, in `error`; `config` is then
// left as it was.
bool SettingsFromArguments(const SettingArguments& arguments, FilterConfig& config,
                           std::string& error);
