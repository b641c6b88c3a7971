// Which encoder pelk writes the filtered video with, and how.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

using CodecOptions = std::vector<std::pair<std::string, std::string>>;

struct EncoderChoice {
    std::string name;     // an FFmpeg encoder, e.g. "libx264"
    CodecOptions options; // given to the encoder before the user's --codec-option
    bool rgb = false;     // write RGB whatever the input is (lossless route)
};

// The encoder for video of `codec` (with its `profile`, for ProRes) when the
// user names none: the same family at high quality, libx264 for the rest.
// `lossless` picks FFV1; in RGB when `inputIsRgb`.
EncoderChoice DefaultEncoder(AVCodecID codec, int profile, bool lossless, bool inputIsRgb);

// The pixel format to encode in: the input's own where `encoder` takes it,
// else the one of its formats that loses least. RGB inputs stay RGB where
// the encoder can.
AVPixelFormat EncoderPixelFormat(const AVCodec& encoder, AVPixelFormat input);
