/*
 * Opens a video, a picture sequence or a byte stream with FFmpeg and readies the decoder of one
 * video stream, and words times, streams and refusals for messages. Opening runs in a fixed order:
 * container, size check, probing under the pixel limit, size check again, choice of stream,
 * decoder. Each step relies on the ones before it, and what it acquires is held by the caller's
 * VideoInput, which cleans up after an early return. Bad input gives false with a reason; lack of
 * memory throws std::bad_alloc.
 */
#include "cli/video_input.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

#include "cli/input_stream.h"
#include "cli/library_log.h"
#include "cli/stop_signal.h"
#include "cli/still_format.h"

namespace {

// Cover art is stored as a video stream too; without the disposition test it could be taken for
// the film.
bool IsFilterableVideo(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// A negative index takes the first filterable stream. An explicit index is checked and never
// replaced by another stream, so a wrong one ends in an error.
int ChooseStream(const AVFormatContext& format, int streamIndex, const std::string& path,
                 std::string& error) {
    if (streamIndex >= 0) {
        if (streamIndex >= static_cast<int>(format.nb_streams)) {
            error = Quoted(path) + " has no stream " + std::to_string(streamIndex) + " (it has " +
                    std::to_string(format.nb_streams) + ")";
            return -1;
        }
        if (!IsFilterableVideo(*format.streams[streamIndex])) {
            error = Quoted(path) + ": " + StreamName(*format.streams[streamIndex]) +
                    " is not a video stream";
            return -1;
        }
        return streamIndex;
    }
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (IsFilterableVideo(*format.streams[i])) return static_cast<int>(i);
    }
    error = Quoted(path) + " has no video stream";
    return -1;
}

// Sizes of zero or less mean not known yet and pass here. The limit itself is allowed: 100x100
// against 10000 is not larger.
bool IsLarger(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    return width > 0 && height > 0 && width * height > maxPixels;
}

// FFmpeg's decoders refuse to allocate frames above max_pixels.
DictionaryHandle PixelLimitOption(std::int64_t maxPixels) {
    AVDictionary* options = nullptr;
    if (av_dict_set_int(&options, "max_pixels", maxPixels, 0) < 0) throw std::bad_alloc();
    return DictionaryHandle(options);
}

// A stream whose header already tells a frame size above the limit.
bool CheckHeaderSizes(const AVFormatContext& format, const std::string& path,
                      std::int64_t maxPixels, std::string& error) {
    // Looks at every video stream, not just the one to be filtered, since probing may decode any
    // of them.
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVCodecParameters& coding = *format.streams[i]->codecpar;
        if (coding.codec_type == AVMEDIA_TYPE_VIDEO &&
            IsLarger(coding.width, coding.height, maxPixels)) {
            error = TooLargeFrameText(path, coding.width, coding.height, maxPixels);
            return false;
        }
    }
    return true;
}

// The size a decoder refused for the pixel limit, as FFmpeg logged it
// ("Picture size 12000x12000 exceeds specified max pixel count ..."); false
// when it logged none.
bool RefusedSize(std::int64_t& width, std::int64_t& height) {
    const std::string logged = LastLibraryError();
    if (logged.find("max pixel") == std::string::npos) return false;
    const std::size_t at = logged.find("size ");
    unsigned long long w = 0;
    unsigned long long h = 0;
    // Both numbers must be read, or the logged text is not taken as a size.
    if (at == std::string::npos ||
        std::sscanf(logged.c_str() + at, "size %llux%llu", &w, &h) != 2) {
        return false;
    }
    width = static_cast<std::int64_t>(w);
    height = static_cast<std::int64_t>(h);
    return true;
}

