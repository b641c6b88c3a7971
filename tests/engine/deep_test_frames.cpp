/*
 * Builds repeatable 16-bit-per-sample pictures and carries them into and out of frame memory, so
 * that results can be compared exactly. A picture holds one 64-bit word per pixel; WriteDeepImage
 * splits each word into four samples of a DeepBuffer, DeepViewOf exposes that memory as a frame,
 * and ReadDeepImage packs the samples again. FirstDifference then compares two pictures, and
 * ChangedGapSamples looks for writes between the rows, which needs the same fill value that
 * MakeDeepBuffer was given. The random pictures depend on the order of draws, so an added or moved
 * draw changes the pixels after it.
 */
#include "tests/engine/deep_test_frames.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "engine/filter/deep_levels.h"

DeepImage MakeDeepImage(int width, int height, std::uint64_t fill) {
    return DeepImage{width, height, std::vector<std::uint64_t>(static_cast<std::size_t>(width) * height, fill)};
}

namespace {

// The random bits are ORed in, so bits 48-63 of `pixel` must still be 0.
std::uint64_t WithUnused(std::uint64_t pixel, std::uint32_t random) {
    return pixel | static_cast<std::uint64_t>(random & 0xffffu) << 48;
}

// Only mt19937's numbers, which the standard fixes, not its distributions:
// the same pictures with every library.
int ClampTo(int value, int maxSample) { return std::clamp(value, 0, maxSample); }

}  // namespace

// 257 spreads 8 bits over the full 16 without rounding: 255 becomes 65535, and 0x12 becomes
// 0x1212.
DeepImage Times257(const Image& image) {
    std::mt19937 random(99);
    DeepImage deep = MakeDeepImage(image.width, image.height, 0);
    for (std::size_t k = 0; k < image.pixels.size(); ++k) {
        const std::uint32_t pixel = image.pixels[k];
        deep.pixels[k] = WithUnused(PackDeepPixel(static_cast<int>(pixel >> 16 & 0xff) * 257,
                                                  static_cast<int>(pixel >> 8 & 0xff) * 257,
                                                  static_cast<int>(pixel & 0xff) * 257),
                                    random());
    }
    return deep;
}

DeepImage NoisyDeepImage(int width, int height, int bitDepth, std::uint32_t seed) {
    std::mt19937 random(seed);
    const int maxSample = DeepMaxSample(bitDepth);
    // One 8-bit level in steps of this depth, 4 at 10 bits; a depth below 8 would make the shift
    // count negative.
    const int scale = 1 << (bitDepth - 8);
    DeepImage image = MakeDeepImage(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int base = ((x * 11 + y * 7) % 200 + 20) * scale + static_cast<int>(random() % scale);
            int values[3];
            for (int& value : values) {
                // Each channel draws its own kind, six in ten gentle, three in ten stronger and
                // one in ten an outlier, around a base the three share.
                const std::uint32_t kind = random() % 10;
                if (kind < 6) {
                    // The cast to int comes before the subtraction because the draw is unsigned.
                    // At 10 bits the offset runs from -24 to 27.
                    value = base + static_cast<int>(random() % (13 * scale)) - 6 * scale;
                } else if (kind < 9) {
                    value = base + static_cast<int>(random() % (81 * scale)) - 40 * scale;
                } else {
                    value = static_cast<int>(random() % (maxSample + 1));
                }
                // The stronger noise can leave the range: at 10 bits the lowest base is 80 and the
                // offset reaches -160.
                value = ClampTo(value, maxSample);
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] =
                WithUnused(PackDeepPixel(values[2], values[1], values[0]), random());
        }
    }
    return image;
}

DeepImage PhotoLikeDeepImage(int width, int height, int bitDepth, std::uint32_t seed) {
    std::mt19937 random(seed);
    const int maxSample = DeepMaxSample(bitDepth);
    DeepImage image = MakeDeepImage(width, height, 0);
    // Multiples of 2^-32 from 0 up to but not including 1. Sums of four are exact in a double, so
    // the order in which the compiler evaluates the calls cannot change the grain.
    auto uniform = [&] { return static_cast<double>(random()) / 4294967296.0; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double shade = 0.5 + 0.3 * std::sin(x * 0.05) * std::cos(y * 0.07);
            const bool bright = (x / 17 + y / 13) % 5 == 0;  // blocks with edges
            int values[3];
            for (int channel = 0; channel < 3; ++channel) {
                // Grain: the sum of four uniforms, about 1.5 % of full scale.
                const double grain = (uniform() + uniform() + uniform() + uniform() - 2.0) * 0.03;
                double level = shade * (0.8 + 0.1 * channel) + (bright ? 0.2 : 0.0) + grain;
                // The second draw happens only for a speck, so the number of draws varies from
                // pixel to pixel.
                if (random() % 200 == 0) level = uniform();  // specks
                // A bright block can pass full scale: 0.8 * 1.0 + 0.2 plus grain of up to 0.06
                // gives 1.06.
                values[channel] = ClampTo(static_cast<int>(std::lround(level * maxSample)), maxSample);
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] =
                WithUnused(PackDeepPixel(values[2], values[1], values[0]), random());
        }
    }
    return image;
}

