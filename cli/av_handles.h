// Owning handles for FFmpeg's objects, and FFmpeg's error codes as text.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

struct InputFormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
// Frees a context of our own reading, with the buffer it holds at the time.
struct IoContextFreer {
    void operator()(AVIOContext* context) const {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// Closes the file an output context writes, if open, then frees the context.
struct OutputFormatCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

using InputFormatHandle = std::unique_ptr<AVFormatContext, InputFormatCloser>;
using OutputFormatHandle = std::unique_ptr<AVFormatContext, OutputFormatCloser>;
using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFreer>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerHandle = std::unique_ptr<SwsContext, ScalerFreer>;
using DictionaryHandle = std::unique_ptr<AVDictionary, DictionaryFreer>;
using IoContextHandle = std::unique_ptr<AVIOContext, IoContextFreer>;

// A new empty frame or packet; throws std::bad_alloc when memory runs out.
FrameHandle NewFrame();
PacketHandle NewPacket();

// FFmpeg's words for an AVERROR code, e.g. "Invalid data found when processing input".
std::string AvErrorText(int code);
