// The arguments of pelk.Filter: the clip, a preset, a VirtualDub script
// line and the eight settings by name, all drawn from the engine's setting
// and preset tables.
#pragma once

#include <string>

#include <VapourSynth4.h>

#include "engine/settings/filter_config.h"
#include "engine/analysis/noise_estimate.h"
#include "engine/host/settings_from_arguments.h"

// The argument list VapourSynth registers: "clip:vnode;preset:data:opt;
// config:data:opt;detection:int:opt;...", one optional int for each setting.
std::string FilterArgumentList();

// The argument name of a setting: its command-line name in VapourSynth's
// style, "allow-larger" as "allow_larger".
std::string ArgumentName(int settingIndex);

// The call's settings in the engine's order of precedence
// (SettingsFromArguments): `measure` is asked for preset="auto".
bool ReadFilterSettings(const VSMap* in, const VSAPI* vsapi, const NoiseMeasure& measure,
                        FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                        std::string& error);
