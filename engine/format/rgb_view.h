// The RGB frame the filter decides on, made from a frame's planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/format/plane_format.h"
#include "engine/frame/deep_frame_view.h"
#include "engine/frame/frame_view.h"

// Four samples a pixel, blue, green, red, unused, at the planes' own bit
// depth: bytes at 8 bits (the engine's FrameView), else 16-bit words from
// 0 to 2^bitDepth - 1. Rows lie `pitch` bytes apart. Does not own the pixels.
struct RgbView {
    void* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t pitch = 0;
    std::int32_t bitDepth = 8;
};

// Bytes one pixel of a view of `bitDepth` takes: 4 at 8 bits, else 8.
int RgbViewPixelBytes(int bitDepth);

// The engine's view of an 8-bit RgbView.
inline FrameView EightBitFrameView(const RgbView& view) {
    return FrameView{static_cast<std::uint32_t*>(view.pixels), view.width, view.height, view.pitch};
}

// The deep filter's view of a 9- to 16-bit RgbView.
inline DeepFrameView DeepView(const RgbView& view) {
    return DeepFrameView{static_cast<std::uint16_t*>(view.pixels), view.width, view.height,
                         view.pitch, view.bitDepth};
}

// A 9- to 16-bit view as the engine's 8-bit pixels (`pixels`: width x height,
// rows without gaps), each sample rounded to the nearest 8-bit level: what
// the noise estimate reads.
void EightBitPixels(const RgbView& view, std::uint32_t* pixels);

// Fills `view` (input's size and bit depth) with the input as full-range
// RGB: YUV through its matrix and range, its chroma placed as sited and
// interpolated linearly between samples (the edge samples held beyond the
// edges), grey as equal red, green and blue, RGB planes as they are. The
// unused samples are 0. For an 8-bit input this is the frame a host that
// converts to RGB32 would give the filter.
void MakeRgbView(const PlaneSet& input, const RgbView& view);
