#include "cli/video_reader.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <new>

#include "engine/format/rgb_view.h"
#include "cli/colour_conversion.h"
#include "cli/library_log.h"
#include "cli/stop_signal.h"

namespace {

// Demuxes and decodes: video frames as the route takes them, the other
// streams' packets as they come, in file order, until the end, the frame
// limit or a stop.
class VideoReader {
public:
    VideoReader(VideoInput& input, const FrameRoute& route, PipelineQueue& queue,
                PipelineFault& fault, long long frameLimit, const TimeRange& range)
        : input_(input), route_(route), queue_(queue), fault_(fault), frameLimit_(frameLimit),
          range_(range), width_(input.decoder->width), height_(input.decoder->height),
          origin_(input.format->start_time != AV_NOPTS_VALUE ? input.format->start_time * 1000
                                                              : 0) {}

    void Run() {
        try {
            if (range_.start > 0) {
                settling_ = true;
                // MPEG-TS and MPEG-PS seek by byte position, landing near
                // the time but not always on or before it; they are read
                // from the start instead.
                if (!(input_.format->iformat->flags & AVFMT_TS_DISCONT)) SeekBefore(range_.start);
            }
            ReadAll();
            // Frames left in the decoder come out once it is told the input ended.
            if (!Done() && avcodec_send_packet(input_.decoder.get(), nullptr) >= 0) {
                ReceiveFrames();
            }
            PlaceSequenceDamage();
            // Cut short by --frames, the other streams end with the last frame.
            const bool cut = frameLimit_ >= 0 && frames_ >= frameLimit_;
            PassHeldPackets(cut ? videoEnd_ : kEverything);
            // Joined, a part cut short would leave a gap no one is told of.
            if (!range_.Whole() && !damage_.what.empty()) {
                fault_.Set(Quoted(input_.format->url) +
                           " is damaged in the range, and a part is written only whole; clean "
                           "the video in one run to keep what decodes");
            }
            if (!range_.Whole() && frames_ == 0 && !StopRequested()) {
                fault_.Set(Quoted(input_.format->url) + " has no frame from " +
                           ClockText(range_.start / 1e9) +
                           (range_.end < 0 ? " on" : " to " + ClockText(range_.end / 1e9)));
            }
        } catch (const std::bad_alloc&) {
            fault_.Set("out of memory");
        }
        queue_.Close();
    }

    const Damage& FoundDamage() const { return damage_; }

private:
    bool Done() const {
        return stopped_ || rangeEnded_ || StopRequested() ||
               (frameLimit_ >= 0 && frames_ >= frameLimit_);
    }

    // Compares a time stamp of the video stream with a time of the range.
    int CompareWithRange(std::int64_t timestamp, std::int64_t nanoseconds) const {
        return av_compare_ts(timestamp, input_.VideoStream()->time_base, origin_ + nanoseconds,
                             AVRational{1, 1000000000});
    }

