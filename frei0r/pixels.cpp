/*
 * Swaps the red and blue bytes of each pixel, in either direction. The engine's fourth byte
 * carries no alpha, so the way back takes it from a second frame.
 */
#include "frei0r/pixels.h"

#include <cstring>

// Byte by byte, so the result is the same whatever the machine's byte order.
void RgbaToEngine(const std::uint32_t* rgba, std::uint32_t* engine, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        std::uint8_t in[4];
        std::memcpy(in, &rgba[k], 4);
        // Bytes 10, 20, 30, 255 become 30, 20, 10, 0.
        const std::uint8_t out[4] = {in[2], in[1], in[0], 0};
        std::memcpy(&engine[k], out, 4);
    }
}

void EngineToRgba(const std::uint32_t* engine, const std::uint32_t* alphaSource,
                  std::uint32_t* rgba, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        std::uint8_t colour[4];
        std::uint8_t alpha[4];
        std::memcpy(colour, &engine[k], 4);
        std::memcpy(alpha, &alphaSource[k], 4);
        const std::uint8_t out[4] = {colour[2], colour[1], colour[0], alpha[3]};
        std::memcpy(&rgba[k], out, 4);
    }
}
