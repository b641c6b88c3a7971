/*
 * Estimates a clip's noise from frames that SampleClipNoise asks for by number. The reader handed
 * to it fetches a frame, wraps its planes, converts them to RGB and stores the sample. One view
 * buffer serves every frame, so each conversion overwrites the last.
 */
#include "vapoursynth/clip_noise.h"

#include <cstdint>
#include <vector>

#include "engine/format/rgb_view.h"
#include "engine/host/clip_sampling.h"
#include "vapoursynth/frame_colour.h"

bool MeasureClipNoise(VSNode* clip, const VSVideoInfo& info, const VSAPI* vsapi,
                      ClipNoise& noise, std::string& error) {
    const int bitDepth = info.format.bitsPerSample;
    const std::size_t pixels =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    // One 32-bit word a pixel at 8 bits, two deeper (RgbViewPixelBytes).
    std::vector<std::uint32_t> view(pixels * (bitDepth > 8 ? 2 : 1));
    const ClipFrameReader read = [&](int n, SampledFrame& sampled, std::string& reason) {
        char message[512] = "";
        // Blocks until the frame is ready, so this belongs in filter creation, not in a frame
        // callback.
        const VSFrame* frame = vsapi->getFrame(n, clip, message, sizeof message);
        if (frame == nullptr) {
            reason = "frame " + std::to_string(n) + " could not be had: " + message;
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
        // Rows lie back to back: 1920 pixels take 7680 bytes at 8 bits and 15360 above.
        const RgbView rgb{view.data(), info.width, info.height,
                          static_cast<std::ptrdiff_t>(info.width) * RgbViewPixelBytes(bitDepth),
                          bitDepth};
        MakeRgbView(planes, rgb);
        // The planes point into the frame, so it can go only after the conversion; the sample is
        // taken from `view`, which outlives it.
        vsapi->freeFrame(frame);
        StoreSampledFrame(rgb, sampled);
        return true;
    };
    return SampleClipNoise(info.numFrames, read, noise, error);
}
