// Deep pictures as plain arrays, and deep frames laid out in memory as hosts
// hand them over (rows running up or down, padding between them), in
// buffers exactly as large as the rows need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/filter/deep_frame.h"
#include "tests/engine/test_frames.h"

// Pixel (x, y) at y * width + x, packed as LoadDeepPixel packs it, with
// the unused sample in bits 48-63.
struct DeepImage {
    int width;
    int height;
    std::vector<std::uint64_t> pixels;
};

DeepImage MakeDeepImage(int width, int height, std::uint64_t fill);

// Every sample of an 8-bit picture times 257, the unused one random.
DeepImage Times257(const Image& image);

// NoisyImage's kinds of noise at the bit depth's own precision: gentle
// noise, stronger noise and outliers around a gradient; the unused sample
// random.
DeepImage NoisyDeepImage(int width, int height, int bitDepth, std::uint32_t seed);

// Smooth shading with fine grain, a few edges and specks, as a camera
// gives: most pixels close to their neighbours at full precision.
DeepImage PhotoLikeDeepImage(int width, int height, int bitDepth, std::uint32_t seed);

struct DeepBuffer {
    int width;
    int height;
    int bitDepth;
    std::ptrdiff_t rowSamples;  // signed distance from one row to the next, in samples
    std::ptrdiff_t firstRow;    // index of pixel (0, 0)'s first sample
    std::vector<std::uint16_t> samples;
};

DeepBuffer MakeDeepBuffer(int width, int height, int bitDepth, int padPixels, bool bottomUp,
                          std::uint16_t fill);
DeepFrameView DeepViewOf(DeepBuffer& buffer);
void WriteDeepImage(DeepBuffer& buffer, const DeepImage& image);
// The blue, green and red samples only; the unused one reads as 0 when
// `withUnused` is false.
DeepImage ReadDeepImage(const DeepBuffer& buffer, bool withUnused = false);
// Samples outside the frame's pixels that no longer hold `fill`.
int ChangedGapSamples(const DeepBuffer& buffer, std::uint16_t fill);

// The first pixel where two images differ, as text, or "" when they are equal.
std::string FirstDifference(const DeepImage& a, const DeepImage& b);
