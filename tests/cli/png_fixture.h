// Test pictures as plain RGB or RGBA bytes, written and read with libpng's
// simplified API, which shares no code with pelk's own PNG reading and
// writing, and the filter's result for them computed in process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings/filter_config.h"

struct RgbPicture {
    int width = 0;
    int height = 0;
    int channels = 3;               // 3: R, G, B; 4: R, G, B, A
    std::vector<std::uint8_t> bytes; // rows top first, no gaps
};

// Smooth colour ramps with gentle noise and some outliers, so that the
// filter keeps, averages and takes medians in one picture; random alpha.
RgbPicture NoisyPicture(int width, int height, int channels, std::uint32_t seed);

// Writes an 8-bit RGB or RGBA PNG.
void WriteTestPng(const std::string& path, const RgbPicture& picture);

// Reads any PNG as the 8-bit RGB or RGBA the file stores; `fileFormat` gets
// libpng's PNG_FORMAT_* of the file itself. False when it cannot be read.
bool ReadTestPng(const std::string& path, RgbPicture& picture, std::uint32_t& fileFormat);

// Frames in the engine's layout (bytes B, G, R, unused) and back.
std::vector<std::uint32_t> ToEngineFrame(const RgbPicture& picture);
RgbPicture FromEngineFrame(const std::vector<std::uint32_t>& frame, const RgbPicture& shape);

// What FilterFrame makes of the picture's colour; alpha stays as it was.
RgbPicture FilteredByEngine(const RgbPicture& picture, const FilterConfig& config);

// FilterFrame of one frame of width x height words.
std::vector<std::uint32_t> FilterWords(const std::vector<std::uint32_t>& frame, int width,
                                       int height, const FilterConfig& config);

FilterConfig MakeConfig(std::int32_t detection, std::int32_t smoothing, std::int32_t range,
                        std::int32_t threshold, std::int32_t amount, std::int32_t debug,
                        std::int32_t bypass, std::int32_t allowLarger);
FilterConfig DefaultConfig();
