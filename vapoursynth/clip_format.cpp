/*
 * Decides whether a clip can be filtered and, when it cannot, writes an error that names a way
 * out, mostly a resize call ready to paste. IsFilterableClip stops at the first check that fails,
 * so the order matters: later checks and messages rely on what earlier ones have ruled out.
 */
#include "vapoursynth/clip_format.h"

namespace {

// The name of the vs constant for `family` with `bits` and the subsampling,
// such as "YUV420P16"; VapourSynth names every format a user can convert to.
std::string FormatConstant(int family, int bits, int subsamplingW, int subsamplingH) {
    if (family == cfGray) return "GRAY" + std::to_string(bits);
    // RGB is named by the bits of all three channels together: 16 bits a channel gives "RGB48".
    if (family == cfRGB) return "RGB" + std::to_string(3 * bits);
    // Subsampling counts halvings, so 1 is half and 2 a quarter. A pair not listed below keeps
    // "444": a floating-point clip with 2 and 2 is pointed to YUV444P16.
    const char* chroma = "444";
    if (subsamplingW == 1 && subsamplingH == 0) chroma = "422";
    if (subsamplingW == 1 && subsamplingH == 1) chroma = "420";
    if (subsamplingW == 2 && subsamplingH == 0) chroma = "411";
    if (subsamplingW == 0 && subsamplingH == 1) chroma = "440";
    return std::string("YUV") + chroma + "P" + std::to_string(bits);
}

bool IsTakenSubsampling(const VSVideoFormat& format) {
    if (format.colorFamily != cfYUV) return format.subSamplingW == 0 && format.subSamplingH == 0;
    // Across and down may each be 0 or 1, and 2 across goes only with 0 down: 4:1:1 (2, 0) passes,
    // 4:1:0 (2, 2) does not.
    return format.subSamplingH <= 1 &&
           (format.subSamplingW <= 1 || (format.subSamplingW == 2 && format.subSamplingH == 0));
}

std::string NameOf(const VSVideoFormat& format, const VSAPI* vsapi) {
    // The result of the call is not checked, so this text is what the message shows if no name is
    // written. The API asks for room for 32 characters.
    char name[32] = "an unnamed format";
    vsapi->getVideoFormatName(&format, name);
    return name;
}

} // namespace

bool IsFilterableClip(const VSVideoInfo& info, const VSAPI* vsapi, std::string& error) {
    const VSVideoFormat& format = info.format;
    // Comes first because an undefined format has no family, depth or subsampling to build the
    // later messages from.
    if (format.colorFamily == cfUndefined) {
        error = "the clip's format changes from frame to frame, but the filter needs one format "
                "for the whole clip; give it one with core.resize.Bicubic(clip, "
                "format=vs.YUV420P8) (or the format you want)";
        return false;
    }
    const std::string converted = "core.resize.Point(clip, format=vs." +
                                  FormatConstant(format.colorFamily, 16, format.subSamplingW,
                                                 format.subSamplingH) +
                                  ")";
    if (format.sampleType != stInteger) {
        error = "the clip is " + NameOf(format, vsapi) +
                ", in floating point, but the filter takes whole-number samples of 8 to 16 "
                "bits; convert it with " + converted;
        return false;
    }
    if (format.bitsPerSample > 16) {
        // VapourSynth's own filters take no integers above 16 bits either.
        error = "the clip is " + NameOf(format, vsapi) + ", of " +
                std::to_string(format.bitsPerSample) +
                "-bit samples, but the filter takes 8 to 16 bits; have the filter that makes "
                "it give vs." +
                FormatConstant(format.colorFamily, 16, format.subSamplingW, format.subSamplingH) +
                " instead";
        return false;
    }
    // The depth is at most 16 by now, so the suggestion can keep it: a 10-bit 4:1:0 clip is told
    // YUV420P10.
    if (!IsTakenSubsampling(format)) {
        error = "the clip is " + NameOf(format, vsapi) +
                ", whose chroma the filter cannot take (it takes 4:4:4, 4:2:2, 4:2:0, 4:4:0 "
                "and 4:1:1); convert it with core.resize.Bicubic(clip, format=vs." +
                FormatConstant(cfYUV, format.bitsPerSample, 1, 1) + ")";
        return false;
    }
    // VapourSynth gives a clip of varying size a width and height of 0.
    if (info.width <= 0 || info.height <= 0) {
        error = "the clip's frame size changes from frame to frame, but the filter needs one "
                "size for the whole clip; give it one with core.resize.Bicubic(clip, "
                "width=1920, height=1080)";
        return false;
    }
    return true;
}
