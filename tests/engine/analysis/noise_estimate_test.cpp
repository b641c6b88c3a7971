#include "engine/analysis/noise_estimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/analysis/auto_settings.h"
#include "tests/engine/test_frames.h"
#include "tests/makers/add-grain/grain.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// What a photograph has that noise has not: smooth gradients, hard edges
// (squares of 41 pixels, 90 levels apart, off the 8x8 grid of compression)
// and a band of fine texture, each channel different; no level near the
// ends, so that grain up to 32 levels is clipped only rarely.
Image ScenePicture() {
    Image image = MakeImage(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int square = ((x / 41 + y / 41) % 2) * 90;
            const int texture = y >= 200 ? ((x * 7 + y * 3) % 5) * 12 : 0;
            const int red = 60 + x / 8 + square / 2 + texture;
            const int green = 80 + y / 6 + square / 3;
            const int blue = 70 + (x + y) / 10 + square / 4 + texture / 2;
            image.pixels[static_cast<std::size_t>(y) * kWidth + x] = PackPixel(red, green, blue);
        }
    }
    return image;
}

Image GrainyPicture(double sigma, GrainSize size, std::uint64_t seed) {
    Image image = ScenePicture();
    AddGrain(reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, sigma, size,
             seed);
    return image;
}

NoiseEstimate Estimate(Image& image) {
    return EstimateNoise(MakeFrameView(image.pixels.data(), image.width, image.height));
}

struct KnownGrain {
    double sigma;
    GrainSize size;
    double tolerance; // relative, on each channel
};

TEST(NoiseEstimate, ReadsTheStrengthOfGrainOfKnownDeviation) {
    const KnownGrain rows[] = {
        {2, GrainSize::Fine, 0.05},    {3, GrainSize::Fine, 0.05},   {4, GrainSize::Fine, 0.05},
        {8, GrainSize::Fine, 0.05},    {16, GrainSize::Fine, 0.05},  {32, GrainSize::Fine, 0.05},
        {2, GrainSize::Coarse, 0.10},  {3, GrainSize::Coarse, 0.08}, {4, GrainSize::Coarse, 0.06},
        {8, GrainSize::Coarse, 0.06},  {16, GrainSize::Coarse, 0.06},
        {32, GrainSize::Coarse, 0.06},
    };
    for (const KnownGrain& row : rows) {
        const bool coarse = row.size == GrainSize::Coarse;
        SCOPED_TRACE(std::string(coarse ? "coarse" : "fine") + " grain of " +
                     std::to_string(row.sigma));
        Image image = GrainyPicture(row.sigma, row.size, 7);
        const NoiseEstimate estimate = Estimate(image);
        ASSERT_TRUE(estimate.measured);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(estimate.strength[channel] / 100.0, row.sigma, row.sigma * row.tolerance)
                << "channel " << channel;
        }
        if (coarse) {
            EXPECT_GE(estimate.coarseness, 67);
        } else {
            EXPECT_LE(estimate.coarseness, 33);
        }
    }
}

TEST(NoiseEstimate, ReadsEdgesGradientsAndTextureAsNoNoise) {
    Image image = ScenePicture();
    const NoiseEstimate estimate = Estimate(image);
    ASSERT_TRUE(estimate.measured);
    EXPECT_LE(OverallStrength(estimate), 10);
}

TEST(NoiseEstimate, LeavesClippedLevelsOut) {
    // White with grain that clips at 255 on half of its pixels: the white
    // half cannot show its noise, the grey half can.
    Image image = MakeImage(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int level = x < kWidth / 2 ? 255 : 128;
            image.pixels[static_cast<std::size_t>(y) * kWidth + x] = PackPixel(level, level, level);
        }
    }
    AddGrain(reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, 6,
             GrainSize::Fine, 3);
    const NoiseEstimate estimate = Estimate(image);
    ASSERT_TRUE(estimate.measured);
    EXPECT_NEAR(OverallStrength(estimate) / 100.0, 6, 0.5);

    // Red at the top of its range clips under grain nearly everywhere and
    // cannot be read; it takes the strength green and blue show.
    Image red = MakeImage(kWidth, kHeight, PackPixel(255, 128, 100));
    AddGrain(reinterpret_cast<std::uint8_t*>(red.pixels.data()), kWidth, kHeight, 16,
             GrainSize::Fine, 9);
    const NoiseEstimate reddish = Estimate(red);
    ASSERT_TRUE(reddish.measured);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(reddish.strength[channel] / 100.0, 16, 0.8) << "channel " << channel;
    }

    Image white = MakeImage(kWidth, kHeight, PackPixel(255, 255, 255));
    EXPECT_FALSE(Estimate(white).measured);
    Image tiny = MakeImage(12, 12, PackPixel(100, 100, 100));
    EXPECT_FALSE(Estimate(tiny).measured);
}

