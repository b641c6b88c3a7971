// A picture in the engine's pixel format, with the alpha channel kept apart.
#pragma once

#include <cstdint>
#include <vector>

// Largest picture or raw frame accepted, in pixels: 8192 x 8192 (a 4:3 or
// 16:9 frame of "8K" video fits). Bigger sizes are refused before anything
// is allocated, rather than risking the machine's memory on a forged PNG
// header or a mistyped frame size.
constexpr std::int64_t kMaxPicturePixels = std::int64_t{8192} * 8192;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // width * height, top row first, bytes B, G, R, unused
    bool hasAlpha = false;
    std::vector<std::uint8_t> alpha;   // width * height when hasAlpha, else empty
};

// True when width x height is a size pelk accepts: both at least 1 and at
// most kMaxPicturePixels pixels in all.
inline bool IsAcceptedSize(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPicturePixels &&
           height <= kMaxPicturePixels / width;
}
