/*
 * Joins separately filtered stretches of one video into a single file without decoding or encoding
 * again. The tags of the parts are read and compared first, then the input they name is opened and
 * the packet times of both sides are matched, and only after that is an output created. Copying
 * merges the parts' video with the input's other streams by time, and the finished file takes its
 * real name at the very end. The steps share the members of one Joiner and must run in the order
 * Join gives them. An empty error beside a false result means that a stop was requested.
 */
#include "cli/part_join.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>

#include "cli/library_log.h"
#include "cli/output_file.h"
#include "cli/source_fingerprint.h"
#include "cli/stop_signal.h"
#include "cli/stream_copy.h"
#include "cli/video_input.h"
#include "cli/video_output.h"

namespace {

// The common unit in which tags and packet times of files with different time bases are compared.
constexpr AVRational kNanosecond{1, 1000000000};

// ReadPart fills this from a file's tags, and `times` stays empty until ReadTimes. `start` and
// `end` count from the beginning of the video, whereas `times` are as stored in the file, so
// CheckCoverage adds the input's start time before it compares them.
struct Part {
    std::string path;
    std::int64_t start = 0;
    std::int64_t end = -1; // -1: to the end of the video
    std::string settings;  // the script line it was made with
    std::vector<std::int64_t> times; // of its video packets as read, in nanoseconds
    std::int64_t tick = 1; // its time base, in nanoseconds (at least 1)
};

struct ParametersFreer {
    // The FFmpeg function wants the address of a pointer and sets it to null; here that is the
    // local copy.
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using ParametersHandle = std::unique_ptr<AVCodecParameters, ParametersFreer>;

std::string At(std::int64_t nanoseconds) { return ClockText(nanoseconds / 1e9); }

// Accepts a whole number of 0 or more with nothing around it. `value` may be changed even when the
// result is false: "12x" leaves 12 in it and "-5" leaves -5, so a caller that goes on after a
// failure must set it again.
bool ReadTag(const AVFormatContext& format, const char* key, std::int64_t& value) {
    const AVDictionaryEntry* entry = av_dict_get(format.metadata, key, nullptr, 0);
    if (!entry) return false;
    const char* end = entry->value + std::strlen(entry->value);
    auto [stop, failure] = std::from_chars(entry->value, end, value);
    return failure == std::errc() && stop == end && stop != entry->value && value >= 0;
}

// An empty tag counts as a missing one, and `value` is then left as it was.
bool ReadTextTag(const AVFormatContext& format, const char* key, std::string& value) {
    const AVDictionaryEntry* entry = av_dict_get(format.metadata, key, nullptr, 0);
    if (!entry || entry->value[0] == '\0') return false;
    value = entry->value;
    return true;
}

// One tick of `timeBase` in nanoseconds, at least 1.
std::int64_t TickOf(AVRational timeBase) {
    // A time base of 1/1000 gives 1000000 and one of 1/90000 gives 11111. One finer than half a
    // nanosecond rounds to 0 and is raised to 1.
    const std::int64_t tick = av_rescale_q(1, timeBase, kNanosecond);
    return tick > 0 ? tick : 1;
}

// Compares the files themselves, so two spellings, a link and its target are found equal. An
// output that does not exist yet gives false, with the error code swallowed.
bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

// The time a packet is ordered by: its decoding time, else its presentation time.
std::int64_t OrderTime(const AVPacket& packet) {
    // Video packets from NextVideoPacket have no decoding time any more, so they are ordered by
    // presentation time.
    return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

// The output has one header for its video, taken from the first part, so the packets of the other
// parts must decode with the same extradata. Empty extradata is settled by its size before memcmp,
// as its pointer may be null.
bool SameCoding(const AVCodecParameters& a, const AVCodecParameters& b) {
    return a.codec_id == b.codec_id && a.format == b.format && a.width == b.width &&
           a.height == b.height && a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, a.extradata_size) == 0);
}

// The state of one join. An object serves a single Run, since the parts list grows and the read
// positions only move forward. It keeps a reference to the job, which must outlive it.
class Joiner {
public:
    Joiner(const JoinJob& job, std::FILE* messages)
        : job_(job), messages_(messages), interrupt_{StopRequestedCallback, nullptr} {}