    // Seeks to the key frame at or before `nanoseconds` (the file's start
    // when that is not after it) and has the first frame decoded there
    // checked against the range's start.
    void SeekBefore(std::int64_t nanoseconds) {
        const AVStream& stream = *input_.VideoStream();
        int result = -1;
        atFileStart_ = false;
        if (nanoseconds > 0) {
            const std::int64_t target = av_rescale_q_rnd(
                origin_ + nanoseconds, AVRational{1, 1000000000}, stream.time_base,
                static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
            result = avformat_seek_file(input_.format.get(), input_.videoIndex, INT64_MIN, target,
                                        target, 0);
        }
        if (result < 0) {
            // Nothing before the file's start; or the seek failed, and from
            // the start every frame comes, only later.
            const std::int64_t first = input_.format->start_time != AV_NOPTS_VALUE
                                           ? input_.format->start_time
                                           : 0;
            result = avformat_seek_file(input_.format.get(), -1, INT64_MIN, first, first, 0);
            atFileStart_ = true;
        }
        if (result < 0 && seekedBack_) {
            fault_.Set(Quoted(input_.format->url) + ": cannot seek back to the frames before " +
                       ClockText(range_.start / 1e9));
            stopped_ = true;
            return;
        }
        seekedBack_ = true;
        seekTarget_ = nanoseconds;
        avcodec_flush_buffers(input_.decoder.get());
        settling_ = true;
        firstAfterSeek_ = true;
    }

    // Whether `frame` goes on; false for one before the range, and at the
    // first past it the reading ends.
    bool InRange(const AVFrame& frame) {
        const std::int64_t timestamp = frame.best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE) {
            fault_.Set(Quoted(input_.format->url) + ": a frame without a time stamp at " +
                       ClockText(lastSeconds_) + "; --start and --duration need them");
            stopped_ = true;
            return false;
        }
        const bool beforeStart = range_.start > 0 && CompareWithRange(timestamp, range_.start) < 0;
        if (settling_) {
            // The frames of the range must come as a run from the start
            // gives them. Not so when the seek landed on no key frame, past
            // the start (some containers index by decoding time), or where
            // the first frames of the range decode with errors (they refer
            // to frames before the key frame): then seek further back.
            const bool damaged = (frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags;
            const bool pastStart = !beforeStart && CompareWithRange(timestamp, range_.start) > 0;
            const AVStream& stream = *input_.VideoStream();
            if (firstAfterSeek_ && atFileStart_ && stream.start_time != AV_NOPTS_VALUE &&
                timestamp > stream.start_time) {
                // Even the seek to the start landed later: frames would be lost.
                fault_.Set(Quoted(input_.format->url) + ": cannot seek back to the frames "
                                                        "before " +
                           ClockText(range_.start / 1e9));
                stopped_ = true;
                return false;
            }
            const bool seekFurther = !atFileStart_ &&
                                     ((firstAfterSeek_ && (!frame.key_frame || pastStart)) ||
                                      (!beforeStart && damaged));
            if (seekFurther) {
                seekBack_ = seekBack_ * 2;
                SeekBefore(seekTarget_ > seekBack_ ? seekTarget_ - seekBack_ : 0);
                return false;
            }
            firstAfterSeek_ = false;
            if (beforeStart) return false;
            // What the decoder met on its way to the range is not in the part.
            settling_ = false;
            damage_ = Damage{};
        }
        if (beforeStart) return false;
        if (range_.end >= 0 && CompareWithRange(timestamp, range_.end) >= 0) {
            rangeEnded_ = true;
            return false;
        }
        return true;
    }

    void ReadAll() {
        PacketHandle packet = NewPacket();
        while (!Done()) {
            int result = av_read_frame(input_.format.get(), packet.get());
            NoteLoggedDamage();
            if (result == AVERROR_EOF || result == AVERROR_EXIT) return;
            if (result < 0) {
                damage_.Note("cannot read on: " + AvErrorText(result), lastSeconds_);
                return;
            }
            const AVStream& stream = *input_.format->streams[packet->stream_index];
            double seconds = SecondsOf(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts,
                                       stream.time_base);
            if (seconds >= 0) lastSeconds_ = seconds;
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                damage_.Note(StreamName(stream) + " has a damaged packet", lastSeconds_);
            }
            if (packet->stream_index != input_.videoIndex) {
                // A stretch of the video goes alone, as a part for --join.
                if (!range_.Whole()) {
                    av_packet_unref(packet.get());
                    continue;
                }
                held_.push_back(NewPacket());
                av_packet_move_ref(held_.back().get(), packet.get());
                PassHeldPackets(held_.size() > kMostHeld ? kEverything : videoEnd_);
                continue;
            }
            result = avcodec_send_packet(input_.decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (result < 0 && result != AVERROR(EAGAIN)) {
                damage_.Note(DamageText(AvErrorText(result)), lastSeconds_);
            }
            ReceiveFrames();
        }
    }

    // The library's own words for the damage where it logged any.
    static std::string DamageText(const std::string& fallback) {
        std::string logged = TakeInputDamageReport();
        return logged.empty() ? fallback : logged;
    }

    void NoteLoggedDamage() { damage_.Note(TakeInputDamageReport(), lastSeconds_); }

    void ReceiveFrames() {
        FrameHandle decoded = NewFrame();
        while (!Done()) {
            int result = avcodec_receive_frame(input_.decoder.get(), decoded.get());
            NoteLoggedDamage();
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) {
                damage_.Note(DamageText(AvErrorText(result)), lastSeconds_);
                return;
            }
            const double seconds =
                SecondsOf(decoded->best_effort_timestamp, input_.VideoStream()->time_base);
            if ((decoded->flags & AV_FRAME_FLAG_CORRUPT) || decoded->decode_error_flags) {
                damage_.Note("a frame decoded with errors", seconds >= 0 ? seconds : lastSeconds_);
            }
            if (!range_.Whole() && !InRange(*decoded)) {
                av_frame_unref(decoded.get());
                continue;
            }
            if (seconds >= 0) videoEnd_ = std::max(videoEnd_, seconds + FrameSeconds(*decoded));
            NotePictureGap(decoded->best_effort_timestamp);
            PipelineItem item = ToFilterable(*decoded);
            av_frame_unref(decoded.get());
            if (!item.frame) return;
            ++frames_;
            if (!queue_.Push(std::move(item))) stopped_ = true;
            PassHeldPackets(videoEnd_);
        }
    }

