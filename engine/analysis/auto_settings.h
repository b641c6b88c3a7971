// The settings that fit a picture's noise: the preset "auto". A table of
// settings for noise of a few strengths, each the best the quality
// benchmark's search found for that strength (bench/quality), fine and
// coarse grain apart; between its rows the settings are interpolated, so
// that they change by small steps as the strength does, never by a jump.
// JPEG's blocks, told apart by the estimate, have a table of their own.
// Where the estimate finds no noise the settings keep every pixel as it is.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings/filter_config.h"
#include "engine/analysis/noise_estimate.h"

// The name of the preset that measures the noise and picks the settings.
constexpr const char* kAutoPresetName = "auto";

struct AutoSettingsRow {
    std::int32_t strength; // the noise's deviation, in hundredths of a level
    FilterConfig fine;     // the settings for fine grain of that strength
    FilterConfig coarse;   // and for coarse grain (made at half size)
};

// Searched on the tuning photographs at each strength (fine and coarse
// grain apart), then, where the search's best was one of several nearly
// as good, the one in line with its neighbours.
inline constexpr AutoSettingsRow autoSettingsTable[] = {
    {200, {6, 6, 16, 2, 193, 0, 0, 0}, {10, 15, 12, 0, 128, 0, 0, 1}},
    {300, {6, 6, 24, 5, 192, 0, 0, 0}, {11, 15, 20, 0, 128, 0, 0, 1}},
    {400, {6, 6, 30, 10, 192, 0, 0, 0}, {11, 15, 24, 0, 150, 0, 0, 1}},
    {600, {7, 6, 52, 15, 192, 0, 0, 0}, {12, 16, 32, 0, 200, 0, 0, 1}},
    {800, {9, 9, 53, 0, 235, 0, 0, 1}, {13, 16, 45, 0, 225, 0, 0, 1}},
    {1200, {10, 9, 84, 0, 237, 0, 0, 1}, {14, 16, 72, 0, 233, 0, 0, 1}},
    {1600, {13, 10, 104, 0, 243, 0, 0, 1}, {15, 16, 96, 0, 237, 0, 0, 1}},
    {2400, {16, 11, 154, 0, 245, 0, 0, 1}, {16, 16, 160, 0, 243, 0, 0, 1}},
    {3200, {16, 13, 175, 0, 247, 0, 0, 1}, {16, 16, 215, 0, 247, 0, 0, 1}},
};
constexpr int kAutoSettingsRows = sizeof autoSettingsTable / sizeof autoSettingsTable[0];

struct CompressionRow {
    std::int32_t blockiness; // NoiseEstimate::blockiness, hundredths of a level
    FilterConfig config;
};

// The same for JPEG compression, by how plain its blocks are: the rows are
// the tuning photographs' means at JPEG quality 90, 70, 50, 30, 20 and 10.
// Each line is the most cautious (smaller discs, a range in line with its
// neighbours') of those nearly as good there as the search's best, whose
// larger discs smoothed away the texture of the most detailed photographs.
inline constexpr CompressionRow compressionTable[] = {
    {20, {7, 6, 12, 0, 128, 0, 0, 0}},  {108, {7, 5, 48, 2, 128, 0, 0, 0}},
    {160, {7, 5, 60, 5, 128, 0, 0, 0}}, {235, {7, 5, 71, 7, 154, 0, 0, 0}},
    {318, {9, 7, 74, 6, 128, 0, 0, 1}}, {484, {13, 11, 88, 10, 160, 0, 0, 1}},
};
constexpr int kCompressionRows = sizeof compressionTable / sizeof compressionTable[0];

// At or below this strength (hundredths) the picture counts as clean: the
// settings keep every pixel, and bypass is on. Up to the table's first row
// the median's share grows from nothing to that row's.
constexpr std::int32_t kCleanStrength = 160;

// Below this blockiness the grain's settings alone count; from it to
// kBlocksPlain the compression table's take over; beyond, they alone count.
// Clean photographs read up to about 0.35 levels.
constexpr std::int32_t kBlocksFaint = 40;
constexpr std::int32_t kBlocksPlain = 70;

// The settings for noise of `estimate`. Clean or unmeasured pictures get
// settings that keep every pixel even with bypass off (threshold -1, so
// every smoothed pixel takes the median route, and amount 0). Diameters
// above 8 set allowLarger, as the dialog needs it to show them; none is
// above 16, the largest the dialog shows.
FilterConfig AutoSettings(const NoiseEstimate& estimate);

// The preset names for messages and help: the named presets, then "auto".
const char* PresetNamesWithAuto();

// What a preset name given to a front end means: one of the preset table's
// lines, "auto" (the front end measures the noise and asks AutoSettings),
// or nothing known.
struct PresetChoice {
    bool known = false;
    bool measures = false; // "auto"
    FilterConfig config{}; // the named preset's line, when known and not "auto"
};
PresetChoice LookUpPreset(const char* name);
