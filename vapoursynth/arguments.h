// The arguments of pelk.Filter: the clip, a VirtualDub script line and the
// eight settings by name, all drawn from the engine's setting table.
#pragma once

#include <string>

#include <VapourSynth4.h>

#include "engine/filter_config.h"

// The argument list VapourSynth registers: "clip:vnode;config:data:opt;
// detection:int:opt;...", one optional int for each setting.
std::string FilterArgumentList();

// The argument name of a setting: its command-line name in VapourSynth's
// style, "allow-larger" as "allow_larger".
std::string ArgumentName(int settingIndex);

// The defaults, then the settings of `config=`, then each named setting
// given. Values are kept unchanged as a script line keeps them (the engine
// clamps them into its ranges); one that does not fit 32 bits, or a line
// that does not parse, fails with the reason in `error`.
bool ReadFilterSettings(const VSMap* in, const VSAPI* vsapi, FilterConfig& config,
                        std::string& error);
