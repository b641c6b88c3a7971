// Names a row of settings in test traces the way a script line would.
#pragma once

#include <string>

#include "engine/settings/filter_config.h"

inline std::string DescribeConfig(const FilterConfig& config) {
    std::string text = "Config(";
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(ConfigField(config, i));
    }
    return text + ")";
}