DeepBuffer MakeDeepBuffer(int width, int height, int bitDepth, int padPixels, bool bottomUp,
                          std::uint16_t fill) {
    const std::ptrdiff_t stride = 4 * static_cast<std::ptrdiff_t>(width + padPixels);
    // The last row carries no padding. Width 3, height 2 and 1 pixel of padding give a stride of
    // 16 and 16 + 12 = 28 samples; bottom-up, row 0 then starts at 16 and row 1 at 0.
    const std::ptrdiff_t size = height > 0 ? (height - 1) * stride + 4 * width : 0;
    return DeepBuffer{width,
                      height,
                      bitDepth,
                      bottomUp ? -stride : stride,
                      bottomUp && height > 0 ? (height - 1) * stride : 0,
                      std::vector<std::uint16_t>(static_cast<std::size_t>(size), fill)};
}

// The row distance turns from samples into bytes, two each, and keeps its sign. The view points
// into `buffer.samples`, so the buffer must outlive it and not be resized.
DeepFrameView DeepViewOf(DeepBuffer& buffer) {
    return DeepFrameView{buffer.samples.data() + buffer.firstRow, buffer.width, buffer.height,
                         buffer.rowSamples * 2, buffer.bitDepth};
}

namespace {

std::size_t SampleIndex(const DeepBuffer& buffer, int x, int y, int sample) {
    return static_cast<std::size_t>(buffer.firstRow + y * buffer.rowSamples + 4 * x + sample);
}

}  // namespace

// The buffer's size sets the loops, so the image must be at least as wide and as high. Padding is
// left untouched, which ChangedGapSamples relies on.
void WriteDeepImage(DeepBuffer& buffer, const DeepImage& image) {
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            const std::uint64_t pixel = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            for (int sample = 0; sample < 4; ++sample) {
                buffer.samples[SampleIndex(buffer, x, y, sample)] =
                    static_cast<std::uint16_t>(pixel >> (16 * sample));
            }
        }
    }
}

DeepImage ReadDeepImage(const DeepBuffer& buffer, bool withUnused) {
    DeepImage image = MakeDeepImage(buffer.width, buffer.height, 0);
    const int samples = withUnused ? 4 : 3;
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            std::uint64_t pixel = 0;
            for (int sample = 0; sample < samples; ++sample) {
                pixel |= static_cast<std::uint64_t>(buffer.samples[SampleIndex(buffer, x, y, sample)])
                         << (16 * sample);
            }
            image.pixels[static_cast<std::size_t>(y) * buffer.width + x] = pixel;
        }
    }
    return image;
}

// Marks the samples that belong to pixels and checks the rest. A stray write of `fill` itself goes
// unnoticed, so choose a value the tested code is unlikely to write.
int ChangedGapSamples(const DeepBuffer& buffer, std::uint16_t fill) {
    std::vector<bool> inFrame(buffer.samples.size(), false);
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            for (int sample = 0; sample < 4; ++sample) inFrame[SampleIndex(buffer, x, y, sample)] = true;
        }
    }
    int changed = 0;
    for (std::size_t k = 0; k < buffer.samples.size(); ++k) {
        if (!inFrame[k] && buffer.samples[k] != fill) ++changed;
    }
    return changed;
}

std::string FirstDifference(const DeepImage& a, const DeepImage& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (std::size_t k = 0; k < a.pixels.size(); ++k) {
        // Whole words are compared, so a difference in the unused sample alone counts too.
        if (a.pixels[k] == b.pixels[k]) continue;
        const int x = static_cast<int>(k % static_cast<std::size_t>(a.width));
        const int y = static_cast<int>(k / static_cast<std::size_t>(a.width));
        std::string text = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "):";
        for (int channel = 0; channel < 4; ++channel) {
            text += " " + std::to_string(a.pixels[k] >> (16 * channel) & 0xffff) + "/" +
                    std::to_string(b.pixels[k] >> (16 * channel) & 0xffff);
        }
        return text;
    }
    return "";
}