    // Of a sequence read whole, the first picture that did not come out of
    // the decoder: its frame k has time stamp k, and a damaged one is left out.
    void NotePictureGap(std::int64_t timestamp) {
        if (!input_.isSequence || !range_.Whole() || timestamp == AV_NOPTS_VALUE) return;
        if (firstMissing_ == AV_NOPTS_VALUE && timestamp > nextPicture_) firstMissing_ = nextPicture_;
        nextPicture_ = timestamp + 1;
    }

    // The decoders work on several pictures at once and tell of damage a few
    // pictures late; the damaged one is the first left out (or the one after
    // the last that came, when it is at the end).
    void PlaceSequenceDamage() {
        if (!input_.isSequence || !range_.Whole() || damage_.what.empty() || Done()) return;
        const std::int64_t missing = firstMissing_ != AV_NOPTS_VALUE ? firstMissing_ : nextPicture_;
        const std::int64_t pictures = input_.sequence.last - input_.sequence.first + 1;
        if (firstMissing_ == AV_NOPTS_VALUE && missing >= pictures) return;
        damage_.seconds = SecondsOf(missing, input_.VideoStream()->time_base);
    }

    // How long `frame` lasts: its own duration, else one frame at the stream's rate.
    double FrameSeconds(const AVFrame& frame) const {
        const AVStream& stream = *input_.VideoStream();
        if (frame.pkt_duration > 0) return SecondsOf(frame.pkt_duration, stream.time_base);
        const AVRational rate = stream.avg_frame_rate;
        return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
    }

    // Sends on the held packets of the other streams that begin before
    // `seconds`, in the order they were read.
    void PassHeldPackets(double seconds) {
        while (!held_.empty() && !stopped_) {
            const AVPacket& packet = *held_.front();
            const AVRational timeBase = input_.format->streams[packet.stream_index]->time_base;
            const double start = SecondsOf(packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts,
                                           timeBase);
            if (start >= seconds) return;
            PipelineItem item;
            item.packet = std::move(held_.front());
            held_.pop_front();
            if (!queue_.Push(std::move(item))) stopped_ = true;
        }
    }

    // Where `frame` is, in seconds: its own time stamp, else the last packet's.
    double FrameTime(const AVFrame& frame) const {
        const double seconds =
            SecondsOf(frame.best_effort_timestamp, input_.VideoStream()->time_base);
        return seconds >= 0 ? seconds : lastSeconds_;
    }

    // The decoded frame as the filter takes it, with its time stamp: its
    // RGB view and planes, or its BGR0 frame; no frame after a fault.
    PipelineItem ToFilterable(AVFrame& decoded) {
        PipelineItem item;
        // The decoder follows a change of size; the encoder was opened for the first.
        if (decoded.width != width_ || decoded.height != height_) {
            fault_.Set(Quoted(input_.format->url) + ": the frame size changes from " +
                       std::to_string(width_) + "x" + std::to_string(height_) + " to " +
                       std::to_string(decoded.width) + "x" + std::to_string(decoded.height) +
                       " at " + PlaceText(input_, FrameTime(decoded)) +
                       (input_.isSequence ? "; the pictures of a sequence must all be one size"
                                          : "; pelk keeps one size per file"));
            stopped_ = true;
            return item;
        }
        const std::int64_t pts = decoded.best_effort_timestamp;
        if (route_.planes) {
            item.planes = InFormat(decoded, route_.format);
            if (!item.planes) return item;
            item.frame = NewViewFrame(decoded.width, decoded.height, route_.layer);
            MakeRgbView(PlanesOf(*item.planes, route_),
                        ViewOf(*item.frame, route_.layer.bitDepth));
            item.planes->pts = pts;
        } else {
            item.frame = InFormat(decoded, AV_PIX_FMT_BGR0);
        }
        if (item.frame) item.frame->pts = pts;
        return item;
    }

