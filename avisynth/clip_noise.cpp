/*
 * Supplies SampleClipNoise with frames it can measure. MeasureClipNoise wraps fetching, converting
 * and releasing a frame in one callback, and SampleClipNoise asks for frames through it by index.
 * SampleFrame brings each pixel layout to the same SampledFrame form. Planar frames pass through a
 * buffer that is allocated once and overwritten by each frame.
 */
#include "avisynth/clip_noise.h"

#include <cstdint>
#include <vector>

#include "avisynth/frame_planes.h"
#include "avisynth/pixels.h"
#include "engine/format/rgb_view.h"
#include "engine/host/clip_sampling.h"

namespace {

// A frame as the estimates read it, from whichever layout the clip has;
// `view` holds a planar frame's RGB view on the way.
void SampleFrame(const AvsApi& api, AVS_ScriptEnvironment* env, const AVS_VideoFrame* frame,
                 const AVS_VideoInfo& info, const ClipFormat& format,
                 std::vector<std::uint32_t>& view, SampledFrame& sampled) {
    const int width = info.width;
    const int height = info.height;
    // Plane 0 is the whole picture only for interleaved RGB; the planar case ignores this and gets
    // its pointers from FramePlanes.
    const ConstPlane first{api.avs_get_read_ptr_p(frame, 0), api.avs_get_pitch_p(frame, 0)};
    switch (format.layout) {
    case PixelLayout::Bgra32:
        // Only read.
        StoreSampledFrame(
            Bgra32View(const_cast<std::uint8_t*>(first.row0), first.pitch, width, height),
            sampled);
        return;
    case PixelLayout::Bgr24:
        sampled.width = width;
        sampled.height = height;
        // PackBgr24 writes width x height words through a bare pointer, so the vector must have
        // its full size first.
        sampled.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        PackBgr24(first, width, height, sampled.pixels.data());
        return;
    case PixelLayout::Planes: {
        // A copy, because the colour coding belongs to this frame while `format` serves the whole
        // clip.
        PlaneFormat planes = format.planes;
        ReadColourCoding(api, env, frame, width, height, planes);
        const int bitDepth = planes.bitDepth;
        const RgbView rgb{view.data(), width, height,
                          static_cast<std::ptrdiff_t>(width) * RgbViewPixelBytes(bitDepth),
                          bitDepth};
        MakeRgbView(FramePlanes(api, frame, planes, width, height, false), rgb);
        StoreSampledFrame(rgb, sampled);
        return;
    }
    }
}

} // namespace

bool MeasureClipNoise(const AvsApi& api, AVS_ScriptEnvironment* env, AVS_Clip* clip,
                      const AVS_VideoInfo& info, const ClipFormat& format, ClipNoise& noise,
                      std::string& error) {
    const std::size_t pixels =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    const bool planar = format.layout == PixelLayout::Planes;
    const bool deep = planar && format.planes.bitDepth > 8;
    // Counted in 32-bit words: a 640x480 planar clip needs 307200 at 8 bits and 614400 above that,
    // where a pixel takes 64 bits. Interleaved clips leave it empty, as their cases never touch
    // it.
    std::vector<std::uint32_t> view(planar ? pixels * (deep ? 2 : 1) : 0);
    const ClipFrameReader read = [&](int n, SampledFrame& sampled, std::string& reason) {
        AVS_VideoFrame* frame = api.avs_get_frame(clip, n);
        if (frame == nullptr) {
            // The error text may be null, which must not reach the string concatenation.
            const char* why = api.avs_clip_get_error(clip);
            reason = "frame " + std::to_string(n) +
                     " could not be had: " + (why != nullptr ? why : "no reason given");
            return false;
        }
        SampleFrame(api, env, frame, info, format, view, sampled);
        api.avs_release_video_frame(frame);
        return true;
    };
    return SampleClipNoise(info.num_frames, read, noise, error);
}
