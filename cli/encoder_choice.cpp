#include "cli/encoder_choice.h"

#include <string>

namespace {

EncoderChoice X264() { return {"libx264", {{"crf", "16"}, {"preset", "medium"}}, false}; }

} // namespace

EncoderChoice DefaultEncoder(AVCodecID codec, int profile, bool lossless, bool inputIsRgb) {
    // Level 3 codes slices on several threads and checks each with a CRC.
    if (lossless) return {"ffv1", {{"level", "3"}, {"slicecrc", "1"}}, inputIsRgb};
    switch (codec) {
    case AV_CODEC_ID_H264:
        return X264();
    case AV_CODEC_ID_HEVC:
        // x265 prints its own banner and statistics unless told not to.
        return {"libx265", {{"crf", "18"}, {"preset", "medium"}, {"x265-params", "log-level=error"}},
                false};
    case AV_CODEC_ID_VP9:
        // Constant quality in libvpx needs the bit rate at 0.
        return {"libvpx-vp9", {{"crf", "20"}, {"b", "0"}, {"row-mt", "1"}}, false};
    case AV_CODEC_ID_FFV1:
        return {"ffv1", {{"level", "3"}, {"slicecrc", "1"}}, false};
    case AV_CODEC_ID_PRORES:
        if (profile >= 0) return {"prores_ks", {{"profile", std::to_string(profile)}}, false};
        return {"prores_ks", {}, false};
    default:
        return X264();
    }
}

AVPixelFormat EncoderPixelFormat(const AVCodec& encoder, AVPixelFormat input) {
    if (!encoder.pix_fmts) return input;
    for (const AVPixelFormat* format = encoder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == input) return input;
    }
    return avcodec_find_best_pix_fmt_of_list(encoder.pix_fmts, input, 0, nullptr);
}