bool OpenDecoder(const AVStream& stream, const std::string& path, std::int64_t maxPixels,
                 CodecContextHandle& decoder, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) {
        error = Quoted(path) + ": no decoder for " + StreamName(stream);
        return false;
    }
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    // Brings the stream's size, pixel format and codec setup data into the context, which has to
    // happen before the decoder is opened.
    int result = avcodec_parameters_to_context(decoder.get(), stream.codecpar);
    if (result >= 0) {
        decoder->pkt_timebase = stream.time_base;
        decoder->thread_count = 0; // one per core
        DictionaryHandle options = PixelLimitOption(maxPixels);
        // avcodec_open2 frees the dictionary it is given and puts one with the unused options in
        // its place. The handle therefore lets go first and takes the new pointer afterwards;
        // keeping the old one would free it twice.
        AVDictionary* given = options.release();
        result = avcodec_open2(decoder.get(), codec, &given);
        options.reset(given);
    }
    if (result < 0) {
        error = Quoted(path) + ": cannot decode " + StreamName(stream) + ": " +
                AvErrorText(result);
        return false;
    }
    if (decoder->width < 1 || decoder->height < 1 || decoder->pix_fmt == AV_PIX_FMT_NONE) {
        // Even the first frame would not decode: most likely no video at all.
        error = Quoted(path) + " is neither a PNG picture nor a video file FFmpeg can read";
        return false;
    }
    return true;
}

} // namespace

std::string StreamName(const AVStream& stream) {
    // The type name is null for types FFmpeg has no name for, and a null pointer must not reach
    // the string concatenation.
    const char* type = av_get_media_type_string(stream.codecpar->codec_type);
    return "stream " + std::to_string(stream.index) + " (" + (type ? type : "unknown") + ", " +
           avcodec_get_name(stream.codecpar->codec_id) + ")";
}

double SecondsOf(std::int64_t timestamp, AVRational timeBase) {
    return timestamp == AV_NOPTS_VALUE ? -1 : static_cast<double>(timestamp) * av_q2d(timeBase);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string ClockText(double seconds) {
    // Written as a negation so that NaN, for which each comparison is false, becomes 0 along with
    // negative times.
    if (!(seconds >= 0)) seconds = 0;
    // Rounding comes before the split into minutes and seconds, so a carry reaches the minutes:
    // 59.999 gives 6000 hundredths and "1:00.00", not "0:60.00".
    const long long hundredths = std::llround(seconds * 100);
    const long long hours = hundredths / 360000;
    const long long minutes = hundredths / 6000 % 60;
    const double rest = static_cast<double>(hundredths % 6000) / 100;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%05.2f", hours, minutes, rest);
    } else {
        std::snprintf(text, sizeof text, "%lld:%05.2f", minutes, rest);
    }
    return text;
}

std::string TooLargeFrameText(const std::string& path, std::int64_t width, std::int64_t height,
                              std::int64_t maxPixels) {
    return Quoted(path) + " has frames of " + std::to_string(width) + "x" +
           std::to_string(height) + ", larger than the " + std::to_string(maxPixels) +
           " pixels pelk accepts (--max-pixels N raises the limit)";
}

std::string PlaceText(const VideoInput& input, double seconds) {
    if (!input.isSequence) return ClockText(seconds);
    const AVStream& stream = *input.VideoStream();
    // Without an average frame rate, one tick of the time base is taken as one picture.
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate
                                                          : av_inv_q(stream.time_base);
    // Rounds because the product can fall just short of a whole number. At 25 pictures a second,
    // 0.12 s is index 3, so a sequence starting at 86400 names picture 86403. Negative times name
    // the first picture.
    const long long index = std::llround((seconds > 0 ? seconds : 0) * av_q2d(rate));
    return "picture " + Quoted(PictureName(input.sequence.pattern,
                                           input.sequence.first + index));
}

// FFmpeg's read callback: it reports the end as AVERROR_EOF, not as 0 bytes. A read that fails
// after a stop request returns AVERROR_EXIT; otherwise errno is passed on, still that of the read,
// as StopRequested only loads an atomic.
int ReadInputStream(void* opaque, std::uint8_t* data, int size) {
    const long got = static_cast<InputStream*>(opaque)->Read(data, static_cast<std::size_t>(size));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return AVERROR_EOF;
    return StopRequested() ? AVERROR_EXIT : AVERROR(errno);
}

// A reading context that takes its bytes from `stream`, not seekable.
IoContextHandle StreamReader(InputStream& stream) {
    constexpr int kBufferBytes = 1 << 16;
    // Has to come from av_malloc, because FFmpeg may free this buffer and put another in its
    // place.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) throw std::bad_alloc();
    AVIOContext* context =
        avio_alloc_context(buffer, kBufferBytes, 0, &stream, ReadInputStream, nullptr, nullptr);
    // The buffer still belongs to this function when no context was made to hold it.
    if (!context) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    return IoContextHandle(context);
}

