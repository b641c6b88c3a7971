// Between AviSynth+'s 8-bit RGB frames and the engine's packed frames (bytes
// blue, green, red, unused; rows top-down without gaps). AviSynth+ keeps
// interleaved RGB bottom-up, the first row in memory being the picture's
// last, and planar RGB top-down in the plane order G, B, R.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filter_config.h"

struct ConstPlane {
    const std::uint8_t* row0; // the first row in memory
    std::ptrdiff_t pitch;
};

struct Plane {
    std::uint8_t* row0;
    std::ptrdiff_t pitch;
};

// RGB32 as the engine's view, top-down: its last row in memory first, the
// pitch negative. The engine reads and writes such frames in place.
FrameView Bgra32View(std::uint8_t* row0, std::ptrdiff_t pitch, int width, int height);

// The alpha bytes of an RGB32 frame, which the engine does not keep, copied
// from the source into the filtered frame.
void CopyAlpha(ConstPlane source, Plane output, int width, int height);

// RGB24 to and from width x height packed pixels, the unused byte zero.
void PackBgr24(ConstPlane frame, int width, int height, std::uint32_t* packed);
void UnpackBgr24(const std::uint32_t* packed, int width, int height, Plane frame);

// Planar RGB (planes red, green, blue) to and from packed pixels.
void PackPlanes(const ConstPlane (&rgb)[3], int width, int height, std::uint32_t* packed);
void UnpackPlanes(const std::uint32_t* packed, int width, int height, const Plane (&rgb)[3]);

// A plane passed through unchanged (planar RGB's alpha).
void CopyPlane(ConstPlane source, Plane output, int width, int height);