    // Turns the outcome of Join into a result and cleans up after a failure. On any path but
    // success `outcome` keeps its default unless a stop was requested.
    JoinResult Run() {
        JoinResult result;
        try {
            if (Join(result.message)) {
                result.outcome = JoinOutcome::Written;
                return result;
            }
        } catch (const std::bad_alloc&) {
            result.message = "out of memory";
        }
        // The container is let go before the temporary file under it is removed. Left to the
        // destructor the order would be the reverse, as file_ is declared last.
        output_.reset();
        file_.Discard();
        // A stop makes FFmpeg calls fail through the interrupt callback, so an error text at this
        // point may be only its echo; the stop message replaces it.
        if (StopRequested()) {
            result.outcome = JoinOutcome::Stopped;
            result.message = "stopped; " + Quoted(job_.outputPath) + " was not written";
        }
        return result;
    }

private:
    bool Join(std::string& error) {
        // Committing renames the result over the output path, which would replace a source with
        // the join. This is checked before any file is opened.
        for (const std::string& path : job_.partPaths) {
            if (IsSameFile(path, job_.outputPath) || IsSameFile(job_.inputPath, job_.outputPath)) {
                error = Quoted(job_.outputPath) + " is one of the files joined; pelk writes the "
                                                  "join to a new file";
                return false;
            }
        }
        for (const std::string& path : job_.partPaths) {
            if (!ReadPart(path, error)) return false;
        }
        if (!CheckRanges(error)) return false;
        // Has to follow ReadPart, which learns from the first part's tags which stream of the
        // input to open.
        if (!OpenVideoInput(job_.inputPath, sourceStream_, interrupt_, input_, error,
                            job_.maxPixels)) {
            return false;
        }
        if (SourceFingerprint(job_.inputPath, *input_.VideoStream()) != fingerprint_) {
            error = Quoted(parts_.front().path) + " was not cut from " + Quoted(job_.inputPath) +
                    " (the fingerprint of the file it was cut from differs)";
            return false;
        }
        // The order matters: ReadTimes gathers what CheckCoverage compares, both run before
        // OpenOutput creates a file, and Finish relies on CopyPackets having read the input to its
        // end.
        return ReadTimes(error) && CheckCoverage(error) && OpenOutput(error) &&
               CopyPackets(error) && Finish(error);
    }

