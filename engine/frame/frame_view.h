// The engine's view of a 32-bit frame, and the pixel format both sides of
// the engine use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// One frame of 32-bit pixels, bytes blue, green, red, unused. Rows lie
// `pitch` bytes apart (4 * width when there are no gaps; negative when the
// rows run towards lower addresses). The view does not own the pixels.
struct FrameView {
    std::uint32_t* pixels;
    std::int32_t width;
    std::int32_t height;
    std::ptrdiff_t pitch;
};

inline FrameView MakeFrameView(std::uint32_t* pixels, int width, int height) {
    return FrameView{pixels, width, height, static_cast<std::ptrdiff_t>(width) * 4};
}

inline const std::uint8_t* PixelBytes(const FrameView& frame, int x, int y) {
    return reinterpret_cast<const std::uint8_t*>(frame.pixels) + y * frame.pitch +
           static_cast<std::ptrdiff_t>(x) * 4;
}

inline std::uint32_t PackPixel(int red, int green, int blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue);
}

// Writes through memcpy so that any pitch, aligned or not, stays well defined.
inline void StorePixel(const FrameView& frame, int x, int y, std::uint32_t packed) {
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(frame.pixels) + y * frame.pitch +
                           static_cast<std::ptrdiff_t>(x) * 4;
    std::memcpy(target, &packed, sizeof packed);
}
