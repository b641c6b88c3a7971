/*
 * Converts between three separate 8-bit planes and one packed 32-bit word a pixel, in both
 * directions. Packed rows follow one another without padding, while each plane has its own stride
 * in bytes, which may exceed the width.
 */
#include "vapoursynth/planes.h"

// Whole words built from byte values, not from memory, so the layout is
// the engine's on every byte order, and the plain loops vectorise.
void PackPlanes(const ConstRgbPlanes& planes, int width, int height, std::uint32_t* packed) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* red = planes.plane[0] + y * planes.stride[0];
        const std::uint8_t* green = planes.plane[1] + y * planes.stride[1];
        const std::uint8_t* blue = planes.plane[2] + y * planes.stride[2];
        std::uint32_t* row = packed + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Red 0x12, green 0x34 and blue 0x56 give 0x00123456; the top byte stays zero.
            row[x] = static_cast<std::uint32_t>(red[x]) << 16 |
                     static_cast<std::uint32_t>(green[x]) << 8 | blue[x];
        }
    }
}

void UnpackPlanes(const std::uint32_t* packed, int width, int height, const RgbPlanes& planes) {
    for (int y = 0; y < height; ++y) {
        // Byte writes may alias anything, so without __restrict the compiler must allow for them
        // changing `row`. The planes and the packed buffer must therefore never overlap.
        std::uint8_t* __restrict red = planes.plane[0] + y * planes.stride[0];
        std::uint8_t* __restrict green = planes.plane[1] + y * planes.stride[1];
        std::uint8_t* __restrict blue = planes.plane[2] + y * planes.stride[2];
        const std::uint32_t* __restrict row = packed + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // The cast keeps the low 8 bits, so whatever the top byte holds is dropped.
            red[x] = static_cast<std::uint8_t>(row[x] >> 16);
            green[x] = static_cast<std::uint8_t>(row[x] >> 8);
            blue[x] = static_cast<std::uint8_t>(row[x]);
        }
    }
}