TEST(NoiseEstimate, ReadsCoarseGrainWhereClippedSamplesLeaveFewBlocksAtHalfSize) {
    // Coarse grain of 4 over a dark grey dotted with black samples, one in
    // every 8x8 pixels, and a strip of busy texture at the left. At full
    // size most of the grey can be read; at half size each black sample
    // clips four times the area, so that only the strip is left at the
    // usual share of readable samples, and its quietest block would read as
    // coarse grain of about 40 levels.
    Image image = MakeImage(kWidth, kHeight, PackPixel(60, 60, 60));
    AddGrain(reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, 4,
             GrainSize::Coarse, 5);
    Image texture = MakeImage(kWidth, kHeight, PackPixel(128, 128, 128));
    AddGrain(reinterpret_cast<std::uint8_t*>(texture.pixels.data()), kWidth, kHeight, 40,
             GrainSize::Coarse, 6);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
            if (x < 36) {
                image.pixels[at] = texture.pixels[at];
            } else if (x % 8 == 4 && y % 8 == 4) {
                image.pixels[at] = PackPixel(0, 0, 0);
            }
        }
    }
    const NoiseEstimate estimate = Estimate(image);
    ASSERT_TRUE(estimate.measured);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(estimate.strength[channel] / 100.0, 4, 1) << "channel " << channel;
    }
    EXPECT_GE(estimate.coarseness, 67);
}

// Test patterns of saturated colours, where most samples of a channel sit
// at 0 or 255 and grain there is clipped away: bars at 75% (every channel
// at 191 or 0), or full bars (255 or 0) above a strip of 75% bars.
enum class Pattern { Bars75, FullBars };

Image PatternPicture(Pattern pattern) {
    Image image = MakeImage(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int bar = x * 7 / kWidth; // white, yellow, cyan, green, magenta, red, blue
            const bool full = pattern == Pattern::FullBars && y < kHeight * 2 / 3;
            const int on = full ? 255 : 191;
            const int red = bar == 0 || bar == 1 || bar == 4 || bar == 5 ? on : 0;
            const int green = bar <= 3 ? on : 0;
            const int blue = bar == 0 || bar == 2 || bar == 4 || bar == 6 ? on : 0;
            image.pixels[static_cast<std::size_t>(y) * kWidth + x] = PackPixel(red, green, blue);
        }
    }
    return image;
}

TEST(NoiseEstimate, ReadsEachChannelOfSaturatedPatternsWithGrain) {
    for (Pattern pattern : {Pattern::Bars75, Pattern::FullBars}) {
        for (double sigma : {4.0, 8.0, 16.0}) {
            SCOPED_TRACE(std::string(pattern == Pattern::Bars75 ? "75% bars" : "full bars") +
                         " with grain of " + std::to_string(sigma));
            Image image = PatternPicture(pattern);
            AddGrain(reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight,
                     sigma, GrainSize::Fine, 21);
            const NoiseEstimate estimate = Estimate(image);
            ASSERT_TRUE(estimate.measured);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(estimate.strength[channel] / 100.0, sigma, sigma * 0.25)
                    << "channel " << channel;
            }
        }
    }
}

// Pictures drawn, not photographed: flat colours, hard edges (some of them
// on the 8x8 grid) and smooth ramps. `auto` must leave them as they are.
TEST(NoiseEstimate, CleanGraphicsReadAsCleanWithoutBlockEdges) {
    auto drawn = [](auto colourAt) {
        Image image = MakeImage(kWidth, kHeight, 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                image.pixels[static_cast<std::size_t>(y) * kWidth + x] = colourAt(x, y);
            }
        }
        return image;
    };
    const struct {
        const char* name;
        Image image;
    } pictures[] = {
        {"75% bars", PatternPicture(Pattern::Bars75)},
        {"full bars", PatternPicture(Pattern::FullBars)},
        {"checkerboard of 8x8 squares",
         drawn([](int x, int y) {
             return (x / 8 + y / 8) % 2 ? PackPixel(200, 200, 200) : PackPixel(40, 40, 40);
         })},
        {"logo: a disc and a box on a flat ground",
         drawn([](int x, int y) {
             const int dx = x - 100;
             const int dy = y - 120;
             if (dx * dx + dy * dy < 60 * 60) return PackPixel(220, 40, 30);
             if (x >= 176 && x < 296 && y >= 64 && y < 176) return PackPixel(30, 90, 200);
             return PackPixel(244, 244, 244);
         })},
        {"screen: ramps, panels and thin lines",
         drawn([](int x, int y) {
             if (y < 24) return PackPixel(40 + x / 4, 60 + x / 5, 120);
             if (x < 64) return PackPixel(56, 116, 216);
             if (y % 16 == 3 && x % 9 < 6) return PackPixel(20, 20, 20);
             return PackPixel(236, 236, 236);
         })},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        Image image = picture.image;
        const NoiseEstimate estimate = Estimate(image);
        EXPECT_EQ(estimate.blockiness, 0);
        EXPECT_LE(OverallStrength(estimate), 10);
        EXPECT_EQ(AutoSettings(estimate).bypass, 1) << DescribeNoise(estimate);
    }
}

