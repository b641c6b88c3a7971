// Frames as frei0r hosts pass them to an RGBA8888 plugin (bytes red, green,
// blue, alpha per pixel) and as the engine and `pelk --raw` take them (bytes
// blue, green, red, unused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

Rgba RgbaAt(const std::uint32_t* frame, std::size_t index);
std::uint32_t RgbaWord(Rgba pixel);

// Engine word 0xXXRRGGBB, as the engine reads it on this machine.
std::uint32_t EngineWordFromRgba(Rgba pixel, std::uint8_t unused);

// The first pixel whose colours differ, with both values, or "" when the
// colours all agree; bytes 0, 1, 2 of every `rgba` pixel against bytes 2, 1,
// 0 of the `engine` pixel at the same place.
std::string FirstColourDifference(const std::uint32_t* rgba, const std::uint32_t* engine,
                                  std::size_t count, int width);

// The first pixel whose alpha differs, or "".
std::string FirstAlphaDifference(const std::uint32_t* rgba, const std::uint32_t* expected,
                                 std::size_t count, int width);

// Raw byte streams as whole frames of 32-bit words.
std::vector<std::uint32_t> WordsFromBytes(const std::string& bytes);
std::string BytesFromWords(const std::vector<std::uint32_t>& words);
