/*
 * Chooses the frames of a clip to measure and merges their readings into one estimate, taken from
 * the matched pairs when enough of them were measured and from the single pictures otherwise.
 */
#include "engine/analysis/clip_noise.h"

#include <cstdint>

int ClipNoiseFrameCount(int frameCount) {
    if (frameCount <= 1) return frameCount < 0 ? 0 : frameCount;
    return frameCount - 1 < kClipNoiseFrames ? frameCount - 1 : kClipNoiseFrames;
}

int ClipNoiseFrame(int frameCount, int sample) {
    const int count = ClipNoiseFrameCount(frameCount);
    // All frames but the last, which has none after it.
    const int choosable = frameCount <= 1 ? frameCount : frameCount - 1;
    // For 100 frames, 99 can be chosen: sample 0 gives 99 * 1 / 18 = 5 and sample 8 gives 93. The
    // clip must have at least one frame, or the divisor is 0.
    return static_cast<int>(static_cast<std::int64_t>(choosable) * (2 * sample + 1) /
                            (2 * count));
}

ClipNoise CombineClipNoise(const std::vector<NoiseEstimate>& pictures,
                           const std::vector<NoiseEstimate>& pairs) {
    ClipNoise noise;
    noise.frames = static_cast<int>(pictures.size());
    const NoiseEstimate alone = CombineEstimates(pictures);
    std::size_t matched = 0;
    for (const NoiseEstimate& pair : pairs) matched += pair.measured ? 1 : 0;
    // Of 9 pictures, 5 matched pairs are enough and 4 are not. The test for 0 also covers an empty
    // list of pictures.
    if (matched == 0 || 2 * matched < pictures.size()) {
        noise.estimate = alone;
        noise.method = ClipNoiseMethod::EachFrame;
        return noise;
    }
    noise.estimate = CombineEstimates(pairs);
    noise.estimate.blockiness = alone.measured ? alone.blockiness : 0;
    noise.method = ClipNoiseMethod::AcrossFrames;
    return noise;
}

std::string DescribeClipNoise(const ClipNoise& noise) {
    std::string text = DescribeNoise(noise.estimate);
    // One frame has no next one, so the method is not mentioned.
    if (noise.frames == 1) return text + ", from 1 frame";
    text += ", from " + std::to_string(noise.frames) + " frames";
    return text + (noise.method == ClipNoiseMethod::AcrossFrames ? " against the next"
                                                                 : ", each on its own");
}
