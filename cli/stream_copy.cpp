/*
 * Decides which streams of an input pass unchanged into the output container, and copies side data
 * and chapters between FFmpeg structures. CheckCopiedStreams applies the type and container tests
 * to each stream, so that an unsuitable container is reported by stream name. The copying
 * functions throw std::bad_alloc when memory runs out.
 */
#include "cli/stream_copy.h"

#include <cstring>
#include <new>

#include "cli/video_input.h"

bool IsCopiedType(AVMediaType type) {
    return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE ||
           type == AVMEDIA_TYPE_ATTACHMENT;
}

bool ContainerHolds(const AVOutputFormat& container, const AVCodecParameters& codec) {
    if (codec.codec_type == AVMEDIA_TYPE_ATTACHMENT) {
        // Only Matroska keeps attached files (fonts, covers) as streams.
        return std::strcmp(container.name, "matroska") == 0;
    }
    // FFmpeg answers 1 for yes, 0 for no and a negative code when it cannot tell, so comparing
    // with 0 lets the unknown case pass.
    return avformat_query_codec(&container, codec.codec_id, FF_COMPLIANCE_NORMAL) != 0;
}

bool CheckCopiedStreams(const AVFormatContext& input, int videoIndex,
                        const AVOutputFormat& container, const std::string& path,
                        std::string& error) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        // The stream being filtered is exempt, as are types that are not copied at all.
        if (static_cast<int>(i) == videoIndex || !IsCopiedType(stream.codecpar->codec_type)) {
            continue;
        }
        if (!ContainerHolds(container, *stream.codecpar)) {
            error = StreamName(stream) + " cannot go into " + Quoted(path) + " (" +
                    container.long_name + "); choose a container that holds it, such as .mkv";
            return false;
        }
    }
    return true;
}

void CopySideData(const AVStream& from, AVStream& to, bool onlyPicture) {
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& data = from.side_data[i];
        // Of the video's side data, what describes the picture survives
        // filtering; coding details (bit rates, buffer sizes) do not.
        const bool picture =
            data.type == AV_PKT_DATA_DISPLAYMATRIX || data.type == AV_PKT_DATA_STEREO3D ||
            data.type == AV_PKT_DATA_SPHERICAL ||
            data.type == AV_PKT_DATA_MASTERING_DISPLAY_METADATA ||
            data.type == AV_PKT_DATA_CONTENT_LIGHT_LEVEL;
        if (onlyPicture && !picture) continue;
        // The new buffer belongs to `to`, so the bytes are copied and `from` may be freed
        // independently.
        std::uint8_t* copy = av_stream_new_side_data(&to, data.type, data.size);
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, data.data, data.size);
    }
}

void CopyChapters(const AVFormatContext& in, AVFormatContext& out) {
    if (in.nb_chapters == 0) return;
    // `out` must not have chapters yet, as its array is replaced. FFmpeg's own allocator is needed
    // because the array and its chapters are released with the format context.
    out.chapters = static_cast<AVChapter**>(av_calloc(in.nb_chapters, sizeof(AVChapter*)));
    if (!out.chapters) throw std::bad_alloc();
    for (unsigned i = 0; i < in.nb_chapters; ++i) {
        const AVChapter& source = *in.chapters[i];
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) throw std::bad_alloc();
        // Attached before it is filled, with the count raised at once, so that `out` already owns
        // the chapter if a later allocation throws.
        out.chapters[out.nb_chapters++] = chapter;
        chapter->id = source.id;
        chapter->time_base = source.time_base;
        chapter->start = source.start;
        chapter->end = source.end;
        av_dict_copy(&chapter->metadata, source.metadata, 0);
    }
}
