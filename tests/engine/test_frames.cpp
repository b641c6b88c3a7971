/*
 * Makes repeatable test pictures and moves them into and out of frame buffers with padding and
 * either row direction. MakeFrameBuffer settles the layout as a first row and a signed row
 * distance. WordIndex turns these into a position, and writing, reading and the gap check all go
 * through it, so they agree on which words are pixels.
 */
#include "tests/engine/test_frames.h"

#include <random>

Image MakeImage(int width, int height, std::uint32_t fill) {
    // One factor is widened before the multiplication, so the product is not formed in int.
    return Image{width, height,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, fill)};
}

std::uint32_t ImagePixel(const Image& image, int x, int y) {
    return image.pixels[static_cast<std::size_t>(y) * image.width + x];
}

namespace {

// Raw engine output only: the standard fixes mt19937's numbers, not those of
// the distributions, so the pictures are the same with every library.
int Clamp8(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

}  // namespace

// The order of the random() calls is part of the picture: the top byte first, then a kind and a
// value for each channel. An added or moved call changes every picture made from a given seed.
Image NoisyImage(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Image image = MakeImage(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A slanted ramp from 20 to 219, the same for all three channels.
            const int base = (x * 11 + y * 7) % 200 + 20;
            std::uint32_t pixel = (random() & 0xFFu) << 24;
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint32_t kind = random() % 10;
                int value;
                // Six kinds in ten stray by at most 6 from the ramp, three by at most 40, and the
                // last takes any byte value.
                if (kind < 6) {
                    value = base + static_cast<int>(random() % 13) - 6;
                } else if (kind < 9) {
                    value = base + static_cast<int>(random() % 81) - 40;
                } else {
                    value = static_cast<int>(random() % 256);
                }
                // Without the clamp, 219 + 40 = 259 would spill into the next channel and a
                // negative value would set all the bits above it.
                pixel |= static_cast<std::uint32_t>(Clamp8(value)) << (8 * channel);
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    return image;
}

FrameBuffer MakeFrameBuffer(int width, int height, int padPixels, bool bottomUp,
                            std::uint32_t fill) {
    const std::ptrdiff_t stride = width + padPixels;
    // The last row in memory ends the buffer: no padding after it.
    const std::ptrdiff_t size = height > 0 ? (height - 1) * stride + width : 0;
    // Example: width 4, height 3 and 2 padding words give a stride of 6 and 2 * 6 + 4 = 16 words.
    // Bottom-up, row 0 starts at word 12 and row 2 at word 0, with a row distance of -6.
    FrameBuffer buffer{width, height, bottomUp ? -stride : stride,
                       bottomUp && height > 0 ? (height - 1) * stride : 0,
                       std::vector<std::uint32_t>(static_cast<std::size_t>(size), fill)};
    return buffer;
}

// The view points into buffer.words and owns nothing, so the buffer must outlive it and keep its
// size. The row distance becomes bytes and keeps its sign.
FrameView ViewOf(FrameBuffer& buffer) {
    return FrameView{buffer.words.data() + buffer.firstRow, buffer.width, buffer.height,
                     buffer.rowWords * 4};
}

std::size_t WordIndex(const FrameBuffer& buffer, int x, int y) {
    // The sum stays signed until the end because y * rowWords is negative in a bottom-up frame.
    return static_cast<std::size_t>(buffer.firstRow + y * buffer.rowWords + x);
}

// The image must be at least as large as the buffer. Padding words are left alone, so
// ChangedGapWords still finds `fill` there.
void WriteImage(FrameBuffer& buffer, const Image& image) {
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            buffer.words[WordIndex(buffer, x, y)] = ImagePixel(image, x, y);
        }
    }
}

// The result runs top-down without gaps whatever the buffer's layout, so pictures from different
// layouts compare directly.
Image ReadImage(const FrameBuffer& buffer) {
    Image image = MakeImage(buffer.width, buffer.height, 0);
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            image.pixels[static_cast<std::size_t>(y) * buffer.width + x] =
                buffer.words[WordIndex(buffer, x, y)];
        }
    }
    return image;
}

int ChangedGapWords(const FrameBuffer& buffer, std::uint32_t fill) {
    // Whatever WordIndex does not reach for a pixel inside the frame counts as gap.
    std::vector<bool> isPixel(buffer.words.size(), false);
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) isPixel[WordIndex(buffer, x, y)] = true;
    }
    int changed = 0;
    for (std::size_t i = 0; i < buffer.words.size(); ++i) {
        if (!isPixel[i] && buffer.words[i] != fill) ++changed;
    }
    return changed;
}
