// The engine's view of a frame of 9- to 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int kMinDeepBitDepth = 9;
constexpr int kMaxDeepBitDepth = 16;

// One frame of 9- to 16-bit samples, four per pixel in memory: blue, green,
// red, unused (the unused sample is ignored on input and written as 0). Rows
// lie `pitch` bytes apart (negative when they run towards lower addresses).
// The view does not own the pixels.
struct DeepFrameView {
    std::uint16_t* pixels;
    std::int32_t width;
    std::int32_t height;
    std::ptrdiff_t pitch;
    std::int32_t bitDepth;  // 9 ... 16: samples lie in 0 ... 2^bitDepth - 1
};

inline DeepFrameView MakeDeepFrameView(std::uint16_t* pixels, int width, int height, int bitDepth) {
    return DeepFrameView{pixels, width, height, static_cast<std::ptrdiff_t>(width) * 8, bitDepth};
}

// Blue, green and red of pixel (x, y) in 16-bit fields, blue lowest, unused 0.
// Through memcpy, so that any pitch stays well defined.
inline std::uint64_t LoadDeepPixel(const DeepFrameView& frame, int x, int y) {
    std::uint64_t pixel;
    std::memcpy(&pixel,
                reinterpret_cast<const std::uint8_t*>(frame.pixels) + y * frame.pitch +
                    static_cast<std::ptrdiff_t>(x) * 8,
                sizeof pixel);
    return pixel & 0xffffffffffffu;
}

inline std::uint64_t PackDeepPixel(int red, int green, int blue) {
    return static_cast<std::uint64_t>(red) << 32 | static_cast<std::uint64_t>(green) << 16 |
           static_cast<std::uint64_t>(blue);
}

// Channel 0 blue, 1 green, 2 red.
inline int DeepChannelOf(std::uint64_t pixel, int channel) {
    return static_cast<int>(pixel >> (16 * channel) & 0xffffu);
}

inline void StoreDeepPixel(const DeepFrameView& frame, int x, int y, std::uint64_t packed) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(frame.pixels) + y * frame.pitch +
                    static_cast<std::ptrdiff_t>(x) * 8,
                &packed, sizeof packed);
}
