/*
 * Moves 8-bit interleaved RGB between bottom-up frames and top-down pixels: RGB24 by packing and
 * unpacking, RGB32 through a view that needs no copy. PictureRow and Bgra32View do the flipping.
 * CopyAlpha and CopyPlane keep memory order, since their source and output run the same way.
 */
#include "avisynth/pixels.h"

#include <cstring>

namespace {

// Row y of the picture, top-down, in a bottom-up interleaved frame.
const std::uint8_t* PictureRow(ConstPlane frame, int height, int y) {
    // With a height of 480, picture row 0 is memory row 479 and picture row 479 is row0.
    return frame.row0 + static_cast<std::ptrdiff_t>(height - 1 - y) * frame.pitch;
}

std::uint8_t* PictureRow(Plane frame, int height, int y) {
    return frame.row0 + static_cast<std::ptrdiff_t>(height - 1 - y) * frame.pitch;
}

} // namespace

FrameView Bgra32View(std::uint8_t* row0, std::ptrdiff_t pitch, int width, int height) {
    // With a height of 3 and a pitch of 1024, the view starts 2048 bytes in and steps back 1024 a
    // row, ending at row0.
    std::uint8_t* top = row0 + static_cast<std::ptrdiff_t>(height - 1) * pitch;
    return FrameView{reinterpret_cast<std::uint32_t*>(top), width, height, -pitch};
}

void CopyAlpha(ConstPlane source, Plane output, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = source.row0 + y * source.pitch;
        std::uint8_t* to = output.row0 + y * output.pitch;
        for (int x = 0; x < width; ++x) to[4 * x + 3] = from[4 * x + 3];
    }
}

// Whole words built from byte values, not from memory, so the layout is the
// engine's on every byte order, and the plain loops vectorise.
void PackBgr24(ConstPlane frame, int width, int height, std::uint32_t* packed) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* bytes = PictureRow(frame, height, y);
        std::uint32_t* row = packed + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[x] = PackPixel(bytes[3 * x + 2], bytes[3 * x + 1], bytes[3 * x]);
        }
    }
}

void UnpackBgr24(const std::uint32_t* packed, int width, int height, Plane frame) {
    for (int y = 0; y < height; ++y) {
        // __restrict promises the compiler that the frame and the packed pixels do not overlap;
        // callers must keep to that.
        std::uint8_t* __restrict bytes = PictureRow(frame, height, y);
        const std::uint32_t* __restrict row = packed + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Blue is the lowest byte: 0x00102030 unpacks to blue 0x30, green 0x20, red 0x10.
            bytes[3 * x] = static_cast<std::uint8_t>(row[x]);
            bytes[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
            bytes[3 * x + 2] = static_cast<std::uint8_t>(row[x] >> 16);
        }
    }
}

void CopyPlane(ConstPlane source, Plane output, int rowBytes, int height) {
    for (int y = 0; y < height; ++y) {
        // Copied row by row because the two pitches may differ. The length is in bytes, so 640
        // samples of 16 bits need 1280.
        std::memcpy(output.row0 + y * output.pitch, source.row0 + y * source.pitch,
                    static_cast<std::size_t>(rowBytes));
    }
}
