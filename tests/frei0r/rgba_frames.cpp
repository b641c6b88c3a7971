/*
 * Converts between pixel structs, 32-bit words and byte strings by copying memory, so bytes keep
 * their order in memory whatever the machine's endianness. The two comparison functions build on
 * the pixel reader, stop at the first mismatch and return a message giving its place and both
 * values.
 */
#include "tests/frei0r/rgba_frames.h"

#include <cstring>

// The index is not checked against the frame's length, so the caller must keep it in range.
Rgba RgbaAt(const std::uint32_t* frame, std::size_t index) {
    Rgba pixel;
    std::memcpy(&pixel, &frame[index], 4);
    return pixel;
}

std::uint32_t RgbaWord(Rgba pixel) {
    std::uint32_t word;
    std::memcpy(&word, &pixel, 4);
    return word;
}

std::uint32_t EngineWordFromRgba(Rgba pixel, std::uint8_t unused) {
    // Red 0x11, green 0x22, blue 0x33 and unused 0 lie in memory as 33 22 11 00, which a
    // little-endian machine reads as 0x00112233.
    const std::uint8_t bytes[4] = {pixel.blue, pixel.green, pixel.red, unused};
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

namespace {

// Index 13 in a frame 5 wide gives pixel (3, 2); width must not be zero.
std::string Place(std::size_t index, int width) {
    return "pixel (" + std::to_string(index % static_cast<std::size_t>(width)) + ", " +
           std::to_string(index / static_cast<std::size_t>(width)) + ")";
}

std::string Triple(int a, int b, int c) {
    return std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c);
}

}  // namespace

std::string FirstColourDifference(const std::uint32_t* rgba, const std::uint32_t* engine,
                                  std::size_t count, int width) {
    for (std::size_t k = 0; k < count; ++k) {
        const Rgba got = RgbaAt(rgba, k);
        std::uint8_t want[4];
        std::memcpy(want, &engine[k], 4);
        // The engine's fourth byte is left out, so differing unused bytes do not count.
        if (got.red != want[2] || got.green != want[1] || got.blue != want[0]) {
            return Place(k, width) + ": red/green/blue " + Triple(got.red, got.green, got.blue) +
                   ", expected " + Triple(want[2], want[1], want[0]);
        }
    }
    return "";
}

// Both frames are in RGBA order here, unlike in the colour comparison.
std::string FirstAlphaDifference(const std::uint32_t* rgba, const std::uint32_t* expected,
                                 std::size_t count, int width) {
    for (std::size_t k = 0; k < count; ++k) {
        const int got = RgbaAt(rgba, k).alpha;
        const int want = RgbaAt(expected, k).alpha;
        if (got != want) {
            return Place(k, width) + ": alpha " + std::to_string(got) + ", expected " +
                   std::to_string(want);
        }
    }
    return "";
}

std::vector<std::uint32_t> WordsFromBytes(const std::string& bytes) {
    // The division drops an incomplete last word: 10 bytes give 2 words.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::string BytesFromWords(const std::vector<std::uint32_t>& words) {
    std::string bytes(words.size() * 4, '\0');
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}
