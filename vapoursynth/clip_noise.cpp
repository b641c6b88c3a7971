#include "vapoursynth/clip_noise.h"

#include <cstdint>
#include <vector>

#include "engine/rgb_view.h"
#include "vapoursynth/frame_colour.h"

namespace {

// The frame's RGB view in the engine's 8-bit pixels: the estimate reads
// 8-bit levels, so deeper samples are rounded to them.
void EightBitPixels(const RgbView& view, std::vector<std::uint32_t>& pixels) {
    const int most = (1 << view.bitDepth) - 1;
    for (int y = 0; y < view.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(
            static_cast<const std::uint8_t*>(view.pixels) + y * view.pitch);
        for (int x = 0; x < view.width; ++x) {
            std::uint32_t pixel = 0;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t level = (row[4 * x + k] * 255u + most / 2) / most;
                pixel |= level << (8 * k);
            }
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width) +
                   static_cast<std::size_t>(x)] = pixel;
        }
    }
}

} // namespace

bool MeasureClipNoise(VSNode* clip, const VSVideoInfo& info, const VSAPI* vsapi,
                      NoiseEstimate& estimate, int& frames, std::string& error) {
    const int count = info.numFrames < kClipNoiseFrames ? info.numFrames : kClipNoiseFrames;
    const int bitDepth = info.format.bitsPerSample;
    const std::size_t pixels =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    // One 32-bit word a pixel at 8 bits, two deeper (RgbViewPixelBytes).
    std::vector<std::uint32_t> view(pixels * (bitDepth > 8 ? 2 : 1));
    std::vector<std::uint32_t> packed(bitDepth > 8 ? pixels : 0);
    std::vector<NoiseEstimate> estimates;
    for (int sample = 0; sample < count; ++sample) {
        const int n = static_cast<int>(static_cast<std::int64_t>(info.numFrames) *
                                       (2 * sample + 1) / (2 * count));
        char message[512] = "";
        const VSFrame* frame = vsapi->getFrame(n, clip, message, sizeof message);
        if (frame == nullptr) {
            error = "frame " + std::to_string(n) + " could not be had: " + message;
            return false;
        }
        PlaneSet planes;
        planes.format = PlaneFormatOfFrame(info.format, info.width, info.height,
                                           vsapi->getFramePropertiesRO(frame), vsapi);
        planes.width = info.width;
        planes.height = info.height;
        for (int k = 0; k < PlaneCount(planes.format.family); ++k) {
            // Only read.
            planes.plane[k] = const_cast<std::uint8_t*>(vsapi->getReadPtr(frame, k));
            planes.stride[k] = vsapi->getStride(frame, k);
        }
        const RgbView rgb{view.data(), info.width, info.height,
                          static_cast<std::ptrdiff_t>(info.width) * RgbViewPixelBytes(bitDepth),
                          bitDepth};
        MakeRgbView(planes, rgb);
        vsapi->freeFrame(frame);
        if (bitDepth > 8) {
            EightBitPixels(rgb, packed);
            estimates.push_back(EstimateNoise(MakeFrameView(packed.data(), info.width, info.height)));
        } else {
            estimates.push_back(EstimateNoise(EightBitFrameView(rgb)));
        }
    }
    estimate = CombineEstimates(estimates);
    frames = count;
    return true;
}
