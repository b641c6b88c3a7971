/*
 * Turns filtered frames and the input's other streams into a finished video file. OpenVideoOutput
 * settles container, encoder and streams, then writes the header into a temporary file. After that
 * EncodeVideoFrame and CopyPacket may alternate, both ending in the muxer's interleaving writer,
 * until FinishVideoOutput commits the file or DiscardVideoOutput drops it. VideoOutput carries the
 * stream map, the encoder and the last time stamp between calls; nothing here locks it, so calls
 * on one output must not overlap.
 */
#include "cli/video_output.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "cli/library_log.h"
#include "cli/stream_copy.h"

namespace {

std::string WithLibraryReason(const std::string& message, int result) {
    std::string reason = LastLibraryError();
    return message + ": " + (reason.empty() ? AvErrorText(result) : reason);
}

// An audio encoder's name gives null just as an unknown name does.
const AVCodec* FindVideoEncoder(const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    return codec && codec->type == AVMEDIA_TYPE_VIDEO ? codec : nullptr;
}

// The encoder and its options: the user's, else the input's family where
// FFmpeg has that encoder and the container holds it, else libx264.
bool ChooseEncoder(const VideoInput& input, const VideoOutputSettings& settings,
                   const AVOutputFormat& container, const std::string& path,
                   const AVCodec*& encoder, EncoderChoice& choice,
                   std::vector<std::string>& warnings, std::string& error) {
    const AVCodecParameters& source = *input.VideoStream()->codecpar;
    const bool inputIsRgb = IsRgbFormat(input.decoder->pix_fmt);
    if (!settings.codec.empty()) {
        choice = {settings.codec, {}, false};
        encoder = FindVideoEncoder(settings.codec);
        if (!encoder) {
            error = "FFmpeg has no video encoder '" + settings.codec +
                    "' (ffmpeg -encoders lists them)";
            return false;
        }
    } else {
        choice = DefaultEncoder(source.codec_id, source.profile, settings.lossless, inputIsRgb);
        encoder = FindVideoEncoder(choice.name);
        // avformat_query_codec gives a negative code when the muxer cannot tell. Just 0 counts as
        // a refusal, so an undecided container goes on until its header is written.
        if (!encoder || avformat_query_codec(&container, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
            const std::string wanted = choice.name;
            choice = DefaultEncoder(AV_CODEC_ID_NONE, FF_PROFILE_UNKNOWN, false, false);
            encoder = FindVideoEncoder(choice.name);
            // WebM holds no H.264: then the container's own codec (VP9 there).
            if (encoder &&
                avformat_query_codec(&container, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
                choice = DefaultEncoder(container.video_codec, FF_PROFILE_UNKNOWN, false, false);
                encoder = FindVideoEncoder(choice.name);
            }
            warnings.push_back((encoder ? Quoted(path) + " cannot hold " + wanted + " video"
                                        : "FFmpeg has no encoder " + wanted) +
                               "; writing " + choice.name + " instead");
        }
        if (!encoder) {
            error = "FFmpeg has no encoder " + choice.name + "; name one with --codec";
            return false;
        }
    }
    // For an encoder named by the user this is the first look at the container; for a default it
    // checks what the fallbacks ended on.
    if (avformat_query_codec(&container, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = Quoted(path) + " (" + container.long_name + ") cannot hold " + encoder->name +
                " video; choose another --codec or a container such as .mkv";
        return false;
    }
    return true;
}

// The first component's depth stands for the whole format: BGR0 has 8 bits and passes, GBRP10 has
// 10 and does not.
bool IsEightBitRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
           descriptor->comp[0].depth <= 8;
}

AVPixelFormat ChooseEncoderFormat(const AVCodec& encoder, AVPixelFormat input, bool rgb) {
    // The lossless route writes 8-bit RGB as the filter's own pixels where
    // it can (FFV1 keeps it only so); deeper RGB in its own format.
    return EncoderPixelFormat(encoder, rgb && IsEightBitRgb(input) ? AV_PIX_FMT_BGR0 : input);
}

// Tags of the source that no longer describe the stream once it is coded again.
void DropCodingTags(AVDictionary*& metadata) {
    for (const char* key : {"encoder", "BPS", "DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
                            "_STATISTICS_TAGS", "_STATISTICS_WRITING_APP",
                            "_STATISTICS_WRITING_DATE_UTC", "handler_name", "vendor_id"}) {
        // A null value deletes the key, and an absent key is no error. The pointer comes in by
        // reference because av_dict_set may change it, down to null once the last entry is gone.
        av_dict_set(&metadata, key, nullptr, 0);
    }
}

// Size, pixel format, colour tags and flags must be set before avcodec_open2, which reads them.
// AddStreams in turn needs the opened context, as encoders may fill in their header data on
// opening.
bool OpenEncoder(const VideoInput& input, const AVCodec& codec, const EncoderChoice& choice,
                 const VideoOutputSettings& settings, const AVOutputFormat& container,
                 VideoOutput& output, std::string& error) {
    const AVStream& stream = *input.VideoStream();
    const AVCodecContext& decoder = *input.decoder;
    output.encoder.reset(avcodec_alloc_context3(&codec));
    if (!output.encoder) throw std::bad_alloc();
    AVCodecContext& encoder = *output.encoder;
    encoder.width = decoder.width;
    encoder.height = decoder.height;
    encoder.pix_fmt = ChooseEncoderFormat(codec, decoder.pix_fmt, choice.rgb);
    // Frames keep the input stream's time stamps, so nothing is rescaled before DrainEncoder.
    encoder.time_base = stream.time_base;
    encoder.framerate = av_guess_frame_rate(input.format.get(), const_cast<AVStream*>(&stream),
                                            nullptr);
    encoder.sample_aspect_ratio =
        av_guess_sample_aspect_ratio(input.format.get(), const_cast<AVStream*>(&stream), nullptr);
    encoder.thread_count = 0; // one per core

    const bool inputIsRgb = IsRgbFormat(decoder.pix_fmt);
    const bool outputIsRgb = IsRgbFormat(encoder.pix_fmt);
    output.colour = ColourOfVideo(decoder.pix_fmt, decoder.colorspace, decoder.color_range,
                                  decoder.chroma_sample_location, decoder.width, decoder.height);
    // Taken from the colour as decoded, before the RGB-to-YUV case below changes fullRange in
    // output.colour.
    output.route = RouteOf(decoder.pix_fmt, output.colour);
    encoder.color_primaries = decoder.color_primaries;
    encoder.color_trc = decoder.color_trc;
    if (outputIsRgb) {
        encoder.colorspace = AVCOL_SPC_RGB;
        encoder.color_range = AVCOL_RANGE_JPEG;
    } else if (inputIsRgb) {
        // RGB coded as YUV: the matrix and range of the conversion, tagged.
        output.colour.fullRange = false;
        encoder.colorspace = output.colour.matrix;
        encoder.color_range = AVCOL_RANGE_MPEG;
        encoder.chroma_sample_location = output.colour.chromaSiting;
    } else {
        // The input's own tags, untagged ones left untagged as they were.
        encoder.colorspace = decoder.colorspace;
        encoder.color_range = decoder.color_range;
        encoder.chroma_sample_location = decoder.chroma_sample_location;
    }
    // Such containers keep the codec's headers once in the file header, so the encoder must put
    // them into extradata, which it does while opening.
    if (container.flags & AVFMT_GLOBALHEADER) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    for (const auto& [key, value] : choice.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // Set after the defaults, and av_dict_set replaces an existing key: a default crf of 18
    // followed by the user's 23 opens the encoder with 23.
    for (const auto& [key, value] : settings.codecOptions) {
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    }
    int result = avcodec_open2(&encoder, &codec, &options);
    // avcodec_open2 takes out the options it knows, so an entry still here was not recognised. Its
    // key is copied because the entry goes when the dictionary is freed, ahead of both failure
    // returns below.
    const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    std::string unknownKey = unknown ? unknown->key : "";
    av_dict_free(&options);
    if (result < 0) {
        error = WithLibraryReason(std::string("encoder ") + codec.name + " refuses its settings",
                                  result);
        return false;
    }
    if (!unknownKey.empty()) {
        error = std::string("encoder ") + codec.name + " has no option '" + unknownKey + "'";
        return false;
    }
    return true;
}

// Creates the output streams in input order and closes the gaps of those left out. With video in
// 0, data in 1 and audio in 2, streamMap becomes {0, -1, 1}; with videoOnly it is {0, -1, -1} and
// no warning is given.
void AddStreams(const VideoInput& input, bool videoOnly, VideoOutput& output,
                std::vector<std::string>& warnings) {
    AVFormatContext& in = *input.format;
    AVFormatContext& out = *output.format;
    output.streamMap.assign(in.nb_streams, -1);
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& source = *in.streams[i];
        const bool isVideo = static_cast<int>(i) == input.videoIndex;
        if (!isVideo && videoOnly) continue;
        if (!isVideo && !IsCopiedType(source.codecpar->codec_type)) {
            warnings.push_back(StreamName(source) + " is not copied");
            continue;
        }
        AVStream* stream = avformat_new_stream(&out, nullptr);
        if (!stream) throw std::bad_alloc();
        output.streamMap[i] = stream->index;
        av_dict_copy(&stream->metadata, source.metadata, 0);
        stream->disposition = source.disposition;
        if (isVideo) {
            output.videoIndex = stream->index;
            if (avcodec_parameters_from_context(stream->codecpar, output.encoder.get()) < 0) {
                throw std::bad_alloc();
            }
            // A wish, not a promise: avformat_write_header may replace a stream's time base, so
            // packets are rescaled to whatever it is when they are written.
            stream->time_base = output.encoder->time_base;
            stream->avg_frame_rate = source.avg_frame_rate;
            stream->r_frame_rate = source.r_frame_rate;
            stream->sample_aspect_ratio = output.encoder->sample_aspect_ratio;
            DropCodingTags(stream->metadata);
            CopySideData(source, *stream, true);
        } else {
            if (avcodec_parameters_copy(stream->codecpar, source.codecpar) < 0) {
                throw std::bad_alloc();
            }
            // The output container picks its own tag for the codec.
            stream->codecpar->codec_tag = 0;
            stream->time_base = source.time_base;
            CopySideData(source, *stream, false);
        }
    }
}

// Sends every packet the encoder has ready to the muxer.
bool DrainEncoder(VideoOutput& output, std::string& error) {
    PacketHandle packet = NewPacket();
    AVStream* stream = output.format->streams[output.videoIndex];
    for (;;) {
        int result = avcodec_receive_packet(output.encoder.get(), packet.get());
        // EAGAIN means the encoder wants another frame first, AVERROR_EOF that a flush has given
        // its last packet. Both are the normal end of a drain.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            error = WithLibraryReason("encoding failed", result);
            return false;
        }
        // The muxer may count in another unit than the encoder: from 1/24000 to 1/1000, pts 1001
        // becomes 42 (41.7 rounded).
        av_packet_rescale_ts(packet.get(), output.encoder->time_base, stream->time_base);
        packet->stream_index = output.videoIndex;
        // Takes over the packet's data and leaves it blank, which is why one packet serves the
        // whole loop without being unreferenced.
        result = av_interleaved_write_frame(output.format.get(), packet.get());
        if (result < 0) {
            error = "cannot write " + Quoted(output.path) + ": " + AvErrorText(result);
            return false;
        }
    }
}

} // namespace

bool OpenOutputContainer(const std::string& path, OutputFormatHandle& format,
                         std::string& error) {
    AVFormatContext* allocated = nullptr;
    if (avformat_alloc_output_context2(&allocated, nullptr, nullptr, path.c_str()) < 0 ||
        !allocated) {
        error = "cannot tell the container of " + Quoted(path) +
                " from its name; end it in .mkv, .mp4, .mov or .webm";
        return false;
    }
    format.reset(allocated);
    const AVOutputFormat& container = *allocated->oformat;
    // Formats with this flag do their own file handling, as the image writer chosen for a .png
    // name does, and would bypass the temporary file.
    if (container.flags & AVFMT_NOFILE) {
        error = Quoted(path) + " does not name a video file (FFmpeg would write it as " +
                container.long_name + "); end it in .mkv, .mp4, .mov or .webm";
        return false;
    }
    return true;
}

bool OpenVideoOutput(const VideoInput& input, const std::string& path,
                     const VideoOutputSettings& settings, const AVIOInterruptCB& interrupt,
                     VideoOutput& output, std::vector<std::string>& warnings,
                     std::string& error) {
    output.path = path;
    if (!OpenOutputContainer(path, output.format, error)) return false;
    AVFormatContext* allocated = output.format.get();
    const AVOutputFormat& container = *allocated->oformat;
    if (!settings.videoOnly &&
        !CheckCopiedStreams(*input.format, input.videoIndex, container, path, error)) {
        return false;
    }
    const AVCodec* encoder = nullptr;
    EncoderChoice choice;
    if (!ChooseEncoder(input, settings, container, path, encoder, choice, warnings, error)) {
        return false;
    }
    if (!OpenEncoder(input, *encoder, choice, settings, container, output, error)) return false;
    AddStreams(input, settings.videoOnly, output, warnings);
    av_dict_copy(&allocated->metadata, input.format->metadata, 0);
    av_dict_set(&allocated->metadata, "encoder", nullptr, 0);
    // After the copy, so that these replace tags of the same name from the input.
    for (const auto& [key, value] : settings.tags) {
        av_dict_set(&allocated->metadata, key.c_str(), value.c_str(), 0);
    }
    if (!settings.videoOnly) CopyChapters(*input.format, *allocated);

    // Up to here nothing is on disk and a plain return is enough. Once the file is created,
    // failures go through DiscardVideoOutput.
    if (!output.file.Create(path, error)) return false;
    int result = avio_open2(&allocated->pb, output.file.TemporaryPath().c_str(), AVIO_FLAG_WRITE,
                            &interrupt, nullptr);
    if (result < 0) {
        error = "cannot write " + Quoted(path) + ": " + AvErrorText(result);
        DiscardVideoOutput(output);
        return false;
    }
    // Streams, parameters and metadata must be complete by now, as the header is made from them.
    result = avformat_write_header(allocated, nullptr);
    if (result < 0) {
        error = WithLibraryReason("cannot write " + Quoted(path), result);
        // Most often a copied stream the container holds only in name.
        if (allocated->nb_streams > 1) error += " (a .mkv file holds every kind of stream)";
        DiscardVideoOutput(output);
        return false;
    }
    return true;
}

// Keeps time stamps strictly rising by moving late ones to one past the last: none, 0, 5 and 5 are
// sent as 0, 1, 5 and 6. A first frame that has a stamp keeps it, even a negative one. The
// caller's frame is changed in place.
bool EncodeVideoFrame(VideoOutput& output, AVFrame& frame, std::string& error) {
    // Encoders refuse a time stamp that does not move on, or none at all.
    if (output.lastPts == AV_NOPTS_VALUE) {
        if (frame.pts == AV_NOPTS_VALUE) frame.pts = 0;
    } else if (frame.pts == AV_NOPTS_VALUE || frame.pts <= output.lastPts) {
        frame.pts = output.lastPts + 1;
    }
    output.lastPts = frame.pts;
    // A picture type left over from the source could be taken as an order; cleared, the encoder
    // picks its own key frames.
    frame.pict_type = AV_PICTURE_TYPE_NONE;
    int result = avcodec_send_frame(output.encoder.get(), &frame);
    if (result < 0) {
        error = WithLibraryReason("encoding failed", result);
        return false;
    }
    return DrainEncoder(output, error);
}

// A packet of a left-out stream counts as written, so the caller need not sort those out. The
// filtered stream is mapped too: its packets must not come here, or the source's coded video would
// be mixed into the encoder's.
bool CopyPacket(VideoOutput& output, const VideoInput& input, AVPacket& packet,
                std::string& error) {
    const int target = output.streamMap[packet.stream_index];
    if (target < 0) return true;
    // Before stream_index is overwritten, because the old index finds the time base the packet
    // counts in.
    av_packet_rescale_ts(&packet, input.format->streams[packet.stream_index]->time_base,
                         output.format->streams[target]->time_base);
    packet.stream_index = target;
    packet.pos = -1;
    int result = av_interleaved_write_frame(output.format.get(), &packet);
    if (result < 0) {
        error = "cannot write " + Quoted(output.path) + ": " + AvErrorText(result);
        return false;
    }
    return true;
}

bool FinishVideoOutput(VideoOutput& output, std::string& error) {
    // A null frame starts the flush: frames the encoder held back come out in the drain, and it
    // accepts no more afterwards.
    int result = avcodec_send_frame(output.encoder.get(), nullptr);
    if (result < 0) {
        error = WithLibraryReason("encoding failed", result);
        return false;
    }
    if (!DrainEncoder(output, error)) return false;
    result = av_write_trailer(output.format.get());
    // Buffered bytes may reach the disk only on closing, so a full disk can show up just here.
    // After a failed trailer the file stays open for DiscardVideoOutput to close.
    if (result >= 0) result = avio_closep(&output.format->pb);
    if (result < 0) {
        error = "cannot write " + Quoted(output.path) + ": " + AvErrorText(result);
        return false;
    }
    // Last, once the file is closed, so that an incomplete one does not take the output's name.
    return output.file.Commit(error);
}

void DiscardVideoOutput(VideoOutput& output) {
    // avio_closep sets pb to null, so a second call skips the close, as does one after avio_open2
    // failed.
    if (output.format && output.format->pb) avio_closep(&output.format->pb);
    output.file.Discard();
}
