// Frame bitmaps laid out the way hosts hand them to runProc: rows padded
// to a larger pitch, running up or down in memory, with guard words before
// and after the frame so that a stray read or write shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "virtualdub/host_interface.h"
#include "tests/engine/test_frames.h"

struct HostBitmap {
    int width;
    int height;
    std::ptrdiff_t rowWords;   // signed distance between rows, in pixels
    std::size_t firstRow;      // index of row 0 (the row at `data`)
    std::vector<std::uint32_t> words;
};

constexpr std::size_t kGuardWords = 64;

// `padPixels` unused pixels follow every row; with `negativePitch` row 0
// (the host's `data`) lies at the highest address and the pitch is negative.
// Every word, guards included, starts as `fill`.
HostBitmap MakeHostBitmap(int width, int height, int padPixels, bool negativePitch,
                          std::uint32_t fill);

// Describes the bitmap in the host's record: data, w, h, pitch and the rest.
void DescribeBitmap(HostBitmap& bitmap, VFBitmap& record);

std::size_t PixelIndex(const HostBitmap& bitmap, int x, int y);
void WriteImage(HostBitmap& bitmap, const Image& image);
Image ReadImage(const HostBitmap& bitmap);

// Words outside the frame's pixels (guards and row padding) that no longer hold `fill`.
int ChangedWordsOutsidePixels(const HostBitmap& bitmap, std::uint32_t fill);
