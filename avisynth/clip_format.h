// Which clips Pelk() takes: 8-bit RGB, interleaved (RGB24, RGB32) or planar
// (RGBP8, RGBAP8), with video and a size. Checked once, when the script
// calls the filter.
#pragma once

#include <string>

#include "avisynth/avs_api.h"

enum class PixelLayout {
    Bgr24,     // RGB24: rows bottom-up, bytes blue, green, red
    Bgra32,    // RGB32: rows bottom-up, bytes blue, green, red, alpha
    PlanarRgb, // RGBP8: planes G, B, R, rows top-down
    PlanarRgba // RGBAP8: the same and an alpha plane
};

// False, with the reason and the call that converts the clip in `error`,
// for a clip the filter cannot take.
bool ReadPixelLayout(const AVS_VideoInfo& info, PixelLayout& layout, std::string& error);
