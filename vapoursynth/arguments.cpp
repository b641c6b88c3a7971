/*
 * Turns the arguments of a VapourSynth call into a filter configuration. FilterArgumentList
 * declares the names and types, and ReadFilterSettings looks up the same names in the call's map,
 * so both go through the shared constants and ArgumentName. Here the given values are only
 * collected; SettingsFromArguments merges them and supplies the result.
 */
#include "vapoursynth/arguments.h"

#include <cstdint>

#include "engine/settings/setting_table.h"

namespace {

constexpr const char* kPresetArgument = "preset";
constexpr const char* kConfigArgument = "config";

// The text of a data argument, or false when it is not given.
bool ReadText(const VSMap* in, const VSAPI* vsapi, const char* key, std::string_view& text) {
    int missing = 0;
    const char* data = vsapi->mapGetData(in, key, 0, &missing);
    if (missing) return false;
    const int length = vsapi->mapGetDataSize(in, key, 0, &missing);
    // The view borrows the map's bytes without copying them, so it is good only as long as `in`
    // is.
    text = std::string_view(data, static_cast<std::size_t>(length));
    return true;
}

} // namespace

std::string ArgumentName(int settingIndex) { return ScriptArgumentName(settingIndex); }

std::string FilterArgumentList() {
    std::string list = "clip:vnode;" + std::string(kPresetArgument) + ":data:opt;" +
                       kConfigArgument + ":data:opt;";
    for (int i = 0; i < kConfigFieldCount; ++i) list += ArgumentName(i) + ":int:opt;";
    return list;
}

bool ReadFilterSettings(const VSMap* in, const VSAPI* vsapi, const NoiseMeasure& measure,
                        FilterConfig& config, bool& measured, NoiseEstimate& estimate,
                        std::string& error) {
    SettingArguments arguments;
    arguments.hasPreset = ReadText(in, vsapi, kPresetArgument, arguments.preset);
    arguments.hasConfig = ReadText(in, vsapi, kConfigArgument, arguments.config);
    for (int i = 0; i < kConfigFieldCount; ++i) {
        int missing = 0;
        const std::int64_t value = vsapi->mapGetInt(in, ArgumentName(i).c_str(), 0, &missing);
        // Skipped rather than stored as 0, so that a setting given as 0 stays distinct from one
        // left out.
        if (missing) continue;
        arguments.named.given[i] = true;
        arguments.named.value[i] = value;
    }
    return SettingsFromArguments(arguments, measure, config, measured, estimate, error);
}
