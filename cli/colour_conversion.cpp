/*
 * Settles how a video's YUV samples are coded and builds swscale contexts that convert pixel
 * formats by that coding without resizing. Stream tags are first resolved into a YuvColour, with
 * gaps filled by defaults, and the converter then applies it to whichever side is not RGB. Setting
 * up a context has a fixed order: options, initialisation, colour details. A converter that cannot
 * be made comes back null with a reason, while a frame that cannot be allocated throws.
 */
#include "cli/colour_conversion.h"

#include "engine/format/plane_format.h"

#include <new>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

bool IsMatrixSwscaleKnows(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return true;
    default:
        return false;
    }
}

bool IsFullRangeFormat(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// Sets the swscale option `name`; false with a reason when it refuses.
bool SetOption(SwsContext* context, const char* name, std::int64_t value, std::string& error) {
    int result = av_opt_set_int(context, name, value, 0);
    if (result < 0) error = std::string("swscale refuses ") + name + ": " + AvErrorText(result);
    return result >= 0;
}

} // namespace

YuvColour ColourOfVideo(AVPixelFormat format, AVColorSpace matrix, AVColorRange range,
                        AVChromaLocation siting, int width, int height) {
    YuvColour colour;
    const bool hd = MatrixOfUntaggedVideo(width, height) == YuvMatrix::bt709;
    colour.matrix = IsMatrixSwscaleKnows(matrix) ? matrix
                    : hd                         ? AVCOL_SPC_BT709
                                                 : AVCOL_SPC_SMPTE170M;
    // An explicit tag wins over the pixel format: yuvj420p tagged limited gives false, and the
    // same format untagged gives true.
    colour.fullRange = range == AVCOL_RANGE_JPEG ||
                       (range == AVCOL_RANGE_UNSPECIFIED && IsFullRangeFormat(format));
    colour.chromaSiting = siting == AVCHROMA_LOC_UNSPECIFIED ? AVCHROMA_LOC_LEFT : siting;
    return colour;
}

bool IsRgbFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

ScalerHandle MakeColourConverter(int width, int height, AVPixelFormat from, AVPixelFormat to,
                                 const YuvColour& colour, std::string& error) {
    ScalerHandle scaler(sws_alloc_context());
    if (!scaler) {
        error = "out of memory";
        return nullptr;
    }
    // Everything without the RGB flag counts as YUV here, grey included, and so takes the siting
    // and range of `colour`.
    const bool fromYuv = !IsRgbFormat(from);
    const bool toYuv = !IsRgbFormat(to);
    // Accurate rounding and full chroma interpolation take swscale off its
    // fast paths, which ignore the chroma siting and round coarsely.
    const std::int64_t flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT |
                               SWS_FULL_CHR_H_INP | SWS_BITEXACT;
    int chromaX = -513; // swscale's "not set"
    int chromaY = -513;
    // Positions are in 1/256 of a luma sample: left siting gives x 0 and y 128, level with the
    // left luma column and halfway between two rows.
    avcodec_enum_to_chroma_pos(&chromaX, &chromaY, colour.chromaSiting);
    SwsContext* context = scaler.get();
    // These have to be in place before sws_init_context, which builds the scaler from them. The
    // chain stops at the first refusal, so `error` names that option.
    bool set = SetOption(context, "srcw", width, error) &&
               SetOption(context, "srch", height, error) &&
               SetOption(context, "dstw", width, error) &&
               SetOption(context, "dsth", height, error) &&
               SetOption(context, "src_format", from, error) &&
               SetOption(context, "dst_format", to, error) &&
               SetOption(context, "sws_flags", flags, error);
    if (set && fromYuv) {
        set = SetOption(context, "src_h_chr_pos", chromaX, error) &&
              SetOption(context, "src_v_chr_pos", chromaY, error);
    }
    if (set && toYuv) {
        set = SetOption(context, "dst_h_chr_pos", chromaX, error) &&
              SetOption(context, "dst_v_chr_pos", chromaY, error);
    }
    if (!set) return nullptr;
    int result = sws_init_context(context, nullptr, nullptr);
    if (result < 0) {
        error = std::string("cannot convert ") + av_get_pix_fmt_name(from) + " to " +
                av_get_pix_fmt_name(to) + ": " + AvErrorText(result);
        return nullptr;
    }
    // Both sides get the same coefficients, so a YUV to YUV conversion keeps its matrix. An RGB
    // side is always given as full range (1). The last three arguments leave the picture
    // unadjusted: brightness 0, contrast and saturation 1.0 in 16.16 fixed point (1 << 16).
    const int* coefficients = sws_getCoefficients(colour.matrix);
    const int yuvRange = colour.fullRange ? 1 : 0;
    sws_setColorspaceDetails(context, coefficients, fromYuv ? yuvRange : 1, coefficients,
                             toYuv ? yuvRange : 1, 0, 1 << 16, 1 << 16);
    return scaler;
}

FrameHandle NewBgrFrame(int width, int height) {
    FrameHandle frame = NewFrame();
    frame->format = AV_PIX_FMT_BGR0;
    frame->width = width;
    frame->height = height;
    // Format and size must be set by now, as the buffer is sized from them. Alignment 0 lets
    // FFmpeg choose, so rows may be padded: step by linesize, not width * 4.
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    return frame;
}
