// The arguments of pelk.Filter: the clip, a preset, a VirtualDub script
// line and the eight settings by name, all drawn from the engine's setting
// and preset tables.
#pragma once

#include <functional>
#include <string>

#include <VapourSynth4.h>

#include "engine/filter_config.h"
#include "engine/noise_estimate.h"

// The argument list VapourSynth registers: "clip:vnode;preset:data:opt;
// config:data:opt;detection:int:opt;...", one optional int for each setting.
std::string FilterArgumentList();

// The argument name of a setting: its command-line name in VapourSynth's
// style, "allow-larger" as "allow_larger".
std::string ArgumentName(int settingIndex);

// Measures the clip's noise for preset="auto"; false with a reason on failure.
using NoiseMeasure = std::function<bool(NoiseEstimate& estimate, std::string& error)>;

// The defaults, then the settings of `preset=` (for "auto", those that fit
// what `measure` finds, asked only when no `config=` replaces them), then
// those of `config=`, then each named setting given. Values are kept
// unchanged as a script line keeps them (the engine clamps them into its
// ranges); one that does not fit 32 bits, an unknown preset, or a line that
// does not parse, fails with the reason in `error`. `measured` tells whether
// the noise was measured, and `estimate` holds what was found.
bool ReadFilterSettings(const VSMap* in, const VSAPI* vsapi, const NoiseMeasure& measure,
                        FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                        std::string& error);
