/*
 * Builds a filter configuration from a preset, a config line and individually named settings,
 * applied in that order so that the named ones win. SettingsFromArguments runs the first stage,
 * calls the noise measurement only if that stage asks for it, then builds the settings again from
 * the estimate. Each stage works on a local copy and assigns config last, so a failure leaves the
 * caller's configuration as it was.
 */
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

// Stops at the first value out of range, with earlier ones already written to settings; callers
// therefore pass a copy they can drop.
bool ApplyNamedSettings(const NamedSettings& named, FilterConfig& settings, std::string& error) {
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (!named.given[i]) continue;
        // Checked before the cast, which would otherwise change the value silently: 3000000000 is
        // refused, not wrapped to a negative number.
        if (!FitsInt32(named.value[i])) {
            error = ScriptArgumentName(i) + "=" + std::to_string(named.value[i]) +
                    " is not a whole number from -2147483648 to 2147483647";
            return false;
        }
        ConfigField(settings, i) = static_cast<std::int32_t>(named.value[i]);
    }
    return true;
}

} // namespace

std::string ScriptArgumentName(int settingIndex) {
    std::string name = settingTable[settingIndex].option;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

bool SettingsBeforeMeasure(const SettingArguments& arguments, FilterConfig& config,
                           bool& measureNeeded, std::string& error) {
    FilterConfig settings;
    SetDefaultConfig(settings);
    bool measures = false;

    if (arguments.hasPreset) {
        const std::string name(arguments.preset);
        const PresetChoice choice = LookUpPreset(name.c_str());
        if (!choice.known) {
            error = std::string(arguments.presetArgument) + ": unknown preset '" + name +
                    "'; the presets are " + PresetNamesWithAuto();
            return false;
        }
        if (!choice.measures) {
            settings = choice.config;
        } else if (!arguments.hasConfig) {
            // A config line beside a measuring preset makes the measurement unnecessary: settings
            // then still hold the defaults when the line is parsed.
            measures = true;
        }
    }
    if (arguments.hasConfig && !ParseScriptLine(arguments.config, settings, error)) {
        error = std::string(arguments.configArgument) + ": " + error;
        return false;
    }
    // Also run when a measurement will follow, so a bad named value is reported before any frames
    // are read for it.
    if (!ApplyNamedSettings(arguments.named, settings, error)) return false;
    config = settings;
    measureNeeded = measures;
    return true;
}

bool SettingsAfterMeasure(const NamedSettings& named, const NoiseEstimate& estimate,
                          FilterConfig& config, std::string& error) {
    // Replaces everything the first stage produced, which is why the named settings have to be
    // applied again.
    FilterConfig settings = AutoSettings(estimate);
    if (!ApplyNamedSettings(named, settings, error)) return false;
    config = settings;
    return true;
}

bool SettingsFromArguments(const SettingArguments& arguments, const NoiseMeasure& measure,
                           FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                           std::string& error) {
    measured = false;
    FilterConfig settings = config;
    bool measureNeeded = false;
    if (!SettingsBeforeMeasure(arguments, settings, measureNeeded, error)) return false;
    if (measureNeeded) {
        if (!measure(estimate, error)) {
            error = std::string(arguments.presetArgument) + "=\"auto\": " + error;
            return false;
        }
        // Set only once the estimate has been filled, so a failed measurement leaves it false.
        measured = true;
        if (!SettingsAfterMeasure(arguments.named, estimate, settings, error)) return false;
    }
    config = settings;
    return true;
}
