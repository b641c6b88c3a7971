/*
 * Maps host parameter values onto filter settings and back through one table built at compile time
 * from settingTable. Each row holds a setting's index and integer range, so both conversions and
 * ApplyNumbers work from the row alone, reaching the config through ConfigField. The table's order
 * is the parameter numbering hosts see, so moving a row changes what a positional argument means.
 */
#include "frei0r/parameters.h"

#include <frei0r.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/settings/setting_table.h"

namespace {

// The numbers take the engine's range where it has one; the threshold, only
// ever compared, takes the dialog's 0 to 255.
constexpr std::int32_t NumberMinimum(const SettingInfo& setting) {
    return setting.engineMin == kAnyIntMin ? setting.dialogMin : setting.engineMin;
}

constexpr std::int32_t NumberMaximum(const SettingInfo& setting) {
    return setting.engineMax == kAnyIntMax ? setting.dialogMax : setting.engineMax;
}

constexpr Frei0rParameter Number(int settingIndex) {
    const SettingInfo& setting = settingTable[settingIndex];
    return {setting.option, F0R_PARAM_DOUBLE, settingIndex, NumberMinimum(setting),
            NumberMaximum(setting)};
}

constexpr Frei0rParameter Switch(int settingIndex) {
    return {settingTable[settingIndex].option, F0R_PARAM_BOOL, settingIndex, 0, 1};
}

// allowLarger (setting 7) only widens the dialog's sliders, so it has no parameter.
constexpr Frei0rParameter parameters[kFrei0rParameterCount] = {
    Number(0), Number(1), Number(2), Number(3), Number(4), Switch(5), Switch(6),
};

}  // namespace

// The index is not checked here; the plugin's entry points reject bad ones and handle the preset's
// index before calling.
const Frei0rParameter& Frei0rParameterAt(int index) { return parameters[index]; }

std::int32_t SettingFromParameter(const Frei0rParameter& parameter, double value) {
    // Tested first because NaN passes through std::clamp unchanged and has no integer to round to;
    // a switch gets its default too.
    if (std::isnan(value)) return settingTable[parameter.settingIndex].defaultValue;
    if (parameter.type == F0R_PARAM_BOOL) return value >= 0.5 ? 1 : 0;
    const double x = std::clamp(value, 0.0, 1.0);
    const std::int32_t span = parameter.maximum - parameter.minimum;
    // Halves round away from zero: with a range of 0 to 255, 0.5 gives 127.5 and so 128, which
    // ParameterFromSetting returns as 128/255, about 0.502.
    return parameter.minimum + static_cast<std::int32_t>(std::lround(x * span));
}

double ParameterFromSetting(const Frei0rParameter& parameter, std::int32_t setting) {
    if (parameter.type == F0R_PARAM_BOOL) return setting != 0 ? 1.0 : 0.0;
    const std::int32_t clamped = std::clamp(setting, parameter.minimum, parameter.maximum);
    return static_cast<double>(clamped - parameter.minimum) /
           static_cast<double>(parameter.maximum - parameter.minimum);
}

const char* PresetExplanation() {
    // Built on the first call and kept until the process ends, so the pointer handed to the host
    // outlives the call.
    static const std::string explanation =
        std::string("A starting point of the help file Pelk.txt (") + PresetNamesWithAuto() +
        "): sets the five numbers over the values given before it; an empty or unknown name "
        "changes nothing. auto measures the noise of the next frame and sets the numbers that "
        "fit it (but those given after it), kept for the rest of the clip.";
    return explanation.c_str();
}

void ApplyNumbers(const FilterConfig& numbers, FilterConfig& config) {
    for (const Frei0rParameter& parameter : parameters) {
        if (parameter.type == F0R_PARAM_DOUBLE) {
            ConfigField(config, parameter.settingIndex) =
                ConfigField(numbers, parameter.settingIndex);
        }
    }
}
