// The filter's settings as frei0r parameters: doubles in [0, 1] for the
// numbers, because hosts such as MLT clamp every double parameter to that
// range, and booleans for the switches; after them a string naming a preset.
#pragma once

#include <cstdint>

#include "engine/settings/filter_config.h"
#include "engine/analysis/auto_settings.h"

// The parameters that stand for one setting each.
constexpr int kFrei0rParameterCount = 7;

// After those, so that hosts passing parameters by position (ffmpeg's
// filter_params) keep their meaning: the string "preset".
constexpr int kFrei0rPresetParameter = kFrei0rParameterCount;
constexpr int kFrei0rPluginParameterCount = kFrei0rParameterCount + 1;
const char* PresetExplanation();

struct Frei0rParameter {
    const char* name;     // the frei0r parameter name, also the pelk option name
    int type;             // F0R_PARAM_DOUBLE or F0R_PARAM_BOOL
    int settingIndex;     // into settingTable and ConfigField
    std::int32_t minimum; // 0.0 maps onto minimum, 1.0 onto maximum
    std::int32_t maximum; //   (both 0 and 1 for the switches)
};

// Parameter k of the plugin, 0 <= k < kFrei0rParameterCount.
const Frei0rParameter& Frei0rParameterAt(int index);

// The setting for a host's value: numbers are min + round(x * (max - min))
// with x clamped to [0, 1]; switches are on from 0.5. NaN gives the
// setting's default.
std::int32_t SettingFromParameter(const Frei0rParameter& parameter, double value);

// The host's value for a setting, (value - min) / (max - min), which maps back
// onto the same setting; settings outside the range give the nearest end.
double ParameterFromSetting(const Frei0rParameter& parameter, std::int32_t setting);

// Sets the five numbers of `config` from `numbers`; the switches stay as the
// host set them. Presets, "auto" among them, set only these.
void ApplyNumbers(const FilterConfig& numbers, FilterConfig& config);