// Flat 8x8 blocks of different levels, as heavy compression leaves them,
// starting `offset` pixels left of and above the picture's corner.
Image BlockyPicture(int offset) {
    Image image = ScenePicture();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int block = (x + offset) / 8 * 7 + (y + offset) / 8 * 13;
            const int shift = block % 5 - 2; // -2 ... 2 levels
            const std::uint32_t pixel = ImagePixel(image, (x + offset) / 8 * 8 % kWidth,
                                                   (y + offset) / 8 * 8 % kHeight);
            const int level = static_cast<int>(pixel & 0xFF) + shift;
            image.pixels[static_cast<std::size_t>(y) * kWidth + x] =
                PackPixel(level, level, level);
        }
    }
    return image;
}

TEST(NoiseEstimate, TellsCompressionBlocksFromGrain) {
    Image blocky = BlockyPicture(0);
    EXPECT_GE(Estimate(blocky).blockiness, 200);
    // The same blocks off the 8x8 grid are not counted as compression's.
    Image shifted = BlockyPicture(4);
    EXPECT_LE(Estimate(shifted).blockiness, 30);
    for (GrainSize size : {GrainSize::Fine, GrainSize::Coarse}) {
        SCOPED_TRACE(size == GrainSize::Fine ? "fine grain" : "coarse grain");
        Image grainy = GrainyPicture(8, size, 5);
        EXPECT_LE(std::abs(Estimate(grainy).blockiness), 20);
    }
}

TEST(NoiseEstimate, IsTheSameForEveryLayoutOfTheFrame) {
    Image image = GrainyPicture(5, GrainSize::Fine, 11);
    const NoiseEstimate packed = Estimate(image);
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up rows" : "padded rows");
        FrameBuffer buffer = MakeFrameBuffer(kWidth, kHeight, 3, bottomUp, 0xFF000000u);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The unused byte must not count.
                buffer.words[WordIndex(buffer, x, y)] =
                    ImagePixel(image, x, y) | (static_cast<std::uint32_t>(x * y) << 24);
            }
        }
        const NoiseEstimate laidOut = EstimateNoise(ViewOf(buffer));
        EXPECT_EQ(DescribeNoise(laidOut), DescribeNoise(packed));
        EXPECT_EQ(laidOut.coarseness, packed.coarseness);
        EXPECT_EQ(laidOut.blockiness, packed.blockiness);
    }
}

TEST(NoiseEstimate, CombinesFramesByTheirMedian) {
    const NoiseEstimate black{{0, 0, 0}, 0, 0, false};
    const NoiseEstimate frames[] = {
        {{400, 410, 420}, 10, 30, true},
        {{900, 100, 430}, 90, 900, true}, // a frame unlike the rest
        {{390, 405, 425}, 12, 20, true},
        black,
    };
    const NoiseEstimate combined =
        CombineEstimates(std::vector<NoiseEstimate>(std::begin(frames), std::end(frames)));
    ASSERT_TRUE(combined.measured);
    EXPECT_EQ(combined.strength[0], 400);
    EXPECT_EQ(combined.strength[1], 405);
    EXPECT_EQ(combined.strength[2], 425);
    EXPECT_EQ(combined.coarseness, 12);
    EXPECT_EQ(combined.blockiness, 30);
    EXPECT_FALSE(CombineEstimates({black, black}).measured);
    EXPECT_FALSE(CombineEstimates({}).measured);
}

TEST(NoiseEstimate, DescribesItselfInLevels) {
    EXPECT_EQ(DescribeNoise({{410, 405, 421}, 5, 7, true}),
              "noise 4.12 levels (red 4.10, green 4.05, blue 4.21), fine grain, block edges 0.07 "
              "levels");
    EXPECT_EQ(DescribeNoise({{1600, 1600, 1603}, 96, 250, true}),
              "noise 16.01 levels (red 16.00, green 16.00, blue 16.03), coarse grain, block "
              "edges 2.50 levels");
    EXPECT_EQ(DescribeNoise({{0, 0, 0}, 0, 0, false}), "noise not measured (no unclipped area)");
}

} // namespace
