/*
 * Turns filtered frames into a finished video file, a numbered picture sequence or a single
 * picture. Opening picks the encoder, pixel format and colour tags, and for a video file it also
 * lays out the output streams and writes the header to a temporary file. Frames are then encoded
 * while packets of the copied streams go straight to the muxer, each rescaled to its output
 * stream's time base. A sequence hands its frames to writer threads, and a single picture is held
 * in memory until the end. Finishing must succeed before a video file takes its real name;
 * discarding closes and drops what was begun.
 */
#include "cli/video_output.h"

#include <cerrno>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>

#include "cli/library_log.h"
#include "cli/picture_sequence.h"
#include "cli/still_format.h"
#include "cli/output_name.h"
#include "cli/stream_copy.h"

namespace {

// Prefers the library's own logged message, which tends to say more than the text of the error
// code, and falls back on that text when nothing was logged.
std::string WithLibraryReason(const std::string& message, int result) {
    std::string reason = LastLibraryError();
    return message + ": " + (reason.empty() ? AvErrorText(result) : reason);
}

// A name that exists but belongs to an audio or subtitle encoder gives null too, so callers report
// it as a missing video encoder instead of opening it on pictures.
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
        // A named codec starts with no default options and with the rgb flag off; only the user's
        // own options reach it, through OpenEncoder.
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
        // avformat_query_codec answers 0 for a definite no and a negative value when the muxer
        // cannot tell. Only 0 counts as a refusal here and below, so an uncertain pairing goes on
        // and is settled when the header is written.
        if (!encoder || avformat_query_codec(&container, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
            // Saved before choice is overwritten, because the warning has to name the encoder
            // first wanted as well as the one used instead.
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
    // This last check covers all routes to an encoder: one the user named, which was not tested
    // against the container above, and the fallbacks. Past it, encoder is not null.
    if (avformat_query_codec(&container, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = Quoted(path) + " (" + container.long_name + ") cannot hold " + encoder->name +
                " video; choose another --codec or a container such as .mkv";
        return false;
    }
    return true;
}

// Looks at the first component alone, so 8-bit and shallower RGB layouts pass, while 10-bit planar
// RGB and all YUV formats do not. An unknown format gives false.
bool IsEightBitRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
           descriptor->comp[0].depth <= 8;
}

// For example, 8-bit planar RGB input with rgb set asks for BGR0, while 10-bit planar RGB is asked
// for as it is. EncoderPixelFormat then settles it against what the encoder takes.
AVPixelFormat ChooseEncoderFormat(const AVCodec& encoder, AVPixelFormat input, bool rgb) {
    // The lossless route writes 8-bit RGB as the filter's own pixels where
    // it can (FFV1 keeps it only so); deeper RGB in its own format.
    return EncoderPixelFormat(encoder, rgb && IsEightBitRgb(input) ? AV_PIX_FMT_BGR0 : input);
}

bool IsFullRangeJpegFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P;
}

// The pixel format a picture is written in: the input's own where the
// encoder takes it; a JPEG keeps the input's chroma subsampling; the other
// formats are written as RGB (or grey) of at least the input's depth.
AVPixelFormat PicturePixelFormat(const AVCodec& encoder, AVPixelFormat input) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(input);
    if (!descriptor) return EncoderPixelFormat(encoder, input);
    // Counts components without alpha, so grey with an alpha channel is still grey: 2 - 1 = 1, as
    // plain grey gives 1 - 0 = 1, whereas RGBA gives 4 - 1 = 3.
    const bool grey = descriptor->nb_components - (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA ? 1 : 0) == 1;
    const bool alpha = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // With alpha this picks the RGB layout below: 10-bit YUV without alpha becomes 16-bit planar
    // RGB and loses no depth, and 8-bit YUV with alpha becomes RGBA.
    const bool deep = descriptor->comp[0].depth > 8;
    if (encoder.id == AV_CODEC_ID_MJPEG) {
        if (IsRgbFormat(input) || grey) return AV_PIX_FMT_YUVJ444P;
        // The input's subsampling at full range; what JPEG cannot hold as 4:4:4.
        if (descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 1) {
            return AV_PIX_FMT_YUVJ420P;
        }
        // The two shifts are the halvings of chroma width and height: 1 and 1 is 4:2:0, 1 and 0 is
        // 4:2:2. Other layouts, such as 4:1:1 with a width shift of 2, fall through to 4:4:4,
        // which keeps all their chroma samples.
        if (descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 0) {
            return AV_PIX_FMT_YUVJ422P;
        }
        return AV_PIX_FMT_YUVJ444P;
    }
    // YUV becomes RGB, which every reader of these formats shows.
    const AVPixelFormat wanted =
        IsRgbFormat(input) || grey
            ? input
            : deep ? (alpha ? AV_PIX_FMT_GBRAP16LE : AV_PIX_FMT_GBRP16LE)
                   : (alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
    // Formats with alpha go on to the search below, so that transparency weighs in the choice; the
    // rest, and encoders that list no formats, take the common route.
    if (!encoder.pix_fmts || !alpha) return EncoderPixelFormat(encoder, wanted);
    for (const AVPixelFormat* format = encoder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == wanted) return wanted;
    }
    // The nearest that keeps the alpha too.
    return avcodec_find_best_pix_fmt_of_list(encoder.pix_fmts, wanted, 1, nullptr);
}

