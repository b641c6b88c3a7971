#include "engine/host/settings_from_arguments.h"

#include <limits>

#include "engine/analysis/auto_settings.h"
#include "engine/settings/script_line.h"
#include "engine/settings/setting_table.h"

namespace {

bool FitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::string ScriptArgumentName(int settingIndex) {
    std::string name = settingTable[settingIndex].option;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

bool SettingsFromArguments(const SettingArguments& arguments, const NoiseMeasure& measure,
                           FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                           std::string& error) {
    FilterConfig settings;
    SetDefaultConfig(settings);
    measured = false;

    if (arguments.hasPreset) {
        const std::string name(arguments.preset);
        const PresetChoice choice = LookUpPreset(name.c_str());
        if (!choice.known) {
            error = "preset: unknown preset '" + name + "'; the presets are " +
                    PresetNamesWithAuto();
            return false;
        }
        if (!choice.measures) {
            settings = choice.config;
        } else if (!arguments.hasConfig) {
            if (!measure(estimate, error)) {
                error = "preset=\"auto\": " + error;
                return false;
            }
            measured = true;
            settings = AutoSettings(estimate);
        }
    }
    if (arguments.hasConfig && !ParseScriptLine(arguments.config, settings, error)) {
        error = "config: " + error;
        return false;
    }
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (!arguments.given[i]) continue;
        if (!FitsInt32(arguments.value[i])) {
            error = ScriptArgumentName(i) + "=" + std::to_string(arguments.value[i]) +
                    " is not a whole number from -2147483648 to 2147483647";
            return false;
        }
        ConfigField(settings, i) = static_cast<std::int32_t>(arguments.value[i]);
    }
    config = settings;
    return true;
}