    // `decoded` in `format`: a reference to it when it is already, else a
    // copy converted with the stream's colour. The engine ignores the fourth
    // byte of BGRA. Null after a fault.
    FrameHandle InFormat(AVFrame& decoded, AVPixelFormat format) {
        const auto decodedFormat = static_cast<AVPixelFormat>(decoded.format);
        if (HoldsSamplesOutsideUnitRange(decoded)) {
            // Clipped, the highlights of a scene-linear scan would be lost unseen.
            fault_.Set(Quoted(input_.format->url) +
                       (input_.isSequence ? ": " + PlaceText(input_, FrameTime(decoded)) : "") +
                       " holds values outside 0 to 1, which pelk filters at 16 bits only from 0 "
                       "to 1; bring the pictures into that range first");
            stopped_ = true;
            return nullptr;
        }
        if (decodedFormat == format ||
            (format == AV_PIX_FMT_BGR0 && decodedFormat == AV_PIX_FMT_BGRA)) {
            FrameHandle reference = NewFrame();
            if (av_frame_ref(reference.get(), &decoded) < 0) throw std::bad_alloc();
            return reference;
        }
        if (!converter_ || decodedFormat != converterFormat_) {
            const AVCodecContext& decoder = *input_.decoder;
            std::string error;
            YuvColour colour = ColourOfVideo(decodedFormat, decoder.colorspace,
                                             decoder.color_range, decoder.chroma_sample_location,
                                             decoder.width, decoder.height);
            converter_ = MakeColourConverter(decoded.width, decoded.height, decodedFormat, format,
                                             colour, error);
            converterFormat_ = decodedFormat;
            if (!converter_) {
                fault_.Set(Quoted(input_.format->url) + ": " + error);
                stopped_ = true;
                return nullptr;
            }
        }
        FrameHandle converted = NewFrameOf(format, decoded.width, decoded.height);
        sws_scale(converter_.get(), decoded.data, decoded.linesize, 0, decoded.height,
                  converted->data, converted->linesize);
        return converted;
    }

    VideoInput& input_;
    const FrameRoute& route_;
    PipelineQueue& queue_;
    PipelineFault& fault_;
    const long long frameLimit_;
    const TimeRange range_;
    const int width_;
    const int height_;
    const std::int64_t origin_; // the file's start, in nanoseconds
    bool rangeEnded_ = false;
    bool atFileStart_ = true;      // reading from the start of the file, not from a seek
    bool seekedBack_ = false;      // a seek has been made
    bool settling_ = false;        // no frame of the range has come since the last seek
    bool firstAfterSeek_ = false;  // the next frame is the first since a seek
    std::int64_t seekTarget_ = 0;  // of the last seek
    std::int64_t seekBack_ = 500000000; // doubled before each seek further back
    long long frames_ = 0;
    bool stopped_ = false;
    double lastSeconds_ = 0;
    std::int64_t nextPicture_ = 0;               // of a sequence: the next time stamp due
    std::int64_t firstMissing_ = AV_NOPTS_VALUE; // the first not decoded
    Damage damage_;
    // Packets of the other streams wait here until the video decoded so far
    // reaches their time, so that --frames can end them with the last frame;
    // past kMostHeld (a video that ends early or has no time stamps) they go on.
    static constexpr std::size_t kMostHeld = 4096;
    static constexpr double kEverything = std::numeric_limits<double>::infinity();
    std::deque<PacketHandle> held_;
    double videoEnd_ = -std::numeric_limits<double>::infinity(); // of the frames decoded so far
    ScalerHandle converter_;
    AVPixelFormat converterFormat_ = AV_PIX_FMT_NONE;
};

} // namespace

Damage ReadVideo(VideoInput& input, const FrameRoute& route, PipelineQueue& queue,
                 PipelineFault& fault, long long frameLimit, const TimeRange& range) {
    VideoReader reader(input, route, queue, fault, frameLimit, range);
    reader.Run();
    return reader.FoundDamage();
}
