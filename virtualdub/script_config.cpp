/*
 * Turns an instance's settings into a script call and back. FormatScriptLine prints them as a
 * Config call, and ScriptConfig, reached through the function table, stores such a call's
 * arguments again. Both work on the FilterConfig behind filter_data, so the printed order must
 * match ConfigField's index order.
 */
#include "virtualdub/script_config.h"

#include <cstdio>

#include "engine/settings/filter_config.h"

namespace {

constexpr char kConfigSignature[] = "0iiiiiiii";
// The 2 discounts the leading '0' and the terminating zero: 10 - 2 = 8.
static_assert(sizeof kConfigSignature - 2 == kConfigFieldCount,
              "one integer argument per setting");

// The all-null entry ends the table.
const ScriptFunctionEntry scriptFunctions[] = {
    {ScriptConfig, "Config", kConfigSignature},
    {nullptr, nullptr, nullptr},
};

}  // namespace

ScriptObject scriptObject = {nullptr, scriptFunctions, nullptr};

void ScriptConfig(IScriptInterpreter*, void* activation, const ScriptValue* arguments,
                  int) noexcept {
    FilterConfig& config =
        *static_cast<FilterConfig*>(static_cast<FilterActivation*>(activation)->filter_data);
    for (int field = 0; field < kConfigFieldCount; ++field) {
        ConfigField(config, field) = arguments[field].value.asInt;
    }
}

bool FormatScriptLine(FilterActivation* activation, const FilterFunctions*, char* buffer,
                      int capacity) noexcept {
    if (capacity <= 0) return false;
    const FilterConfig& config = *static_cast<const FilterConfig*>(activation->filter_data);
    const int length = std::snprintf(
        buffer, static_cast<std::size_t>(capacity), "Config(%i, %i, %i, %i, %i, %i, %i, %i)",
        static_cast<int>(config.detectionDiameter), static_cast<int>(config.smoothingDiameter),
        static_cast<int>(config.dynamicRange), static_cast<int>(config.medianThreshold),
        static_cast<int>(config.medianAmount), static_cast<int>(config.debugMode),
        static_cast<int>(config.bypass), static_cast<int>(config.allowLarger));
    // snprintf returns the full length without the terminating zero, so a 110-character line is
    // already cut at capacity 110.
    if (length < 0 || length >= capacity) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}
