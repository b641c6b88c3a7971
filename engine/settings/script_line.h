// Reads the settings from the filter's script line as a saved script holds it.
#pragma once

#include <string>
#include <string_view>

#include "engine/settings/filter_config.h"

// Accepts "Config(7, 4, 255, 20, 127, 0, 0, 0)", optionally behind the
// host's object path ("VirtualDub.video.filters.instance[0].Config(...)"),
// with any whitespace between the parts and one optional trailing ';'.
// Exactly eight signed 32-bit decimal integers; they are stored unchanged,
// as the host's script function stores them. On failure returns false and
// says why in `error`; `config` is then left as it was.
bool ParseScriptLine(std::string_view line, FilterConfig& config, std::string& error);

// The line a saved script holds for `config`: "Config(7, 4, 255, 20, 127, 0,
// 0, 0)", which ParseScriptLine reads back into the same settings.
std::string FormatScriptLine(const FilterConfig& config);
