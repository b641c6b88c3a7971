// Between the hosts' RGBA8888 frames (bytes red, green, blue, alpha) and the
// engine's frames (bytes blue, green, red, unused).
#pragma once

#include <cstddef>
#include <cstdint>

// Repacks `count` pixels into the engine's order with the unused byte zero.
void RgbaToEngine(const std::uint32_t* rgba, std::uint32_t* engine, std::size_t count);

// Writes the engine's colours with each pixel's alpha from `alphaSource`.
// `alphaSource` may be `rgba` itself: every pixel's alpha is read before the
// pixel is written.
void EngineToRgba(const std::uint32_t* engine, const std::uint32_t* alphaSource,
                  std::uint32_t* rgba, std::size_t count);
