#include "avisynth/clip_noise.h"

#include <cstdint>
#include <vector>

#include "avisynth/frame_planes.h"
#include "avisynth/pixels.h"
#include "engine/format/rgb_view.h"

namespace {

// The memory one frame is measured in, kept from frame to frame.
struct MeasureWork {
    std::vector<std::uint32_t> view;   // a planar frame's RGB view
    std::vector<std::uint32_t> packed; // the 8-bit pixels the estimate reads, kept between frames
};

NoiseEstimate EstimateFrame(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_VideoFrame* frame,
                            const AVS_VideoInfo& info, const ClipFormat& format, MeasureWork& work) {
    const int width = info.width;
    const int height = info.height;
    const ConstPlane first{api.avs_get_read_ptr_p(frame, 0), api.avs_get_pitch_p(frame, 0)};
    switch (format.layout) {
    case PixelLayout::Bgra32:
        // Only read.
        return EstimateNoise(
            Bgra32View(const_cast<std::uint8_t*>(first.row0), first.pitch, width, height));
    case PixelLayout::Bgr24:
        PackBgr24(first, width, height, work.packed.data());
        return EstimateNoise(MakeFrameView(work.packed.data(), width, height));
    case PixelLayout::Planes: {
        PlaneFormat planes = format.planes;
        ReadColourCoding(api, env, frame, width, height, planes);
        const int bitDepth = planes.bitDepth;
        const RgbView view{work.view.data(), width, height,
                           static_cast<std::ptrdiff_t>(width) * RgbViewPixelBytes(bitDepth),
                           bitDepth};
        MakeRgbView(FramePlanes(api, frame, planes, width, height, false), view);
        return EstimateNoiseOfView(view, work.packed);
    }
    }
    return NoiseEstimate{};
}

} // namespace

bool MeasureClipNoise(const AvsApi& api, AVS_ScriptEnvironment* env, AVS_Clip* clip,
                      const AVS_VideoInfo& info, const ClipFormat& format,
                      NoiseEstimate& estimate, int& frames, std::string& error) {
    const int count = ClipNoiseFrameCount(info.num_frames);
    const std::size_t pixels =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    const bool planar = format.layout == PixelLayout::Planes;
    const bool deep = planar && format.planes.bitDepth > 8;
    MeasureWork work;
    work.view.resize(planar ? pixels * (deep ? 2 : 1) : 0);
    work.packed.resize(format.layout == PixelLayout::Bgr24 ? pixels : 0);
    std::vector<NoiseEstimate> estimates;
    for (int sample = 0; sample < count; ++sample) {
        const int n = ClipNoiseFrame(info.num_frames, sample);
        AVS_VideoFrame* frame = api.avs_get_frame(clip, n);
        if (frame == nullptr) {
            const char* reason = api.avs_clip_get_error(clip);
            error = "frame " + std::to_string(n) +
                    " could not be had: " + (reason != nullptr ? reason : "no reason given");
            return false;
        }
        estimates.push_back(EstimateFrame(api, env, frame, info, format, work));
        api.avs_release_video_frame(frame);
    }
    estimate = CombineEstimates(estimates);
    frames = count;
    return true;
}
