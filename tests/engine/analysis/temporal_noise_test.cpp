#include "engine/analysis/temporal_noise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/engine/test_frames.h"
#include "tests/makers/add-grain/grain.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 160;

// Texture everywhere, as of gravel: levels that jump from pixel to pixel by
// up to 60 levels in a fixed pattern, each channel its own, with no flat
// area at all. The one-picture measure reads it as strong grain.
int Gravel(int x, int y, int channel) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                      static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(channel) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return 70 + static_cast<int>(h % 61) + (x + y) / 8;
}

// The texture seen through a window moved by (dx, dy) pixels, with grain.
Image PannedFrame(int dx, int dy, double sigma, GrainSize size, std::uint64_t seed) {
    Image image = MakeImage(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.pixels[static_cast<std::size_t>(y) * kWidth + x] =
                PackPixel(Gravel(x + dx, y + dy, 0), Gravel(x + dx, y + dy, 1),
                          Gravel(x + dx, y + dy, 2));
        }
    }
    if (sigma > 0) {
        AddGrain(reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, sigma,
                 size, seed);
    }
    return image;
}

FrameView View(Image& image) { return MakeFrameView(image.pixels.data(), image.width, image.height); }

TEST(NoiseAcrossFrames, TextureCancelsAndTheGrainOfEachFrameRemains) {
    const struct Case {
        int dx, dy; // the second frame's window against the first's
        double sigma;
        GrainSize size;
    } cases[] = {
        {1, 0, 0, GrainSize::Fine},   {3, -2, 0, GrainSize::Fine},  {-6, 6, 0, GrainSize::Fine},
        {2, 1, 4, GrainSize::Fine},   {2, 1, 8, GrainSize::Fine},   {-5, 3, 16, GrainSize::Fine},
        {0, 0, 8, GrainSize::Fine},   {2, 1, 8, GrainSize::Coarse}, {4, 0, 16, GrainSize::Coarse},
    };
    for (const Case& c : cases) {
        const bool coarse = c.size == GrainSize::Coarse;
        SCOPED_TRACE("moved (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + "), " +
                     (coarse ? "coarse" : "fine") + " grain of " + std::to_string(c.sigma));
        Image first = PannedFrame(0, 0, c.sigma, c.size, 1);
        Image second = PannedFrame(c.dx, c.dy, c.sigma, c.size, 2);
        NoiseEstimate estimate{};
        ASSERT_EQ(EstimateNoiseAcrossFrames(View(first), View(second), estimate),
                  FramePairReading::Measured);
        ASSERT_TRUE(estimate.measured);
        EXPECT_EQ(estimate.blockiness, 0);
        for (int channel = 0; channel < 3; ++channel) {
            if (c.sigma == 0) {
                EXPECT_EQ(estimate.strength[channel], 0) << "channel " << channel;
            } else {
                EXPECT_NEAR(estimate.strength[channel] / 100.0, c.sigma, c.sigma * 0.08)
                    << "channel " << channel;
            }
        }
        if (c.sigma > 0) {
            if (coarse) {
                EXPECT_GE(estimate.coarseness, 67);
            } else {
                EXPECT_LE(estimate.coarseness, 33);
            }
        }
    }
}

TEST(NoiseAcrossFrames, TellsRepeatedAndUnmatchableFramesApart) {
    Image frame = PannedFrame(0, 0, 6, GrainSize::Fine, 3);
    Image copy = frame;
    NoiseEstimate estimate{};
    EXPECT_EQ(EstimateNoiseAcrossFrames(View(frame), View(copy), estimate),
              FramePairReading::Duplicate);
    EXPECT_FALSE(estimate.measured);

    Image smaller = MakeImage(kWidth - 1, kHeight, PackPixel(100, 100, 100));
    EXPECT_EQ(EstimateNoiseAcrossFrames(View(frame), View(smaller), estimate),
              FramePairReading::Unmatched);
    // Too small for one block and its search.
    Image tiny = MakeImage(20, 20, PackPixel(100, 100, 100));
    Image tinyToo = MakeImage(20, 20, PackPixel(101, 100, 100));
    EXPECT_EQ(EstimateNoiseAcrossFrames(View(tiny), View(tinyToo), estimate),
              FramePairReading::Unmatched);
    // Clipped everywhere: white under strong grain shows nothing.
    Image white = MakeImage(kWidth, kHeight, PackPixel(255, 255, 255));
    Image whiteToo = white;
    AddGrain(reinterpret_cast<std::uint8_t*>(white.pixels.data()), kWidth, kHeight, 20,
             GrainSize::Fine, 4);
    AddGrain(reinterpret_cast<std::uint8_t*>(whiteToo.pixels.data()), kWidth, kHeight, 20,
             GrainSize::Fine, 5);
    EXPECT_EQ(EstimateNoiseAcrossFrames(View(white), View(whiteToo), estimate),
              FramePairReading::Unmatched);
}

// A saturated colour: red at the top of its range is clipped under grain
// nearly everywhere, and takes the strength green and blue show; a clean
// graphic's still areas read 0 however much of them is clipped.
TEST(NoiseAcrossFrames, ClippedChannelsTakeTheOthersAndStillGraphicsReadClean) {
    Image first = MakeImage(kWidth, kHeight, PackPixel(255, 128, 60));
    Image second = first;
    AddGrain(reinterpret_cast<std::uint8_t*>(first.pixels.data()), kWidth, kHeight, 10,
             GrainSize::Fine, 6);
    AddGrain(reinterpret_cast<std::uint8_t*>(second.pixels.data()), kWidth, kHeight, 10,
             GrainSize::Fine, 7);
    NoiseEstimate estimate{};
    ASSERT_EQ(EstimateNoiseAcrossFrames(View(first), View(second), estimate),
              FramePairReading::Measured);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(estimate.strength[channel] / 100.0, 10, 1.0) << "channel " << channel;
    }

    // Bars of full colours (every sample 0 or 255 but the grey one) and a
    // box that moves: the still bars say there is no grain.
    Image bars = MakeImage(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int bar = x * 5 / kWidth;
            const int red = bar == 0 || bar == 2 ? 255 : bar == 4 ? 128 : 0;
            const int green = bar == 1 || bar == 2 ? 255 : bar == 4 ? 128 : 0;
            const int blue = bar == 3 ? 255 : bar == 4 ? 128 : 0;
            bars.pixels[static_cast<std::size_t>(y) * kWidth + x] = PackPixel(red, green, blue);
        }
    }
    Image moved = bars;
    for (int y = 40; y < 80; ++y) {
        for (int x = 30; x < 90; ++x) {
            moved.pixels[static_cast<std::size_t>(y) * kWidth + x] =
                PackPixel(Gravel(x, y, 0), Gravel(x, y, 1), Gravel(x, y, 2));
        }
    }
    ASSERT_EQ(EstimateNoiseAcrossFrames(View(bars), View(moved), estimate),
              FramePairReading::Measured);
    EXPECT_EQ(OverallStrength(estimate), 0);
}

} // namespace
