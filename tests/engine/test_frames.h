// Pictures as plain pixel arrays, and frames laid out in memory the way hosts
// hand them over: rows a whole number of pixels apart, running up or down,
// in a buffer exactly as large as the rows need so that the sanitizers see
// every access outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/settings/filter_config.h"
#include "engine/frame/frame_view.h"

// A picture without gaps: pixel (x, y) at y * width + x, as 0xXXRRGGBB.
struct Image {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

Image MakeImage(int width, int height, std::uint32_t fill);
std::uint32_t ImagePixel(const Image& image, int x, int y);

// Mostly gentle noise with rarer strong noise and outliers, so that every
// decision of the filter turns up; the unused top byte is random too.
Image NoisyImage(int width, int height, std::uint32_t seed);

struct FrameBuffer {
    int width;
    int height;
    std::ptrdiff_t rowWords;  // signed distance from one row to the next, in pixels
    std::ptrdiff_t firstRow;  // index in words of pixel (0, 0)
    std::vector<std::uint32_t> words;
};

// Rows of `width` pixels followed by `padPixels` unused ones; with `bottomUp`
// row 0 lies at the highest address. Every word starts as `fill`.
FrameBuffer MakeFrameBuffer(int width, int height, int padPixels, bool bottomUp,
                            std::uint32_t fill);
FrameView ViewOf(FrameBuffer& buffer);
std::size_t WordIndex(const FrameBuffer& buffer, int x, int y);

void WriteImage(FrameBuffer& buffer, const Image& image);
Image ReadImage(const FrameBuffer& buffer);

// Number of words outside the frame's pixels that no longer hold `fill`.
int ChangedGapWords(const FrameBuffer& buffer, std::uint32_t fill);
