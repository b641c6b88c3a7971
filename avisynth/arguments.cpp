/*
 * Describes the arguments to the host and reads them back. Both directions walk settingTable by
 * index, so a setting's place in the table fixes its place in the call. ReadFilterSettings only
 * collects what was given; SettingsFromArguments then decides which source wins and reports
 * failure.
 */
#include "avisynth/arguments.h"

#include "engine/settings/setting_table.h"
#include "engine/host/settings_from_arguments.h"

namespace {

// Positions in the argument array, as FilterParameters lists them.
constexpr int kConfigIndex = 1;
constexpr int kFirstSettingIndex = 2;
// Counted from the table so that the preset stays last: eight settings fill positions 2 to 9 and
// put it at 10.
constexpr int kPresetIndex = kFirstSettingIndex + kConfigFieldCount;

} // namespace

std::string FilterParameters() {
    std::string parameters = "c[config]s";
    for (int i = 0; i < kConfigFieldCount; ++i) {
        const char type = settingTable[i].kind == SettingKind::Switch ? 'b' : 'i';
        parameters += "[" + ScriptArgumentName(i) + "]" + type;
    }
    return parameters + "[preset]s";
}

bool ReadFilterSettings(AVS_Value arguments, const NoiseMeasure& measure, FilterConfig& config,
                        bool& measured, NoiseEstimate& estimate, std::string& error) {
    SettingArguments settings;
    const AVS_Value preset = avs_array_elt(arguments, kPresetIndex);
    if (avs_defined(preset)) {
        settings.hasPreset = true;
        settings.preset = avs_as_string(preset);
    }
    const AVS_Value line = avs_array_elt(arguments, kConfigIndex);
    if (avs_defined(line)) {
        settings.hasConfig = true;
        settings.config = avs_as_string(line);
    }
    for (int i = 0; i < kConfigFieldCount; ++i) {
        const AVS_Value value = avs_array_elt(arguments, kFirstSettingIndex + i);
        // Skipping leaves `given` unset, so an explicit 0 or false still counts as given.
        if (!avs_defined(value)) continue;
        settings.named.given[i] = true;
        settings.named.value[i] = avs_is_bool(value) ? (avs_as_bool(value) ? 1 : 0) : avs_as_long(value);
    }
    return SettingsFromArguments(settings, measure, config, measured, estimate, error);
}
