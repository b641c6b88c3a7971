/*
 * Sorts a clip into one of three pixel layouts, or refuses it with a conversion to try.
 * ReadClipFormat rules out clips without video, accepts the two 8-bit interleaved RGB types at
 * once, and leaves the verdict on integer planar clips to IsHandledFormat. A refusal ends in one
 * message, put together from FormatName and the remedy chosen on the way.
 */
#include "avisynth/clip_format.h"

namespace {

std::string FormatName(const AvsApi& api, const AVS_VideoInfo& info) {
    if (info.pixel_type == AVS_CS_YUY2) return "YUY2";
    const int bits = api.avs_bits_per_component(&info);
    // The interleaved RGB types are caught by avs_is_rgb, so an RGB48 clip is named "RGB with
    // 16-bit samples".
    std::string family =
        api.avs_is_y(&info) ? "grey"
        : api.avs_is_planar_rgb(&info) || api.avs_is_planar_rgba(&info) || avs_is_rgb(&info)
            ? "RGB"
            : "YUV";
    if (bits == 32) return family + " with float samples";
    return family + " with " + std::to_string(bits) + "-bit samples";
}

} // namespace

bool ReadClipFormat(const AvsApi& api, const AVS_VideoInfo& info, ClipFormat& format,
                    std::string& error) {
    if (info.width <= 0 || info.height <= 0 || info.num_frames <= 0) {
        error = "the clip has no video; give it a video clip";
        return false;
    }
    // Filled aside and copied out on success, so a refused clip leaves the caller's `format` as it
    // was.
    ClipFormat read;
    if (info.pixel_type == AVS_CS_BGR24 || info.pixel_type == AVS_CS_BGR32) {
        read.layout = info.pixel_type == AVS_CS_BGR24 ? PixelLayout::Bgr24 : PixelLayout::Bgra32;
        format = read;
        return true;
    }

    const int bits = api.avs_bits_per_component(&info);
    const bool planar = avs_is_planar(&info) != 0;
    const bool rgb = api.avs_is_planar_rgb(&info) || api.avs_is_planar_rgba(&info);
    const bool grey = api.avs_is_y(&info) != 0;
    std::string remedy;
    // Depth is tested before layout, so a planar float clip gets the depth conversion as its
    // remedy.
    if (bits == 32) {
        remedy = "ConvertBits(16)";
    } else if (!planar) {
        // Interleaved formats other than RGB24 and RGB32: YUY2, RGB48, RGB64.
        remedy = info.pixel_type == AVS_CS_YUY2 ? "ConvertToYV16()" : "ConvertToPlanarRGB()";
    } else {
        read.layout = PixelLayout::Planes;
        read.planes.family = rgb    ? ColourFamily::rgb
                             : grey ? ColourFamily::grey
                                    : ColourFamily::yuv;
        read.planes.bitDepth = bits;
        if (read.planes.family == ColourFamily::yuv) {
            // The subsampling values are shifts, not divisors: 4:2:0 gives 1 and 1, 4:1:1 gives 2
            // and 0, 4:4:4 gives 0 and 0.
            read.planes.subsamplingX = api.avs_get_plane_width_subsampling(&info, AVS_PLANAR_U);
            read.planes.subsamplingY = api.avs_get_plane_height_subsampling(&info, AVS_PLANAR_U);
        }
        read.alpha = api.avs_is_planar_rgba(&info) || api.avs_is_yuva(&info);
        if (IsHandledFormat(read.planes)) {
            format = read;
            return true;
        }
        remedy = "ConvertToYUV420()";
    }
    error = "the clip is " + FormatName(api, info) +
            ", but the filter takes RGB24, RGB32, and planar RGB, YUV 4:4:4, 4:2:2, 4:2:0 or "
            "4:1:1 or grey of 8 to 16 bits; convert it with " +
            remedy;
    return false;
}
