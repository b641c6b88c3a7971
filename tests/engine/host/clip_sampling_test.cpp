#include "engine/host/clip_sampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/test_frames.h"
#include "tests/makers/add-grain/grain.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;

// A scene of gradients and texture that pans by 2 pixels a frame, with grain
// of `sigma` new on every frame; with `repeats` each frame is shown that
// many times, as a film of fewer frames a second is.
Image ClipFrame(int index, double sigma, int repeats = 1) {
    const int shown = index / repeats;
    Image image = MakeImage(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int u = x + 2 * shown;
            const int texture = ((u * 7 + y * 13) % 11) * 6;
            image.pixels[static_cast<std::size_t>(y) * kWidth + x] =
                PackPixel(60 + u % 97 + texture, 90 + y / 2 + texture / 2, 80 + texture);
        }
    }
    if (sigma > 0) {
        AddGrain(reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, sigma,
                 GrainSize::Fine, static_cast<std::uint64_t>(shown) + 1);
    }
    return image;
}

// A reader of a made clip that notes the indices it was asked for.
struct MadeClip {
    MadeClip(int frames, double grain, int shownTimes = 1)
        : frameCount(frames), sigma(grain), repeats(shownTimes) {}

    int frameCount;
    double sigma;
    int repeats;
    std::vector<int> asked;

    ClipFrameReader Reader() {
        return [this](int index, SampledFrame& frame, std::string&) {
            asked.push_back(index);
            if (index >= frameCount) return false;
            Image image = ClipFrame(index, sigma, repeats);
            StoreSampledFrame(MakeFrameView(image.pixels.data(), kWidth, kHeight), frame);
            return true;
        };
    }
};

ClipNoise Sample(MadeClip& clip) {
    ClipNoise noise;
    std::string error;
    EXPECT_TRUE(SampleClipNoise(clip.frameCount, clip.Reader(), noise, error)) << error;
    EXPECT_EQ(error, "");
    return noise;
}

TEST(ClipSampling, ChoosesFramesByIndexAndReadsEachAgainstTheNext) {
    MadeClip clip(100, 6);
    const ClipNoise noise = Sample(clip);
    EXPECT_EQ(noise.method, ClipNoiseMethod::AcrossFrames);
    EXPECT_EQ(noise.frames, 9);
    // The middle of each ninth of frames 0 ... 98, and the frame after each,
    // asked for once each and in rising order.
    const std::vector<int> expected = {5,  6,  16, 17, 27, 28, 38, 39, 49,
                                       50, 60, 61, 71, 72, 82, 83, 93, 94};
    EXPECT_EQ(clip.asked, expected);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(noise.estimate.strength[channel] / 100.0, 6, 0.5);
    }
    EXPECT_EQ(DescribeClipNoise(noise), DescribeNoise(noise.estimate) + ", from 9 frames against the next");
}

TEST(ClipSampling, ShortRepeatedAndStillClips) {
    // Each frame shown twice: the copy is passed over for the frame after it.
    MadeClip repeated(40, 6, 2);
    const ClipNoise twice = Sample(repeated);
    EXPECT_EQ(twice.method, ClipNoiseMethod::AcrossFrames);
    EXPECT_NEAR(OverallStrength(twice.estimate) / 100.0, 6, 0.5);
    for (std::size_t k = 1; k < repeated.asked.size(); ++k) {
        EXPECT_GT(repeated.asked[k], repeated.asked[k - 1]);
    }

    // Three frames: both frames that have one after them.
    MadeClip three(3, 6);
    EXPECT_EQ(Sample(three).frames, 2);
    EXPECT_EQ(three.asked, (std::vector<int>{0, 1, 2}));

    // One frame, and a clip of one frame shown again and again, are read
    // as pictures.
    MadeClip one(1, 6);
    const ClipNoise single = Sample(one);
    EXPECT_EQ(single.method, ClipNoiseMethod::EachFrame);
    EXPECT_EQ(DescribeClipNoise(single), DescribeNoise(single.estimate) + ", from 1 frame");
    MadeClip still(30, 6, 1000);
    const ClipNoise stillNoise = Sample(still);
    EXPECT_EQ(stillNoise.method, ClipNoiseMethod::EachFrame);
    EXPECT_EQ(DescribeClipNoise(stillNoise),
              DescribeNoise(stillNoise.estimate) + ", from 9 frames, each on its own");

    // A clip without frames is not measured.
    MadeClip none(0, 6);
    EXPECT_FALSE(Sample(none).estimate.measured);
}

TEST(ClipSampling, AClipThatEndsEarlyIsReadSoFarAndAFaultIsReported) {
    // Said to have 100 frames, it has 30.
    MadeClip shorter(100, 6);
    ClipNoise noise;
    std::string error;
    const ClipFrameReader read = [&shorter](int index, SampledFrame& frame, std::string& why) {
        shorter.frameCount = 30;
        return shorter.Reader()(index, frame, why);
    };
    ASSERT_TRUE(SampleClipNoise(100, read, noise, error));
    EXPECT_EQ(noise.frames, 3);
    EXPECT_TRUE(noise.estimate.measured);

    const ClipFrameReader failing = [](int index, SampledFrame&, std::string& why) {
        why = "frame " + std::to_string(index) + " is damaged";
        return false;
    };
    EXPECT_FALSE(SampleClipNoise(100, failing, noise, error));
    EXPECT_EQ(error, "frame 5 is damaged");
}

// Deeper samples are measured in the 8-bit levels they stand for, and a
// view's row gaps are left behind.
TEST(ClipSampling, FramesAreStoredInEightBitLevelsWithoutGaps) {
    // Blue, green, red, unused: 16-bit levels of 8-bit 255, 128, 1 and 0, 2, 3.
    std::vector<std::uint16_t> words = {65535, 32896, 257, 0, 0, 514, 771, 0};
    SampledFrame frame;
    StoreSampledFrame(RgbView{words.data(), 1, 2, 8, 16}, frame);
    EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(frame.height, 2);
    ASSERT_EQ(frame.pixels.size(), 2u);
    EXPECT_EQ(frame.pixels[0] & 0xFFFFFFu, PackPixel(1, 128, 255));
    EXPECT_EQ(frame.pixels[1] & 0xFFFFFFu, PackPixel(3, 2, 0));

    // Two pixels a row, three words apart.
    std::vector<std::uint32_t> padded = {1, 2, 99, 3, 4, 99};
    StoreSampledFrame(FrameView{padded.data(), 2, 2, 12}, frame);
    EXPECT_EQ(frame.pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

} // namespace
