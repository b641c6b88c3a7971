/*
 * Measures how close a picture is to its clean original, as PSNR and as SSIM, over the three low
 * bytes of each pixel. PSNR comes from one sum of squared differences over all three channels,
 * SSIM from the mean over overlapping 8x8 windows, built from sums of 4x4 blocks and averaged over
 * the channels. Both pictures must have the same size, as indexes come from the first one's width.
 */
#include "bench/quality/picture_quality.h"

#include <cmath>
#include <cstddef>

namespace {

int Channel(std::uint32_t pixel, int channel) { return (pixel >> (8 * channel)) & 0xff; }

// Sums over one 4x4 block of a channel in both pictures.
struct BlockSums {
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t squares = 0; // a^2 + b^2
    std::int64_t products = 0;

    // Sums of separate blocks simply add up, which lets four 4x4 blocks make one 8x8 window.
    BlockSums& operator+=(const BlockSums& other) {
        a += other.a;
        b += other.b;
        squares += other.squares;
        products += other.products;
        return *this;
    }
};

BlockSums SumBlock(const PictureView& picture, const PictureView& clean, int channel, int left,
                   int top) {
    BlockSums sums;
    for (int y = top; y < top + 4; ++y) {
        for (int x = left; x < left + 4; ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * picture.width + x;
            const std::int64_t a = Channel(picture.pixels[index], channel);
            const std::int64_t b = Channel(clean.pixels[index], channel);
            sums.a += a;
            sums.b += b;
            sums.squares += a * a + b * b;
            sums.products += a * b;
        }
    }
    return sums;
}

// SSIM of one 8x8 window from its sums of 64 samples.
double WindowSsim(const BlockSums& s) {
    constexpr double c1 = 0.01 * 0.01 * 255 * 255 * 64;
    constexpr double c2 = 0.03 * 0.03 * 255 * 255 * 64 * 63;
    const double a = static_cast<double>(s.a);
    const double b = static_cast<double>(s.b);
    // Both are scaled by 64 * 63 against the sample values, as c2 is, and stay exact integers
    // until the cast. Identical pictures give a = b and variances = 2 * covariance, so the result
    // is 1.
    const double variances = static_cast<double>(s.squares * 64 - s.a * s.a - s.b * s.b);
    const double covariance = static_cast<double>(s.products * 64 - s.a * s.b);
    return (2 * a * b + c1) * (2 * covariance + c2) / ((a * a + b * b + c1) * (variances + c2));
}

// Windows step by 4 pixels: 16x16 has 4x4 blocks and 3x3 windows. Columns and rows beyond a
// multiple of 4 are left out, and a side under 8 pixels gives 1.0.
double ChannelSsim(const PictureView& picture, const PictureView& clean, int channel) {
    const int blocksAcross = picture.width / 4;
    const int blocksDown = picture.height / 4;
    if (blocksAcross < 2 || blocksDown < 2) return 1.0;
    std::vector<BlockSums> above(blocksAcross);
    std::vector<BlockSums> below(blocksAcross);
    for (int x = 0; x < blocksAcross; ++x) above[x] = SumBlock(picture, clean, channel, 4 * x, 0);
    double total = 0;
    for (int y = 1; y < blocksDown; ++y) {
        for (int x = 0; x < blocksAcross; ++x) {
            below[x] = SumBlock(picture, clean, channel, 4 * x, 4 * y);
        }
        for (int x = 0; x + 1 < blocksAcross; ++x) {
            BlockSums window = above[x];
            window += above[x + 1];
            window += below[x];
            window += below[x + 1];
            total += WindowSsim(window);
        }
        // The lower row becomes the next upper one, so each block is summed once.
        above.swap(below);
    }
    return total / (static_cast<double>(blocksAcross - 1) * (blocksDown - 1));
}

} // namespace

double PicturePsnr(const PictureView& picture, const PictureView& clean) {
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    std::uint64_t squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            const int difference = Channel(picture.pixels[i], channel) - Channel(clean.pixels[i], channel);
            squares += static_cast<std::uint64_t>(difference * difference);
        }
    }
    // Equal pictures would divide by zero below.
    if (squares == 0) return kPerfectPsnr;
    // Three samples per pixel. If every sample is off by 1, this is 1 and the result about 48.13
    // dB.
    const double meanSquare = static_cast<double>(squares) / (3.0 * static_cast<double>(count));
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

double PictureSsim(const PictureView& picture, const PictureView& clean) {
    return (ChannelSsim(picture, clean, 0) + ChannelSsim(picture, clean, 1) +
            ChannelSsim(picture, clean, 2)) /
           3.0;
}
