#include "vapoursynth/clip_format.h"

namespace {

bool IsRgb24(const VSVideoFormat& format) {
    return format.colorFamily == cfRGB && format.sampleType == stInteger &&
           format.bitsPerSample == 8 && format.subSamplingW == 0 && format.subSamplingH == 0;
}

// YUV and grey need the matrix they were made with; RGB of another depth does not.
std::string ConvertingCall(const VSVideoFormat& format) {
    if (format.colorFamily == cfRGB) return "core.resize.Bicubic(clip, format=vs.RGB24)";
    return "core.resize.Bicubic(clip, format=vs.RGB24, matrix_in_s=\"709\") (or the "
           "clip's own matrix, such as \"170m\" for standard definition)";
}

} // namespace

bool IsFilterableClip(const VSVideoInfo& info, const VSAPI* vsapi, std::string& error) {
    if (info.format.colorFamily == cfUndefined) {
        error = "the clip's format changes from frame to frame, but the filter takes one "
                "format, RGB24; give it one with " +
                ConvertingCall(info.format);
        return false;
    }
    if (!IsRgb24(info.format)) {
        char name[32] = "an unnamed format";
        vsapi->getVideoFormatName(&info.format, name);
        error = "the clip is " + std::string(name) +
                ", but the filter takes RGB24 (8-bit RGB) only; convert it with " +
                ConvertingCall(info.format);
        return false;
    }
    if (info.width <= 0 || info.height <= 0) {
        error = "the clip's frame size changes from frame to frame, but the filter needs one "
                "size for the whole clip; give it one with core.resize.Bicubic(clip, "
                "width=1920, height=1080)";
        return false;
    }
    return true;
}
