// The eight settings described once, in storage order, for every front end
// (the dialog, the command line) that shows, parses or limits them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/settings/filter_config.h"

enum class SettingKind {
    Number, // a count or level with a range the engine relies on
    Switch, // tested as zero or nonzero
};

struct SettingInfo {
    const char* field;       // the FilterConfig field
    const char* option;      // command-line name, without the leading dashes
    const char* label;       // the dialog's label
    const char* help;        // one sentence on what the setting does
    SettingKind kind;
    std::int32_t defaultValue;
    std::int32_t engineMin;  // the engine filters with values clamped into
    std::int32_t engineMax;  //   engineMin ... engineMax
    std::int32_t dialogMin;  // what the dialog's control offers
    std::int32_t dialogMax;
    std::int32_t dialogMaxLarger; // dialogMax while allowLarger is set
};

constexpr std::int32_t kAnyIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kAnyIntMax = std::numeric_limits<std::int32_t>::max();

// Entry k describes ConfigField(config, k).
inline constexpr SettingInfo settingTable[kConfigFieldCount] = {
    {"detectionDiameter", "detection", "Detection diameter:",
     "Diameter in pixels of the disc whose mean measures how far a pixel stands out.",
     SettingKind::Number, 7, kMinDiameter, kMaxDiameter, 3, 8, 16},
    {"smoothingDiameter", "smoothing", "Smoothing diameter:",
     "Largest diameter in pixels of the smoothing disc; it shrinks as the pixel's deviation "
     "grows toward the dynamic range.",
     SettingKind::Number, 4, kMinDiameter, kMaxDiameter, 3, 8, 16},
    {"dynamicRange", "range", "Dynamic range:",
     "Largest deviation in channel levels that is still smoothed; a pixel that stands out "
     "more is kept as detail.",
     SettingKind::Number, 255, 1, 255, 1, 255, 255},
    {"medianThreshold", "threshold", "Median <> Average:",
     "Deviations above it are smoothed with the median, deviations at or below it with the "
     "mean.",
     SettingKind::Number, 20, kAnyIntMin, kAnyIntMax, 0, 255, 255},
    {"medianAmount", "amount", "Amount of Median:",
     "How far a median-smoothed pixel moves toward the median, in 255ths: 0 keeps the pixel, "
     "255 takes the median.",
     SettingKind::Number, 127, 0, 255, 0, 255, 255},
    {"debugMode", "debug", "&Debug mode",
     "Shows the filter's decisions in false colour instead of the picture: black kept, red "
     "and green mean, red and blue median, brighter for a larger smoothing disc.",
     SettingKind::Switch, 0, kAnyIntMin, kAnyIntMax, 0, 1, 1},
    {"bypass", "bypass", "&Bypass", "Passes the picture through unfiltered.",
     SettingKind::Switch, 0, kAnyIntMin, kAnyIntMax, 0, 1, 1},
    {"allowLarger", "allow-larger", "Allow &larger diameters",
     "Lets the dialog's diameter sliders go up to 16 instead of 8; the filter never reads it.",
     SettingKind::Switch, 0, kAnyIntMin, kAnyIntMax, 0, 1, 1},
};

// The table index of the setting with this command-line name, or -1.
int FindSettingByOption(const char* option);

bool IsInEngineRange(const SettingInfo& setting, std::int32_t value);

// One line for each setting of `config` the filter will clamp into its range,
// such as "detection 40 is outside 3 to 32; the filter uses 32".
std::vector<std::string> RangeWarnings(const FilterConfig& config);

// A copy of `config` with the diameters in 3 to 32, the dynamic range in
// 1 to 255 and the median amount in 0 to 255 (the engine ranges of
// settingTable); the threshold and the switches are only compared.
FilterConfig ClampToEngineRanges(const FilterConfig& config);
