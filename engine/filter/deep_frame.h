// The filter on frames of 9- to 16-bit samples, at full precision.
//
// What it gives, for bit depth b and largest sample M = 2^b - 1, with the
// settings clamped into the engine ranges as on 8-bit frames:
// - Means are floors of the sums of the in-frame samples of the disc over
//   their count, on the deep samples, as on 8-bit frames.
// - Each channel's distance from the detection mean to the centre is taken in
//   8-bit levels: floor(255 * (mean - centre) / M), rounded down as a signed
//   number, the way the 8-bit mean itself is rounded down. The deviation is
//   the largest magnitude of the three (at most 256 counts: larger ones,
//   from samples above M, count as 256). Dynamic range, median threshold and
//   the adaptive diameter table work on that deviation exactly as on 8-bit
//   frames; diameters are unchanged.
// - The median is the sample at sorted position count / 2. Median amount 255
//   takes it, 0 keeps the centre, and any other amount moves the centre
//   toward it by trunc((median - centre) * f) deep steps, f the amount's
//   factor of the 8-bit blend table.
// - Debug mode draws the 8-bit colours with each level v written as
//   (v * M + 127) / 255; bypass and kept pixels copy blue, green and red.
// - The unused fourth sample is never read and written as 0.
// For a 16-bit frame of 8-bit values times 257 this means: every decision
// (kept, mean, median, adaptive diameter) is that of the 8-bit frame; a
// median taken whole is exactly the 8-bit median times 257; a mean lies
// 0 ... 256 above 257 times the 8-bit mean; a blended median lies 0 ... 256
// from 257 times the 8-bit result, on the median's side (the blend works on
// the deep difference, which the 8-bit table rounds at 8 bits, so the two
// agree exactly only for amounts 0 and 255); debug colours are exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/settings/filter_config.h"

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

struct DeepScratch;

// Filters every pixel of `output` from `source` (separate buffers) as the
// header comment describes. Needs the shared work tables; with none built, or
// with bypass on, it copies the source. Returns 0; returns 1 and writes
// nothing when the views disagree in size or bit depth, the bit depth lies
// outside 9 ... 16, or no memory is left for the working memory (one
// DeepScratch, taken from the heap).
int FilterDeepFrame(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config);

// Filters rows firstRow to endRow - 1 of `output` (clipped to the frame)
// exactly as FilterDeepFrame does, using only `scratch` as working memory:
// any split of a frame into row ranges, filtered on separate threads each
// with its own scratch, gives the same frame. Returns 0, or 1 as
// FilterDeepFrame for views that do not fit.
int FilterDeepFrameRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                        int firstRow, int endRow, DeepScratch& scratch);

// The straightforward deep filter: every window gathered, every median
// found by sorting. Kept as the reference the faster path is checked
// against. Same contract as FilterDeepFrame, without working memory.
int FilterDeepFrameReference(const DeepFrameView& source, const DeepFrameView& output,
                             const FilterConfig& config);

// Whether the two views can be filtered one into the other.
bool DeepViewsFit(const DeepFrameView& source, const DeepFrameView& output);

// The largest sample of a bit depth, 2^bitDepth - 1.
constexpr int DeepMaxSample(int bitDepth) { return (1 << bitDepth) - 1; }

// floor(255 * difference / maxSample), the signed distance in 8-bit levels,
// for |difference| up to 2 * maxSample.
int DeepLevelDifference(int difference, int maxSample);

// The deviation of a pixel from its three channels' distances (mean - centre,
// in deep steps): the largest level magnitude, capped at 256.
int DeepDeviation(const int* differences, int maxSample);

// The factor of median amount `amount` (1 ... 254), the very double the
// 8-bit blend table's row is made with.
double DeepBlendFactor(int amount);

// The centre moved toward the median by trunc((median - centre) * factor).
inline int DeepBlend(int centre, int median, double factor) {
    return centre + static_cast<int>(static_cast<double>(median - centre) * factor);
}

// An 8-bit level (0 ... 255) as a sample of maxSample: (level * maxSample + 127) / 255.
inline int DeepLevelSample(int level, int maxSample) { return (level * maxSample + 127) / 255; }