    // Reads the tags and the coding of a part.
    bool ReadPart(const std::string& path, std::string& error) {
        VideoInput part;
        if (!OpenVideoInput(path, -1, interrupt_, part, error, job_.maxPixels)) return false;
        Part read;
        read.path = path;
        std::int64_t stream = 0;
        std::string fingerprint;
        // The stream number is bounded because it is narrowed to int below.
        if (!ReadTag(*part.format, kPartStartTag, read.start) ||
            !ReadTag(*part.format, kPartSourceStreamTag, stream) || stream > INT32_MAX) {
            error = Quoted(path) + " is not a part pelk made with --start or --duration (parts "
                                   "in .mkv files keep the tags that say what they hold)";
            return false;
        }
        if (!ReadTextTag(*part.format, kPartSourceFingerprintTag, fingerprint) ||
            !ReadTextTag(*part.format, kPartSettingsTag, read.settings)) {
            error = Quoted(path) + " does not say which file's content and which settings it "
                                   "was made from (an older pelk made it); make it again";
            return false;
        }
        // Without an end tag the part runs to the end of the video. The value is set again because
        // ReadTag may have changed it before failing.
        if (!ReadTag(*part.format, kPartEndTag, read.end)) read.end = -1;
        read.tick = TickOf(part.VideoStream()->time_base);
        const AVCodecParameters& coding = *part.VideoStream()->codecpar;
        // The first part sets the reference and each later one is compared with it, so all that
        // pass agree with one another. Settings come last in the chain: --mixed-settings can
        // excuse a difference there, but not another source or another coding.
        if (parts_.empty()) {
            fingerprint_ = fingerprint;
            sourceStream_ = static_cast<int>(stream);
            // A deep copy, because `part` closes its file when this method returns.
            coding_.reset(avcodec_parameters_alloc());
            if (!coding_ || avcodec_parameters_copy(coding_.get(), &coding) < 0) {
                throw std::bad_alloc();
            }
        } else if (fingerprint != fingerprint_ || stream != sourceStream_) {
            error = Quoted(path) + " was cut from another video than " +
                    Quoted(parts_.front().path);
            return false;
        } else if (!SameCoding(coding, *coding_)) {
            error = Quoted(path) + " is coded unlike " + Quoted(parts_.front().path) +
                    "; make every part with the same options";
            return false;
        } else if (read.settings != parts_.front().settings) {
            const std::string difference =
                Quoted(path) + " was made with " + read.settings + ", " +
                Quoted(parts_.front().path) + " with " + parts_.front().settings;
            if (!job_.allowMixedSettings) {
                error = difference + "; make every part with the same settings, or join them "
                                     "anyway with --mixed-settings";
                return false;
            }
            std::fprintf(messages_, "pelk: warning: %s\n", difference.c_str());
        }
        parts_.push_back(read);
        return true;
    }

    // The parts must hold the video from its start, each going on where
    // the one before ended.
    bool CheckRanges(std::string& error) {
        // Starts must rise strictly, which also refuses a part given twice. With the order settled
        // here, the next loop can name what is left as a gap or an overlap.
        for (std::size_t i = 1; i < parts_.size(); ++i) {
            if (parts_[i].start <= parts_[i - 1].start) {
                error = Quoted(parts_[i].path) + " (from " + At(parts_[i].start) +
                        ") comes after " + Quoted(parts_[i - 1].path) + " (from " +
                        At(parts_[i - 1].start) + "); give the parts in order, each once";
                return false;
            }
        }
        // `reached` is the time up to which the parts so far hold the video. After a part from 0
        // to 10 s it is 10 s: a next part from 8 s overlaps, one from 12 s leaves 10 to 12 s
        // uncovered, and only one from exactly 10 s passes.
        std::int64_t reached = 0;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const Part& part = parts_[i];
            // An end of -1 is allowed for the last part alone. Stopping here also keeps that -1
            // from being used as a time in `reached`.
            if (i > 0 && parts_[i - 1].end < 0) {
                error = Quoted(parts_[i - 1].path) + " holds the video to its end; " +
                        Quoted(part.path) + " cannot follow it (give the parts in order, each "
                                            "once)";
                return false;
            }
            // Cannot be true for the first part, since ReadTag refuses negative starts; the
            // message may therefore look at the part before.
            if (part.start < reached) {
                error = Quoted(part.path) + " begins at " + At(part.start) + ", before the end of " +
                        Quoted(parts_[i - 1].path) + " at " + At(reached) +
                        " (the parts overlap)";
                return false;
            }
            if (part.start > reached) {
                error = "no part holds " + At(reached) + " to " + At(part.start) + " (" +
                        (i == 0 ? "before " : "between " + Quoted(parts_[i - 1].path) + " and ") +
                        Quoted(part.path) + ")";
                return false;
            }
            reached = part.end;
        }
        return true;
    }

