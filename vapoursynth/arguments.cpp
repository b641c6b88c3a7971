#include "vapoursynth/arguments.h"

#include <cstdint>
#include <limits>

#include "engine/auto_settings.h"
#include "engine/setting_table.h"
#include "engine/script_line.h"

namespace {

constexpr const char* kPresetArgument = "preset";
constexpr const char* kConfigArgument = "config";

bool FitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::string ArgumentName(int settingIndex) {
    std::string name = settingTable[settingIndex].option;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

std::string FilterArgumentList() {
    std::string list = "clip:vnode;" + std::string(kPresetArgument) + ":data:opt;" +
                       kConfigArgument + ":data:opt;";
    for (int i = 0; i < kConfigFieldCount; ++i) list += ArgumentName(i) + ":int:opt;";
    return list;
}

bool ReadFilterSettings(const VSMap* in, const VSAPI* vsapi, const NoiseMeasure& measure,
                        FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                        std::string& error) {
    FilterConfig settings;
    SetDefaultConfig(settings);
    measured = false;

    int missing = 0;
    const char* line = vsapi->mapGetData(in, kConfigArgument, 0, &missing);
    const bool configGiven = !missing;
    const char* preset = vsapi->mapGetData(in, kPresetArgument, 0, &missing);
    if (!missing) {
        const int length = vsapi->mapGetDataSize(in, kPresetArgument, 0, &missing);
        const std::string name(preset, static_cast<std::size_t>(length));
        const PresetChoice choice = LookUpPreset(name.c_str());
        if (!choice.known) {
            error = std::string(kPresetArgument) + ": unknown preset '" + name +
                    "'; the presets are " + PresetNamesWithAuto();
            return false;
        }
        if (!choice.measures) {
            settings = choice.config;
        } else if (!configGiven) {
            if (!measure(estimate, error)) {
                error = std::string(kPresetArgument) + "=\"auto\": " + error;
                return false;
            }
            measured = true;
            settings = AutoSettings(estimate);
        }
    }

    if (configGiven) {
        const int length = vsapi->mapGetDataSize(in, kConfigArgument, 0, &missing);
        if (!ParseScriptLine(std::string_view(line, static_cast<std::size_t>(length)), settings,
                             error)) {
            error = std::string(kConfigArgument) + ": " + error;
            return false;
        }
    }

    for (int i = 0; i < kConfigFieldCount; ++i) {
        const std::string name = ArgumentName(i);
        const std::int64_t value = vsapi->mapGetInt(in, name.c_str(), 0, &missing);
        if (missing) continue;
        if (!FitsInt32(value)) {
            error = name + "=" + std::to_string(value) +
                    " is not a whole number from -2147483648 to 2147483647";
            return false;
        }
        ConfigField(settings, i) = static_cast<std::int32_t>(value);
    }
    config = settings;
    return true;
}