bool OpenVideoInput(const std::string& path, int streamIndex, const AVIOInterruptCB& interrupt,
                    VideoInput& input, std::string& error, std::int64_t maxPixels,
                    InputStream* stream) {
    std::error_code ignored;
    const AVInputFormat* reader = nullptr;
    AVDictionary* readerOptions = nullptr;
    std::string url = path;
    // A given stream rules out a sequence, whatever `path` looks like. With the error code,
    // is_directory answers false for a path it cannot examine instead of throwing.
    input.isSequence = stream == nullptr && (IsSequencePattern(path) ||
                                             std::filesystem::is_directory(path, ignored));
    if (input.isSequence) {
        // Found here so that a gap stops the run before a frame is read, and
        // so that numbering from a frame count (086400) needs no option.
        if (!FindPictureSequence(path, input.sequence, error)) return false;
        url = input.sequence.pattern;
        reader = av_find_input_format("image2");
        av_dict_set(&readerOptions, "pattern_type", "sequence", 0);
        av_dict_set(&readerOptions, "start_number", std::to_string(input.sequence.first).c_str(),
                    0);
    }
    // Allocated here rather than by avformat_open_input, so that the interrupt callback is in
    // place before opening can block.
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) {
        av_dict_free(&readerOptions);
        throw std::bad_alloc();
    }
    opened->interrupt_callback = interrupt;
    if (stream != nullptr) {
        input.io = StreamReader(*stream);
        opened->pb = input.io.get();
        // Tells FFmpeg that the I/O context is the caller's, so closing the format leaves it for
        // `input.io` to free.
        opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int result = avformat_open_input(&opened, url.c_str(), reader, &readerOptions);
    // Opening leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&readerOptions);
    if (result < 0) {
        // avformat_open_input frees the context when it fails.
        error = result == AVERROR_INVALIDDATA
                    ? Quoted(path) + " is neither a PNG picture nor a video file FFmpeg can read"
                    : "cannot open " + Quoted(path) + ": " + AvErrorText(result);
        return false;
    }
    input.format.reset(opened);
    if (!CheckHeaderSizes(*opened, path, maxPixels, error)) return false;
    // Probing decodes the first frames of every stream.
    const unsigned probed = opened->nb_streams;
    // One dictionary per stream known at this point, as avformat_find_stream_info expects. Probing
    // can add streams, so the loops use the count taken before it, which keeps them within these
    // vectors.
    std::vector<DictionaryHandle> probeOptions;
    std::vector<AVDictionary*> given;
    for (unsigned i = 0; i < probed; ++i) {
        probeOptions.push_back(PixelLimitOption(maxPixels));
        given.push_back(probeOptions.back().release());
    }
    result = avformat_find_stream_info(opened, given.empty() ? nullptr : given.data());
    // Runs before the result is looked at, so the dictionaries are owned again on the failing path
    // too.
    for (unsigned i = 0; i < probed; ++i) probeOptions[i].reset(given[i]);
    if (result < 0) {
        error = "cannot read " + Quoted(path) + ": " + AvErrorText(result);
        return false;
    }
    // Probing can fill in sizes that the header lacked, so the limit is checked a second time.
    if (!CheckHeaderSizes(*opened, path, maxPixels, error)) return false;
    input.videoIndex = ChooseStream(*opened, streamIndex, path, error);
    if (input.videoIndex < 0) return false;
    const AVCodecParameters& coding = *input.VideoStream()->codecpar;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Applies only when the chosen stream still has no size and the log names one above the limit.
    // Otherwise opening goes on, and OpenDecoder words the failure if the size stays unknown.
    if ((coding.width < 1 || coding.height < 1) && RefusedSize(width, height) &&
        IsLarger(width, height, maxPixels)) {
        // Its size is known only from the frames the decoder refused.
        error = TooLargeFrameText(path, width, height, maxPixels);
        return false;
    }
    if (!OpenDecoder(*input.VideoStream(), path, maxPixels, input.decoder, error)) return false;
    // What the probing logged came before any frame pelk reads.
    TakeInputDamageReport();
    return true;
}
