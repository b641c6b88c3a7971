// Between VapourSynth's planar RGB24 frames (one byte plane each for red,
// green and blue, rows `stride` bytes apart) and the engine's packed frames
// (bytes blue, green, red, unused; rows without gaps).
#pragma once

#include <cstddef>
#include <cstdint>

struct ConstRgbPlanes {
    const std::uint8_t* plane[3]; // red, green, blue, as VapourSynth numbers them
    std::ptrdiff_t stride[3];
};

struct RgbPlanes {
    std::uint8_t* plane[3];
    std::ptrdiff_t stride[3];
};

// Packs width x height pixels into `packed` with the unused byte zero.
void PackPlanes(const ConstRgbPlanes& planes, int width, int height, std::uint32_t* packed);

// Splits width x height packed pixels into the three planes; the unused byte is dropped.
void UnpackPlanes(const std::uint32_t* packed, int width, int height, const RgbPlanes& planes);