// Tags of the source that no longer describe the stream once it is coded again.
void DropCodingTags(AVDictionary*& metadata) {
    for (const char* key : {"encoder", "BPS", "DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
                            "_STATISTICS_TAGS", "_STATISTICS_WRITING_APP",
                            "_STATISTICS_WRITING_DATE_UTC", "handler_name", "vendor_id"}) {
        // A null value deletes the key. With no flags the match ignores case but needs the whole
        // key, so "ENCODER" goes as well.
        av_dict_set(&metadata, key, nullptr, 0);
    }
}

// Sets every field before avcodec_open2, which fixes them, and also fills output.colour and
// output.route for the conversions around the filter. Both video files and pictures come through
// here. On failure the unopened context stays in output, which then must not be used for encoding.
bool OpenEncoder(const VideoInput& input, const AVCodec& codec, const EncoderChoice& choice,
                 AVPixelFormat pixelFormat, const VideoOutputSettings& settings,
                 bool globalHeader, VideoOutput& output, std::string& error) {
    const AVStream& stream = *input.VideoStream();
    const AVCodecContext& decoder = *input.decoder;
    output.encoder.reset(avcodec_alloc_context3(&codec));
    if (!output.encoder) throw std::bad_alloc();
    AVCodecContext& encoder = *output.encoder;
    encoder.width = decoder.width;
    encoder.height = decoder.height;
    encoder.pix_fmt = pixelFormat;
    // The encoder counts in the input stream's units, so decoded time stamps go in unscaled;
    // DrainEncoder converts them for the muxer afterwards.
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
    // The route is taken while output.colour still describes the input. The branches below may
    // change that colour to suit the encoder, so this call cannot move after them.
    output.route = RouteOf(decoder.pix_fmt, output.colour);
    encoder.color_primaries = decoder.color_primaries;
    encoder.color_trc = decoder.color_trc;
    if (outputIsRgb) {
        encoder.colorspace = AVCOL_SPC_RGB;
        encoder.color_range = AVCOL_RANGE_JPEG;
    } else if (codec.id == AV_CODEC_ID_MJPEG && IsFullRangeJpegFormat(encoder.pix_fmt)) {
        // JFIF: BT.601 at full range, whatever the input was.
        if (inputIsRgb || !output.colour.fullRange) {
            // The encoder's frames will be full-range BT.601 here, so the description used for
            // conversion has to say so too. YUV that is already full range skips this and keeps
            // the matrix it came with.
            output.colour.matrix = AVCOL_SPC_BT470BG;
            output.colour.fullRange = true;
        }
        encoder.colorspace = AVCOL_SPC_BT470BG;
        encoder.color_range = AVCOL_RANGE_JPEG;
        encoder.chroma_sample_location = AVCHROMA_LOC_CENTER;
        // Centred chroma is for pictures converted from RGB; YUV input keeps the position its
        // samples already have.
        if (!inputIsRgb) encoder.chroma_sample_location = decoder.chroma_sample_location;
    } else if (inputIsRgb) {
        // RGB coded as YUV: the matrix and range of the conversion, tagged.
        output.colour.fullRange = false;
        // The tags come from output.colour, the same description the conversion is given, so a
        // player undoes the matrix that was applied.
        encoder.colorspace = output.colour.matrix;
        encoder.color_range = AVCOL_RANGE_MPEG;
        encoder.chroma_sample_location = output.colour.chromaSiting;
    } else {
        // The input's own tags, untagged ones left untagged as they were.
        encoder.colorspace = decoder.colorspace;
        encoder.color_range = decoder.color_range;
        encoder.chroma_sample_location = decoder.chroma_sample_location;
    }
    // Containers that ask for this keep the codec's headers once, outside the packets. It has to
    // be set before opening, so that AddStreams finds those headers in the encoder's extradata.
    if (globalHeader) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec.id == AV_CODEC_ID_MJPEG) {
        // A fixed quality, as ffmpeg -q:v sets it, rather than a bit rate.
        encoder.flags |= AV_CODEC_FLAG_QSCALE;
        // FFmpeg holds quality in lambda units, 118 to one step of the scale, so the default of 2
        // is stored as 236. EncodeVideoFrame puts the same value on each frame.
        encoder.global_quality = settings.jpegQuality * FF_QP2LAMBDA;
        // The library's usual lower bound is 2, which would keep the best setting, 1, from taking
        // effect.
        encoder.qmin = 1;
    }

    AVDictionary* options = nullptr;
    for (const auto& [key, value] : choice.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // Set after the defaults of the choice, so a user's option with the same key replaces the
    // default.
    for (const auto& [key, value] : settings.codecOptions) {
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    }
    int result = avcodec_open2(&encoder, &codec, &options);
    // avcodec_open2 removes the options it used and leaves the rest, so any entry found now is one
    // the encoder did not know. Its key is copied because the entry dies with the dictionary.
    const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    std::string unknownKey = unknown ? unknown->key : "";
    av_dict_free(&options);
    // A refusal is reported ahead of a leftover option, since a failed open may leave options
    // behind that it never reached.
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

// Needs the encoder already open, since the video stream's parameters, extradata included, are
// read from it. Output streams are numbered as they are added: with video, data and audio as
// inputs 0, 1 and 2 and the data left out, streamMap becomes 0, -1, 1.
void AddStreams(const VideoInput& input, bool videoOnly, VideoOutput& output,
                std::vector<std::string>& warnings) {
    AVFormatContext& in = *input.format;
    AVFormatContext& out = *output.format;
    output.streamMap.assign(in.nb_streams, -1);
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& source = *in.streams[i];
        const bool isVideo = static_cast<int>(i) == input.videoIndex;
        // Streams dropped at the user's request pass without a warning, unlike those of a type
        // that cannot be copied.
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
            // This is a request: writing the header may replace it with a time base the container
            // prefers. That is why packets are rescaled to the stream's value at the time of
            // writing.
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

// Pictures of a sequence coded and written at once: enough that coding
// and writing keep up with the filter and the conversions around it.
constexpr int kPictureWriterThreads = 4;

// OpenVideoOutput for a picture or a sequence of pictures.
bool OpenPictureOutput(const VideoInput& input, const std::string& path,
                       const VideoOutputSettings& settings, VideoOutput& output,
                       std::vector<std::string>& warnings, std::string& error) {
    const StillFormat* still = StillFormatOfName(path);
    if (!still) {
        error = Quoted(path) + " is a pattern of numbered pictures with no picture ending; "
                               "end it in .dpx, .tif, .png, .exr or .jpg";
        return false;
    }
    // The ending alone decides the encoder of a picture, so these options are refused rather than
    // silently ignored.
    if (!settings.codec.empty() || settings.lossless) {
        error = std::string("--codec and --lossless are for video files; ") + Quoted(path) +
                " is written as " + still->name;
        return false;
    }
    const AVCodec* encoder = FindVideoEncoder(still->encoder);
    if (!encoder) {
        error = std::string("FFmpeg has no ") + still->name + " encoder (" + still->encoder + ")";
        return false;
    }
    output.pictures = true;
    output.onePicture = !IsSequencePattern(path);
    output.keepPictures = settings.keepPictures;
    output.numberFromPts = input.isSequence;
    // A sequence made from a sequence keeps the input's numbers; from a video file, numbering
    // starts at 1.
    output.firstNumber = input.isSequence ? input.sequence.first : 1;
    output.streamMap.assign(input.format->nb_streams, -1);
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        if (static_cast<int>(i) != input.videoIndex && !settings.videoOnly &&
            IsCopiedType(input.format->streams[i]->codecpar->codec_type)) {
            warnings.push_back(StreamName(*input.format->streams[i]) + " is not written into " +
                               still->name + " pictures");
        }
    }
    const EncoderChoice choice{still->encoder, {}, false};
    if (!OpenEncoder(input, *encoder, choice, PicturePixelFormat(*encoder, input.decoder->pix_fmt),
                     settings, false, output, error)) {
        return false;
    }
    // One picture is coded by output.encoder itself and comes out through DrainEncoder. A sequence
    // goes to the writers, and output.encoder serves them as the opened model.
    if (output.onePicture) return true;
    output.writers = std::make_unique<PictureWriters>();
    return output.writers->Start(*encoder, *output.encoder, settings.codecOptions,
                                 kPictureWriterThreads, error);
}

// The one picture of a still OUT, held until the end: a second one means IN
// has more frames than OUT's name has room for.
bool WritePicturePacket(VideoOutput& output, AVPacket& packet, std::string& error) {
    if (output.heldPicture) {
        error = Quoted(output.path) + " names one picture, and the input has more frames; "
                                      "name a pattern such as '" +
                PatternExample(output.path) + "' for a sequence";
        return false;
    }
    output.heldPicture = NewPacket();
    // Moves the reference without copying the data and leaves the packet blank, ready for the next
    // turn of DrainEncoder's loop.
    av_packet_move_ref(output.heldPicture.get(), &packet);
    ++output.picturesDone;
    return true;
}

// Sends every packet the encoder has ready to the muxer.
bool DrainEncoder(VideoOutput& output, std::string& error) {
    PacketHandle packet = NewPacket();
    for (;;) {
        int result = avcodec_receive_packet(output.encoder.get(), packet.get());
        // Neither is an error: EAGAIN means the encoder wants another frame first, and EOF comes
        // once it has been flushed and emptied.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            error = WithLibraryReason("encoding failed", result);
            return false;
        }
        if (output.pictures) {
            if (!WritePicturePacket(output, *packet, error)) return false;
            continue;
        }
        AVStream* stream = output.format->streams[output.videoIndex];
        // From a time base of 1/25 to one of 1/1000, for example, time stamp 3 becomes 120. Decode
        // times and durations are converted along with it.
        av_packet_rescale_ts(packet.get(), output.encoder->time_base, stream->time_base);
        packet->stream_index = output.videoIndex;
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
    // Such formats do not write through an ordinary file handle, so the temporary file and the
    // rename could not work with them.
    if (container.flags & AVFMT_NOFILE) {
        error = Quoted(path) + " does not name a video file (FFmpeg would write it as " +
                container.long_name + "); end it in .mkv, .mp4, .mov or .webm";
        return false;
    }
    return true;
}

// The order keeps failures cheap: the container, the copied streams and the encoder are all
// checked before anything is created on disk. The header comes last, because streams, tags and
// chapters must be in place when it is written.
bool OpenVideoOutput(const VideoInput& input, const std::string& path,
                     const VideoOutputSettings& settings, const AVIOInterruptCB& interrupt,
                     VideoOutput& output, std::vector<std::string>& warnings,
                     std::string& error) {
    output.path = path;
    if (IsPictureName(path) || IsSequencePattern(path)) {
        return OpenPictureOutput(input, path, settings, output, warnings, error);
    }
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
    if (!OpenEncoder(input, *encoder, choice,
                     ChooseEncoderFormat(*encoder, input.decoder->pix_fmt, choice.rgb), settings,
                     (container.flags & AVFMT_GLOBALHEADER) != 0, output, error)) {
        return false;
    }
    AddStreams(input, settings.videoOnly, output, warnings);
    av_dict_copy(&allocated->metadata, input.format->metadata, 0);
    // Removed before the user's tags are applied, so a tag they set under this name is not deleted
    // here.
    av_dict_set(&allocated->metadata, "encoder", nullptr, 0);
    for (const auto& [key, value] : settings.tags) {
        av_dict_set(&allocated->metadata, key.c_str(), value.c_str(), 0);
    }
    if (!settings.videoOnly) CopyChapters(*input.format, *allocated);

    if (!output.file.Create(path, error)) return false;
    // The muxer writes to the temporary path, so a file already at the output path stays untouched
    // until Commit. The interrupt callback lets blocked output be broken off.
    int result = avio_open2(&allocated->pb, output.file.TemporaryPath().c_str(), AVIO_FLAG_WRITE,
                            &interrupt, nullptr);
    if (result < 0) {
        error = "cannot write " + Quoted(path) + ": " + AvErrorText(result);
        DiscardVideoOutput(output);
        return false;
    }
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

bool EncodeVideoFrame(VideoOutput& output, AVFrame& frame, std::string& error) {
    // Encoders refuse a time stamp that does not move on, or none at all.
    if (output.lastPts == AV_NOPTS_VALUE) {
        if (frame.pts == AV_NOPTS_VALUE) frame.pts = 0;
    } else if (frame.pts == AV_NOPTS_VALUE || frame.pts <= output.lastPts) {
        // Time stamps 0, 40, 40, 80 go out as 0, 40, 41, 80. Since a sequence may take its picture
        // numbers from the adjusted value, two frames cannot claim the same name.
        frame.pts = output.lastPts + 1;
    }
    output.lastPts = frame.pts;
    // Clears the picture type left by the decoder, which the encoder would otherwise take as an
    // order to code the same kind of frame.
    frame.pict_type = AV_PICTURE_TYPE_NONE;
    if (output.encoder->flags & AV_CODEC_FLAG_QSCALE) frame.quality = output.encoder->global_quality;
    if (output.writers) {
        // The writers hold a reference; the caller's buffers are not written
        // again while they do (ReuseOrRenewFrame).
        FrameHandle handed = NewFrame();
        if (av_frame_ref(handed.get(), &frame) < 0) throw std::bad_alloc();
        const std::string name = PictureNameOf(output, frame.pts, output.picturesDone);
        // When the writers refuse a frame, Finish ends them and its result and reason become those
        // of this call.
        if (!output.writers->Write(std::move(handed), name)) return output.writers->Finish(error);
        ++output.picturesDone;
        return true;
    }
    // Draining after each frame keeps room in the encoder, so it should not answer here that its
    // output must be read first.
    int result = avcodec_send_frame(output.encoder.get(), &frame);
    if (result < 0) {
        error = WithLibraryReason("encoding failed", result);
        return false;
    }
    return DrainEncoder(output, error);
}

std::string PictureNameOf(const VideoOutput& output, std::int64_t pts, long long index) {
    if (output.onePicture) return output.path;
    // With a first number of 1001, time stamp 3 gives picture 1004 when numbers follow time
    // stamps. Otherwise the count of earlier frames is added, so a gap in the time stamps leaves
    // none in the numbers.
    const long long offset = output.numberFromPts && pts != AV_NOPTS_VALUE ? pts : index;
    return PictureName(output.path, output.firstNumber + offset);
}

bool PictureIsKept(const VideoOutput& output, std::int64_t pts, long long index) {
    return output.pictures && !output.onePicture && output.keepPictures &&
           OutputExists(PictureNameOf(output, pts, index));
}

void NotePictureKept(VideoOutput& output) {
    // Kept pictures count as done too, because picturesDone is the index of the next name; without
    // this the following frame would take the kept picture's number.
    ++output.picturesDone;
    ++output.picturesKept;
}

long long PicturesInPlace(VideoOutput& output) {
    return output.picturesKept + (output.writers ? output.writers->Written() : 0);
}

// For the copied streams only: the filtered stream has an entry in streamMap as well, so its input
// packets would be written beside the encoded ones. Packets of streams left out are dropped and
// count as success.
bool CopyPacket(VideoOutput& output, const VideoInput& input, AVPacket& packet,
                std::string& error) {
    const int target = output.streamMap[packet.stream_index];
    if (target < 0) return true;
    av_packet_rescale_ts(&packet, input.format->streams[packet.stream_index]->time_base,
                         output.format->streams[target]->time_base);
    // Changed only after the rescaling, which still looks up the input stream by the old index.
    packet.stream_index = target;
    // The byte position belonged to the input file and means nothing in this one.
    packet.pos = -1;
    int result = av_interleaved_write_frame(output.format.get(), &packet);
    if (result < 0) {
        error = "cannot write " + Quoted(output.path) + ": " + AvErrorText(result);
        return false;
    }
    return true;
}

bool FinishVideoOutput(VideoOutput& output, std::string& error) {
    if (output.writers) return output.writers->Finish(error);
    // A null frame starts the flush, after which DrainEncoder collects the frames the encoder was
    // still holding back. No more frames can be sent after this.
    int result = avcodec_send_frame(output.encoder.get(), nullptr);
    if (result < 0) {
        error = WithLibraryReason("encoding failed", result);
        return false;
    }
    if (!DrainEncoder(output, error)) return false;
    if (output.pictures) {
        if (!output.onePicture) return true;
        if (!output.heldPicture) {
            error = "the encoder gave no picture for " + Quoted(output.path);
            return false;
        }
        return WritePictureFile(output.path, *output.heldPicture, error);
    }
    result = av_write_trailer(output.format.get());
    // Closing writes out what is still buffered, so a full disk may show up only here. Its result
    // is checked before Commit, so an incomplete file does not replace the output.
    if (result >= 0) result = avio_closep(&output.format->pb);
    if (result < 0) {
        error = "cannot write " + Quoted(output.path) + ": " + AvErrorText(result);
        return false;
    }
    return output.file.Commit(error);
}

void DiscardVideoOutput(VideoOutput& output) {
    // The pictures handed over are finished: each one that appears is whole.
    if (output.writers) {
        std::string ignored;
        output.writers->Finish(ignored);
    }
    // avio_closep also sets the pointer to null, so a second call passes over it. The file is
    // closed before it is removed, as some systems do not delete an open one.
    if (output.format && output.format->pb) avio_closep(&output.format->pb);
    output.file.Discard();
}
