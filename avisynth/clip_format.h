// Which clips Pelk() takes, checked once when the script calls the filter:
// 8-bit interleaved RGB (RGB24, RGB32), which the plugin hands to the engine
// itself, and planar RGB, YUV (4:4:4, 4:2:2, 4:2:0, 4:1:1) and grey of 8 to
// 16 bits, with or without alpha, which go through the engine's format
// layer.
#pragma once

#include <string>

#include "avisynth/avs_api.h"
#include "engine/format/plane_format.h"

enum class PixelLayout {
    Bgr24,  // RGB24: rows bottom-up, bytes blue, green, red
    Bgra32, // RGB32: rows bottom-up, bytes blue, green, red, alpha
    Planes, // planar: rows top-down, each plane on its own
};

struct ClipFormat {
    PixelLayout layout = PixelLayout::Bgra32;
    // Planes only: family, bit depth and subsampling; the matrix, range and
    // chroma siting come with each frame's properties.
    PlaneFormat planes;
    bool alpha = false; // an alpha plane, passed through unchanged
};

// False, with the reason and the call that converts the clip in `error`,
// for a clip the filter cannot take.
bool ReadClipFormat(const AvsApi& api, const AVS_VideoInfo& info, ClipFormat& format,
                    std::string& error);