    bool OpenOutput(std::string& error) {
        const std::string& path = job_.outputPath;
        // Given the final name, as the temporary one ends in random characters and shows no
        // container.
        if (!OpenOutputContainer(path, output_, error)) return false;
        AVFormatContext* allocated = output_.get();
        const AVOutputFormat& container = *allocated->oformat;
        // Only 0 is a clear no. A negative answer means that FFmpeg does not know, and is let
        // through for the muxer to decide.
        if (avformat_query_codec(&container, coding_->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
            error = Quoted(path) + " (" + container.long_name + ") cannot hold the parts' " +
                    avcodec_get_name(coding_->codec_id) + " video; choose a container such as .mkv";
            return false;
        }
        if (!CheckCopiedStreams(*input_.format, sourceStream_, container, path, error)) return false;

        // Opened again because ReadPart kept just the codec parameters, while the time base,
        // aspect ratio, disposition, metadata and side data are needed here too.
        VideoInput first;
        if (!OpenVideoInput(parts_.front().path, -1, interrupt_, first, error, job_.maxPixels)) {
            return false;
        }
        const AVStream& partVideo = *first.VideoStream();
        // Must be the first stream added: NextVideoPacket and CopyPackets take the joined video to
        // be output stream 0.
        AVStream* video = avformat_new_stream(allocated, nullptr);
        if (!video || avcodec_parameters_copy(video->codecpar, coding_.get()) < 0) {
            throw std::bad_alloc();
        }
        // A tag belongs to the container it was read from; 0 lets the muxer pick one that fits its
        // own.
        video->codecpar->codec_tag = 0;
        // Only a wish: avformat_write_header may choose another time base, so packets are rescaled
        // to what the output stream holds afterwards.
        video->time_base = partVideo.time_base;
        video->avg_frame_rate = input_.VideoStream()->avg_frame_rate;
        video->r_frame_rate = input_.VideoStream()->r_frame_rate;
        video->sample_aspect_ratio = partVideo.sample_aspect_ratio;
        video->disposition = partVideo.disposition;
        av_dict_copy(&video->metadata, partVideo.metadata, 0);
        CopySideData(partVideo, *video, false);

        AVFormatContext& in = *input_.format;
        // The filtered stream keeps -1 like the streams that cannot be copied, which is how
        // NextInputPacket comes to drop the input's original video.
        streamMap_.assign(in.nb_streams, -1);
        for (unsigned i = 0; i < in.nb_streams; ++i) {
            const AVStream& source = *in.streams[i];
            if (static_cast<int>(i) == sourceStream_) continue;
            if (!IsCopiedType(source.codecpar->codec_type)) {
                std::fprintf(messages_, "pelk: warning: %s is not copied\n",
                             StreamName(source).c_str());
                continue;
            }
            AVStream* stream = avformat_new_stream(allocated, nullptr);
            if (!stream || avcodec_parameters_copy(stream->codecpar, source.codecpar) < 0) {
                throw std::bad_alloc();
            }
            stream->codecpar->codec_tag = 0;
            stream->time_base = source.time_base;
            stream->disposition = source.disposition;
            av_dict_copy(&stream->metadata, source.metadata, 0);
            CopySideData(source, *stream, false);
            streamMap_[i] = stream->index;
        }
        av_dict_copy(&allocated->metadata, in.metadata, 0);
        // A null value deletes the entry, which names the software that wrote the input.
        av_dict_set(&allocated->metadata, "encoder", nullptr, 0);
        CopyChapters(in, *allocated);

        // Nothing is created on disk until the checks and the stream set-up above have passed.
        // From here on a failure leaves a temporary file, which Run discards.
        if (!file_.Create(path, error)) return false;
        int result = avio_open2(&allocated->pb, file_.TemporaryPath().c_str(), AVIO_FLAG_WRITE,
                                &interrupt_, nullptr);
        if (result >= 0) result = avformat_write_header(allocated, nullptr);
        if (result < 0) {
            error = "cannot write " + Quoted(path) + ": " + AvErrorText(result);
            return false;
        }
        return true;
    }

    // The next video packet of the parts, in `packet`; false at their end.
    bool NextVideoPacket(AVPacket& packet, std::string& error) {
        // nextPart_ is the index of the part to open next. With two parts the first call opens
        // part 0 and sets it to 1; at that file's end part 1 is opened and it becomes 2, which
        // still enters the loop so that the last part is read out. At the end it becomes 3, and
        // further calls return at once. A false result is an error only if `error` was filled.
        while (nextPart_ <= parts_.size()) {
            if (part_.format) {
                const int result = av_read_frame(part_.format.get(), &packet);
                if (result >= 0 && packet.stream_index == part_.videoIndex) {
                    // Changes the unit only. No offset is added, because the parts carry the
                    // input's own times, as CheckCoverage has confirmed.
                    av_packet_rescale_ts(&packet, part_.VideoStream()->time_base,
                                         output_->streams[0]->time_base);
                    // Each part's coding times begin before its first frame
                    // (Matroska stores none for the first ones); the muxer
                    // derives them again from the presentation times, as of
                    // one stream.
                    packet.dts = AV_NOPTS_VALUE;
                    packet.stream_index = 0;
                    return true;
                }
                if (result >= 0) {
                    av_packet_unref(&packet);
                    continue;
                }
                if (result != AVERROR_EOF) {
                    error = "cannot read " + Quoted(part_.format->url) + ": " + AvErrorText(result);
                    return false;
                }
            }
            part_ = VideoInput{};
            if (nextPart_ == parts_.size()) break;
            if (!OpenVideoInput(parts_[nextPart_++].path, -1, interrupt_, part_, error,
                                job_.maxPixels)) {
                return false;
            }
        }
        nextPart_ = parts_.size() + 1;
        return false;
    }

    // The next packet of the input's streams that are copied; false at its end.
    bool NextInputPacket(AVPacket& packet, std::string& error) {
        // The input's packets of the filtered stream are read here as well, for their times alone,
        // and then dropped through streamMap_.
        for (;;) {
            const int result = av_read_frame(input_.format.get(), &packet);
            if (result == AVERROR_EOF) return false;
            if (result < 0) {
                error = "cannot read " + Quoted(job_.inputPath) + ": " + AvErrorText(result);
                return false;
            }
            const int index = packet.stream_index;
            const AVRational timeBase = input_.format->streams[index]->time_base;
            if (index == sourceStream_) {
                // Packets come in decoding order, where presentation times can step back, so the
                // largest time is kept and not the latest one read. Finish compares it with the
                // end of the last part.
                const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
                if (time != AV_NOPTS_VALUE && (lastInputVideo_ == AV_NOPTS_VALUE ||
                                               time > lastInputVideo_)) {
                    lastInputVideo_ = time;
                }
            }
            if (streamMap_[index] < 0) {
                av_packet_unref(&packet);
                continue;
            }
            av_packet_rescale_ts(&packet, timeBase, output_->streams[streamMap_[index]]->time_base);
            packet.stream_index = streamMap_[index];
            return true;
        }
    }

    // Writes the parts' video and the input's other streams, interleaved by time.
    bool CopyPackets(std::string& error) {
        // A merge of two sources with one packet held from each. The earlier packet is written and
        // then replaced from the source it came from; at equal times the video goes first. Once
        // one source has ended, the rest of the other follows.
        PacketHandle video = NewPacket();
        PacketHandle other = NewPacket();
        bool haveVideo = NextVideoPacket(*video, error);
        bool haveOther = error.empty() && NextInputPacket(*other, error);
        while (error.empty() && (haveVideo || haveOther)) {
            if (StopRequested()) return false;
            // `other` already carries its output stream index and that stream's time base, set by
            // NextInputPacket.
            const bool videoFirst =
                haveVideo && (!haveOther ||
                              av_compare_ts(OrderTime(*video), output_->streams[0]->time_base,
                                            OrderTime(*other),
                                            output_->streams[other->stream_index]->time_base) <= 0);
            AVPacket& packet = videoFirst ? *video : *other;
            // The byte position was that in the source file and means nothing in the output.
            packet.pos = -1;
            // Takes over the packet's data and leaves the packet blank, so the same object can be
            // filled again by the next read.
            const int result = av_interleaved_write_frame(output_.get(), &packet);
            if (result < 0) {
                error = "cannot write " + Quoted(job_.outputPath) + ": " + AvErrorText(result);
                return false;
            }
            if (videoFirst) {
                haveVideo = NextVideoPacket(*video, error);
            } else {
                haveOther = NextInputPacket(*other, error);
            }
        }
        // A stop during the last reads must not let Finish commit the file.
        return error.empty() && !StopRequested();
    }

    // The times of every part's video packets and of the input's, read
    // through once before anything is written; a part with a damaged packet,
    // or whose file ends inside one, is refused.
    bool ReadTimes(std::string& error) {
        PacketHandle packet = NewPacket();
        for (Part& part : parts_) {
            VideoInput reading;
            if (!OpenVideoInput(part.path, -1, interrupt_, reading, error, job_.maxPixels)) {
                return false;
            }
            const AVRational timeBase = reading.VideoStream()->time_base;
            for (;;) {
                const int result = av_read_frame(reading.format.get(), packet.get());
                // FFmpeg can step over damage and still return a packet or a plain end of file.
                // The report is therefore taken after each read, and an end that comes with one is
                // refused too.
                const std::string damage = TakeInputDamageReport();
                if (result == AVERROR_EOF && damage.empty()) break;
                if (result < 0 || !damage.empty() || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
                    error = Quoted(part.path) + " is damaged (" +
                            (!damage.empty() ? damage
                             : result < 0   ? AvErrorText(result)
                                            : std::string("a damaged packet")) +
                            "); make it again";
                    return false;
                }
                // A video packet without a presentation time is not counted, so it can show up in
                // CheckCoverage as a missing frame.
                if (packet->stream_index == reading.videoIndex && packet->pts != AV_NOPTS_VALUE) {
                    part.times.push_back(av_rescale_q(packet->pts, timeBase, kNanosecond));
                }
                av_packet_unref(packet.get());
                // Leaves `error` empty; Run supplies the message for a stop.
                if (StopRequested()) return false;
            }
        }
        // A second handle on the input, because reading it through would move input_ away from its
        // start, where CopyPackets has to begin.
        VideoInput source;
        if (!OpenVideoInput(job_.inputPath, sourceStream_, interrupt_, source, error,
                            job_.maxPixels)) {
            return false;
        }
        for (;;) {
            const int result = av_read_frame(source.format.get(), packet.get());
            if (result == AVERROR_EOF) break;
            if (result < 0) {
                error = "cannot read " + Quoted(job_.inputPath) + ": " + AvErrorText(result);
                return false;
            }
            if (packet->stream_index == sourceStream_) {
                const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (time != AV_NOPTS_VALUE) sourceTimes_.push_back(time);
            }
            av_packet_unref(packet.get());
            if (StopRequested()) return false;
        }
        // Drops any report the input left behind: damage there is no reason to refuse the join,
        // unlike damage in a part.
        TakeInputDamageReport();
        return true;
    }

    // Every part's packets must be the frames of the input in its range, one
    // for one at the same times: a part whose file ends early, or that lost
    // frames on the way, would leave a gap in the film no one is told of.
    bool CheckCoverage(std::string& error) {
        const AVRational timeBase = input_.VideoStream()->time_base;
        // FFmpeg gives start_time in microseconds. A file starting at 1400000 has an origin of 1.4
        // s, so a part from 10 s begins with the frames at 11.4 s.
        const std::int64_t origin =
            input_.format->start_time != AV_NOPTS_VALUE ? input_.format->start_time * 1000 : 0;
        const std::int64_t sourceTick = TickOf(timeBase);
        // From decoding order into order of presentation, which the `break` below and the
        // comparison one by one both need.
        std::sort(sourceTimes_.begin(), sourceTimes_.end());
        for (Part& part : parts_) {
            std::vector<std::int64_t> expected;
            for (const std::int64_t time : sourceTimes_) {
                // The range includes its start and excludes its end: with parts from 0 to 10 s and
                // from 10 to 20 s, a frame at exactly 10 s is expected in the second alone.
                // av_compare_ts compares across time bases without rounding.
                if (av_compare_ts(time, timeBase, origin + part.start, kNanosecond) < 0) continue;
                if (part.end >= 0 &&
                    av_compare_ts(time, timeBase, origin + part.end, kNanosecond) >= 0) {
                    break;
                }
                expected.push_back(av_rescale_q(time, timeBase, kNanosecond));
            }
            std::sort(part.times.begin(), part.times.end());
            const std::string range =
                At(part.start) + (part.end >= 0 ? " to " + At(part.end) : " on");
            // Equal counts are also what allows one index to walk both lists below.
            if (part.times.size() != expected.size()) {
                error = Quoted(part.path) + " holds " + std::to_string(part.times.size()) +
                        " of the " + std::to_string(expected.size()) + " frames of " +
                        Quoted(job_.inputPath) + " from " + range +
                        " (its file ends early or lost frames); make it again";
                return false;
            }
            // Each file rounds times to its own tick, so the coarser one is allowed as a
            // difference. A frame at 3003/90000 s is 33366667 ns; a part with a 1/1000 time base
            // stores 33000000, and the 366667 between them is within 1000000.
            const std::int64_t tolerance = std::max(part.tick, sourceTick);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (std::llabs(part.times[i] - expected[i]) > tolerance) {
                    error = Quoted(part.path) + " holds a frame at " + At(part.times[i] - origin) +
                            " where " + Quoted(job_.inputPath) + " has one at " +
                            At(expected[i] - origin) + "; make it again";
                    return false;
                }
            }
        }
        return true;
    }

