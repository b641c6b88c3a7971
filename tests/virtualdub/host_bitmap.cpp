/*
 * Builds and inspects 32-bit frame bitmaps held in one vector of words, with guard words at both
 * ends. MakeHostBitmap fixes the geometry, and the other functions find pixels through PixelIndex,
 * so rows running up or down in memory need no separate code.
 */
#include "tests/virtualdub/host_bitmap.h"

HostBitmap MakeHostBitmap(int width, int height, int padPixels, bool negativePitch,
                          std::uint32_t fill) {
    const std::ptrdiff_t stride = width + padPixels;
    // The last row gets no padding, since the guard follows it directly. Width 4, padding 2 and
    // height 3 give a stride of 6 and a span of 2 * 6 + 4 = 16 words.
    const std::size_t span = height > 0 ? static_cast<std::size_t>((height - 1) * stride + width) : 0;
    HostBitmap bitmap{width, height, negativePitch ? -stride : stride, 0,
                      std::vector<std::uint32_t>(span + 2 * kGuardWords, fill)};
    // In that example a negative pitch puts row 0 at 64 + 12 = 76 and row 2 at 76 - 12 = 64, the
    // first word after the guard.
    bitmap.firstRow = kGuardWords + (negativePitch && height > 0 ? (height - 1) * stride : 0);
    return bitmap;
}

void DescribeBitmap(HostBitmap& bitmap, VFBitmap& record) {
    // The record borrows this storage, so the bitmap must outlive it and `words` must not be
    // resized.
    record.data = bitmap.words.data() + bitmap.firstRow;
    record.palette = nullptr;
    record.depth = 32;
    record.w = bitmap.width;
    record.h = bitmap.height;
    record.pitch = bitmap.rowWords * 4;
    record.modulo = record.pitch - static_cast<std::ptrdiff_t>(bitmap.width) * 4;
    record.size = record.pitch * bitmap.height;
    record.offset = 0;
}

std::size_t PixelIndex(const HostBitmap& bitmap, int x, int y) {
    // The sum stays signed until the end because `rowWords` may be negative.
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bitmap.firstRow) +
                                    y * bitmap.rowWords + x);
}

void WriteImage(HostBitmap& bitmap, const Image& image) {
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) bitmap.words[PixelIndex(bitmap, x, y)] = ImagePixel(image, x, y);
    }
}

Image ReadImage(const HostBitmap& bitmap) {
    Image image = MakeImage(bitmap.width, bitmap.height, 0);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            image.pixels[static_cast<std::size_t>(y) * bitmap.width + x] = bitmap.words[PixelIndex(bitmap, x, y)];
        }
    }
    return image;
}

int ChangedWordsOutsidePixels(const HostBitmap& bitmap, std::uint32_t fill) {
    std::vector<bool> isPixel(bitmap.words.size(), false);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) isPixel[PixelIndex(bitmap, x, y)] = true;
    }
    int changed = 0;
    for (std::size_t k = 0; k < bitmap.words.size(); ++k) {
        if (!isPixel[k] && bitmap.words[k] != fill) ++changed;
    }
    return changed;
}
