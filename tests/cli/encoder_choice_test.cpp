// The encoder pelk picks when the user names none, and its pixel format.
#include "cli/encoder_choice.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// The first four fields are the arguments of DefaultEncoder in their order; the last is the whole
// choice it should return.
struct ChoiceRow {
    AVCodecID input;
    int profile;
    bool lossless;
    bool rgb;
    EncoderChoice expected;
};

TEST(EncoderChoice, TheInputsFamilyAtHighQualityElseLibx264) {
    // Shared by the H.264 row and the MPEG-2 row, whose input family has no encoder of its own
    // here and falls back to libx264.
    const CodecOptions x264 = {{"crf", "16"}, {"preset", "medium"}};
    // Shared by three rows: FFV1 input, and two inputs of other codecs where lossless is asked
    // for. Among them only PNG expects the rgb flag in the result; FFV1 input that is itself RGB
    // does not.
    const CodecOptions ffv1 = {{"level", "3"}, {"slicecrc", "1"}};
    const ChoiceRow rows[] = {
        {AV_CODEC_ID_H264, FF_PROFILE_UNKNOWN, false, false, {"libx264", x264, false}},
        {AV_CODEC_ID_HEVC, FF_PROFILE_UNKNOWN, false, false,
         {"libx265", {{"crf", "18"}, {"preset", "medium"}, {"x265-params", "log-level=error"}},
          false}},
        {AV_CODEC_ID_VP9, FF_PROFILE_UNKNOWN, false, false,
         {"libvpx-vp9", {{"crf", "20"}, {"b", "0"}, {"row-mt", "1"}}, false}},
        {AV_CODEC_ID_FFV1, FF_PROFILE_UNKNOWN, false, true, {"ffv1", ffv1, false}},
        {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_HQ, false, false,
         {"prores_ks", {{"profile", "3"}}, false}},
        {AV_CODEC_ID_MPEG2VIDEO, FF_PROFILE_UNKNOWN, false, false, {"libx264", x264, false}},
        {AV_CODEC_ID_H264, FF_PROFILE_UNKNOWN, true, false, {"ffv1", ffv1, false}},
        {AV_CODEC_ID_PNG, FF_PROFILE_UNKNOWN, true, true, {"ffv1", ffv1, true}},
    };
    for (const ChoiceRow& row : rows) {
        // H.264 appears twice, so the codec name alone would not tell which row failed.
        SCOPED_TRACE(std::string(avcodec_get_name(row.input)) + (row.lossless ? " lossless" : ""));
        EncoderChoice choice = DefaultEncoder(row.input, row.profile, row.lossless, row.rgb);
        // Compared field by field, so a failure names the part that differs.
        EXPECT_EQ(choice.name, row.expected.name);
        EXPECT_EQ(choice.options, row.expected.options);
        EXPECT_EQ(choice.rgb, row.expected.rgb);
    }
}

struct FormatRow {
    const char* encoder;
    AVPixelFormat input;
    AVPixelFormat expected;
};

// Where the encoder lacks the input's format, the rows expect chroma resolution to be kept: BGR0
// for libx264 becomes 4:4:4, not 4:2:0.
TEST(EncoderChoice, PixelFormatIsTheInputsWhereTheEncoderTakesIt) {
    const FormatRow rows[] = {
        {"libx264", AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P},
        {"libx264", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE},
        {"ffv1", AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0},
        {"prores_ks", AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE},
        // No 8-bit 4:2:2 in ProRes: the same subsampling at 10 bits.
        {"prores_ks", AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P10LE},
        {"libx264", AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV444P},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(std::string(row.encoder) + " from " + av_get_pix_fmt_name(row.input));
        const AVCodec* encoder = avcodec_find_encoder_by_name(row.encoder);
        // FFmpeg can be built without some encoders, and the lookup then gives null. The assertion
        // stops the test before the next line dereferences it.
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(EncoderPixelFormat(*encoder, row.input), row.expected);
    }
}

} // namespace