    // Refuses a join whose last part ends before the input's video does. With an end at 20 s and
    // an input frame at 25 s nothing is committed; a last part without an end needs no check.
    bool Finish(std::string& error) {
        const Part& last = parts_.back();
        const std::int64_t origin =
            input_.format->start_time != AV_NOPTS_VALUE ? input_.format->start_time * 1000 : 0;
        if (last.end >= 0 && lastInputVideo_ != AV_NOPTS_VALUE &&
            av_compare_ts(lastInputVideo_, input_.VideoStream()->time_base, origin + last.end,
                          kNanosecond) >= 0) {
            error = "no part holds " + Quoted(job_.inputPath) + " from " + At(last.end) +
                    " on (after " + Quoted(last.path) + ")";
            return false;
        }
        // The trailer and the close both write, and a full disk may show only when the close
        // flushes its buffer, so both results are checked before the rename. avio_closep also sets
        // `pb` to null, so no closed handle stays in the container.
        int result = av_write_trailer(output_.get());
        if (result >= 0) result = avio_closep(&output_->pb);
        if (result < 0) {
            error = "cannot write " + Quoted(job_.outputPath) + ": " + AvErrorText(result);
            return false;
        }
        return file_.Commit(error);
    }

    const JoinJob& job_;
    std::FILE* messages_;
    // FFmpeg polls this during blocking reads and writes, so a stop takes effect inside a call as
    // well as between packets.
    const AVIOInterruptCB interrupt_;
    std::vector<Part> parts_;
    std::string fingerprint_;      // of the file the first part was cut from
    int sourceStream_ = -1;        // the input's stream the parts were cut from
    ParametersHandle coding_;      // of the first part's video
    VideoInput input_;
    VideoInput part_;              // the part being read
    std::size_t nextPart_ = 0;
    std::vector<int> streamMap_;   // output stream of each input stream, -1 when left out
    // No time seen yet; NextInputPacket raises it while CopyPackets runs.
    std::int64_t lastInputVideo_ = AV_NOPTS_VALUE;
    std::vector<std::int64_t> sourceTimes_; // of the input's video packets, in its time base
    OutputFormatHandle output_;
    OutputFile file_;
};

} // namespace

// `job` must name at least one part, as the first and the last are used without a check.
// `messages` receives the warnings; the reason for a failure goes into the result.
JoinResult JoinParts(const JoinJob& job, std::FILE* messages) {
    Joiner joiner(job, messages);
    return joiner.Run();
}
