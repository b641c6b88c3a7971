// Between AviSynth+'s interleaved 8-bit RGB frames and the engine's packed
// frames (bytes blue, green, red, unused; rows top-down without gaps).
// AviSynth+ keeps interleaved RGB bottom-up, the first row in memory being
// the picture's last. Planar frames go through the engine's format layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/settings/filter_config.h"
#include "engine/frame/frame_view.h"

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

// `rowBytes` of each of `height` rows passed through unchanged (an alpha plane).
void CopyPlane(ConstPlane source, Plane output, int rowBytes, int height);
