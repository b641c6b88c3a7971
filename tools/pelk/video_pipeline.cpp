/*
 * Cleans a video in three stages joined by two queues: one thread demuxes and decodes, the calling
 * thread filters, and another thread encodes and writes. Pictures and the other streams' packets
 * share the queues, which keeps their order. A fault or a stop makes the filtering stage cancel
 * both queues, so the threads can end and be joined. Damaged input is no fault: the reader notes
 * where it began, and the frames that decoded are still written. The reader's and writer's results
 * are read only after the joins, since they have no lock.
 */
#include "tools/pelk/video_pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/pelk/colour_conversion.h"
#include "tools/pelk/library_log.h"
#include "tools/pelk/pipeline_queue.h"
#include "tools/pelk/progress.h"
#include "tools/pelk/stop_signal.h"
#include "tools/pelk/video_input.h"

namespace {

// The first fault of any stage; the others stop when they see one.
class RunFault {
public:
    // Later messages are dropped, as they are often only consequences of the first. An empty
    // message means no fault, so callers must pass a text.
    void Set(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message_.empty()) message_ = message;
    }
    std::string Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }

private:
    std::mutex mutex_;
    std::string message_;
};

// Where the input first turned out damaged.
struct Damage {
    // Empty as long as no damage was found.
    std::string what;
    double seconds = 0;

    // Keeps the first report and ignores empty ones, so callers can pass on whatever they got
    // without testing it.
    void Note(const std::string& report, double at) {
        if (!what.empty() || report.empty()) return;
        what = report;
        seconds = at;
    }
};

// Gives -1 for a missing time stamp, and callers take a value below 0 as unknown. With a time base
// of 1/90000, a stamp of 45000 is 0.5 seconds.
double SecondsOf(std::int64_t timestamp, AVRational timeBase) {
    return timestamp == AV_NOPTS_VALUE ? -1 : static_cast<double>(timestamp) * av_q2d(timeBase);
}

FrameHandle NewBgrFrame(int width, int height) {
    FrameHandle frame = NewFrame();
    frame->format = AV_PIX_FMT_BGR0;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    return frame;
}

// Borrows the frame's pixels, so the view must not outlive the frame. Rows may be padded, so the
// step between them is linesize, in bytes, and not width * 4.
FrameView ViewOf(const AVFrame& frame) {
    return FrameView{reinterpret_cast<std::uint32_t*>(frame.data[0]), frame.width, frame.height,
                     frame.linesize[0]};
}

// The frames the container says the stream has, or -1 when it cannot tell.
long long ExpectedFrames(const VideoInput& input, long long limit) {
    const AVStream& stream = *input.VideoStream();
    // Containers that don't store a count leave it at 0. The count is then worked out from length
    // and average rate: 10 seconds at 30000/1001 give 299.7, rounded to 300.
    long long total = stream.nb_frames > 0 ? stream.nb_frames : -1;
    if (total < 0 && stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
        // The stream's own duration comes first. The container's is the fallback and is counted in
        // AV_TIME_BASE units, not in the stream's time base.
        double seconds = stream.duration != AV_NOPTS_VALUE
                             ? SecondsOf(stream.duration, stream.time_base)
                             : input.format->duration != AV_NOPTS_VALUE
                                   ? static_cast<double>(input.format->duration) / AV_TIME_BASE
                                   : -1;
        if (seconds > 0) total = std::llround(seconds * av_q2d(stream.avg_frame_rate));
    }
    // The limit caps the total and also stands in for an unknown one, though the stream may end
    // sooner. A negative limit means none.
    if (limit >= 0 && (total < 0 || total > limit)) total = limit;
    return total;
}

// Demuxes and decodes: video frames as BGR0, the other streams' packets as
// they come, in file order, until the end, the frame limit or a stop.
class Reader {
public:
    Reader(VideoInput& input, PipelineQueue& queue, RunFault& fault, long long frameLimit)
        : input_(input), queue_(queue), fault_(fault), frameLimit_(frameLimit),
          width_(input.decoder->width), height_(input.decoder->height) {}

    void Run() {
        try {
            ReadAll();
            // Frames left in the decoder come out once it is told the input ended.
            if (!Done() && avcodec_send_packet(input_.decoder.get(), nullptr) >= 0) {
                ReceiveFrames();
            }
            // Cut short by --frames, the other streams end with the last frame.
            const bool cut = frameLimit_ >= 0 && frames_ >= frameLimit_;
            // With the limit reached, packets starting at or after the end of the last frame are
            // dropped. Otherwise the rest goes out, even where it runs on past the video.
            PassHeldPackets(cut ? videoEnd_ : kEverything);
        } catch (const std::bad_alloc&) {
            fault_.Set("out of memory");
        }
        // Reached after an out-of-memory fault as well, so the filtering stage sees an end instead
        // of waiting for more.
        queue_.Close();
    }

    const Damage& FoundDamage() const { return damage_; }

private:
    // Tested before each read and each decoded frame. A limit of 0 is met at once, so nothing is
    // read.
    bool Done() const {
        return stopped_ || StopRequested() || (frameLimit_ >= 0 && frames_ >= frameLimit_);
    }

    void ReadAll() {
        PacketHandle packet = NewPacket();
        while (!Done()) {
            int result = av_read_frame(input_.format.get(), packet.get());
            NoteLoggedDamage();
            // AVERROR_EXIT is what a read returns when the interrupt callback ends it, so a stop
            // isn't noted as damage.
            if (result == AVERROR_EOF || result == AVERROR_EXIT) return;
            // Ends the reading but sets no fault, so the frames decoded up to here can still make
            // a complete file.
            if (result < 0) {
                damage_.Note("cannot read on: " + AvErrorText(result), lastSeconds_);
                return;
            }
            const AVStream& stream = *input_.format->streams[packet->stream_index];
            double seconds = SecondsOf(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts,
                                       stream.time_base);
            // Packets without a time leave the last known one in place, which gives later damage
            // reports an approximate position.
            if (seconds >= 0) lastSeconds_ = seconds;
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                damage_.Note(StreamName(stream) + " has a damaged packet", lastSeconds_);
            }
            if (packet->stream_index != input_.videoIndex) {
                // Moving the reference copies no data and leaves `packet` blank, ready for the
                // next read.
                held_.push_back(NewPacket());
                av_packet_move_ref(held_.back().get(), packet.get());
                // Normally just the packets that start before the end of the decoded video go on.
                // The 4097th held packet releases them all, so memory stays bounded when the video
                // gives no times to go by.
                PassHeldPackets(held_.size() > kMostHeld ? kEverything : videoEnd_);
                continue;
            }
            result = avcodec_send_packet(input_.decoder.get(), packet.get());
            av_packet_unref(packet.get());
            // A packet the decoder rejects is noted, and reading goes on with the next one.
            // ReceiveFrames has drained the decoder after the packet before, which makes room for
            // this one.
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

    // Called right after the library calls and before their results are judged. As the first note
    // wins, the library's own wording comes before the general error text.
    void NoteLoggedDamage() { damage_.Note(TakeInputDamageReport(), lastSeconds_); }

    // One packet can yield no frame or several, so this loops until the decoder asks for more
    // input or, after the final flush, reports its end.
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
            // The end never moves back, even if a time stamp does. A frame at 2.00 seconds lasting
            // 0.04 moves it to 2.04: a sound packet at 2.03 may go, one at 2.05 waits.
            if (seconds >= 0) videoEnd_ = std::max(videoEnd_, seconds + FrameSeconds(*decoded));
            FrameHandle picture = ToBgr(*decoded);
            // The picture has its own reference or its own pixels by now, so the decoder's frame
            // can be released for reuse.
            av_frame_unref(decoded.get());
            if (!picture) return;
            ++frames_;
            PipelineItem item;
            item.frame = std::move(picture);
            // A refused push means the queue was cancelled further on, so decoding on would be
            // wasted.
            if (!queue_.Push(std::move(item))) stopped_ = true;
            // Comes after the push, so a frame enters the queue ahead of the packets that it lets
            // go.
            PassHeldPackets(videoEnd_);
        }
    }

    // How long `frame` lasts: its own duration, else one frame at the stream's rate.
    double FrameSeconds(const AVFrame& frame) const {
        const AVStream& stream = *input_.VideoStream();
        if (frame.pkt_duration > 0) return SecondsOf(frame.pkt_duration, stream.time_base);
        const AVRational rate = stream.avg_frame_rate;
        // At 25/1 the inverse rate gives 0.04 seconds. With no usable rate the frame counts as
        // lasting no time.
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
            // Stops at the first packet that is too late, even if one behind it starts earlier;
            // skipping ahead would break the order in which they were read.
            if (start >= seconds) return;
            PipelineItem item;
            item.packet = std::move(held_.front());
            held_.pop_front();
            if (!queue_.Push(std::move(item))) stopped_ = true;
        }
    }

    // The decoded frame as BGR0 with its time stamp, or null after a fault.
    FrameHandle ToBgr(AVFrame& decoded) {
        const AVCodecContext& decoder = *input_.decoder;
        // The decoder follows a change of size; the encoder was opened for the first.
        if (decoded.width != width_ || decoded.height != height_) {
            fault_.Set(Quoted(input_.format->url) + ": the frame size changes from " +
                       std::to_string(width_) + "x" + std::to_string(height_) + " to " +
                       std::to_string(decoded.width) + "x" + std::to_string(decoded.height) +
                       " at " + ClockText(lastSeconds_) + "; pelk keeps one size per file");
            stopped_ = true;
            return nullptr;
        }
        std::int64_t pts = decoded.best_effort_timestamp;
        FrameHandle picture;
        const auto format = static_cast<AVPixelFormat>(decoded.format);
        if (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA) {
            // Already the engine's layout; the engine ignores the fourth byte.
            picture = NewFrame();
            // Shares the decoder's buffer instead of copying it. The filter writes into a separate
            // frame, so pictures the decoder still refers to stay unchanged.
            if (av_frame_ref(picture.get(), &decoded) < 0) throw std::bad_alloc();
        } else {
            // Built for the first frame and reused until the pixel format changes. The size needs
            // no test here, because a change of size has already returned above.
            if (!converter_ || format != converterFormat_) {
                std::string error;
                YuvColour colour = ColourOfVideo(format, decoder.colorspace, decoder.color_range,
                                                 decoder.chroma_sample_location, decoder.width,
                                                 decoder.height);
                converter_ = MakeColourConverter(decoded.width, decoded.height, format,
                                                 AV_PIX_FMT_BGR0, colour, error);
                converterFormat_ = format;
                if (!converter_) {
                    fault_.Set(Quoted(input_.format->url) + ": " + error);
                    stopped_ = true;
                    return nullptr;
                }
            }
            picture = NewBgrFrame(decoded.width, decoded.height);
            sws_scale(converter_.get(), decoded.data, decoded.linesize, 0, decoded.height,
                      picture->data, picture->linesize);
        }
        // Replaces the stamp that av_frame_ref may have copied with the decoder's best estimate,
        // which also covers frames whose own pts is missing.
        picture->pts = pts;
        return picture;
    }

    VideoInput& input_;
    PipelineQueue& queue_;
    RunFault& fault_;
    const long long frameLimit_;
    const int width_;
    const int height_;
    long long frames_ = 0;
    // Once set it stays set. Only the reading thread uses it, so it needs no lock.
    bool stopped_ = false;
    double lastSeconds_ = 0;
    Damage damage_;
    // Packets of the other streams wait here until the video decoded so far
    // reaches their time, so that --frames can end them with the last frame;
    // past kMostHeld (a video that ends early or has no time stamps) they go on.
    static constexpr std::size_t kMostHeld = 4096;
    // Every finite start time is below infinity, so with this limit no packet is held back.
    static constexpr double kEverything = std::numeric_limits<double>::infinity();
    std::deque<PacketHandle> held_;
    // Nothing is below minus infinity, so packets wait until the first frame with a time stamp,
    // even those that have no time themselves.
    double videoEnd_ = -std::numeric_limits<double>::infinity(); // of the frames decoded so far
    ScalerHandle converter_;
    AVPixelFormat converterFormat_ = AV_PIX_FMT_NONE;
};

// Converts filtered frames to the encoder's pixel format, encodes them and
// writes them with the copied packets.
class Writer {
public:
    Writer(const VideoInput& input, VideoOutput& output, PipelineQueue& queue, RunFault& fault,
           ProgressLine& progress)
        : input_(input), output_(output), queue_(queue), fault_(fault), progress_(progress) {}

    // True when every item went out and the file was completed.
    bool Run() {
        try {
            return WriteAll();
        } catch (const std::bad_alloc&) {
            Fail("out of memory");
            return false;
        }
    }

    long long Frames() const { return frames_; }

private:
    bool WriteAll() {
        std::string error;
        for (;;) {
            PipelineItem item;
            bool ended = false;
            // A failed pop can mean a cancelled queue or a regular end. A recorded fault or a stop
            // is ruled out first; otherwise a cut-off file would be completed as if it were whole.
            if (!queue_.Pop(item, ended)) {
                if (!fault_.Get().empty() || StopRequested()) return false;
                if (frames_ == 0) {
                    return Fail(Quoted(input_.format->url) + ": no frame of " +
                                StreamName(*input_.VideoStream()) + " could be decoded");
                }
                // Fail returns false, so a failure to complete the file is recorded and returned
                // in one expression.
                return FinishVideoOutput(output_, error) || Fail(error);
            }
            bool written = item.frame ? WriteFrame(*item.frame, error)
                                      : CopyPacket(output_, input_, *item.packet, error);
            if (!written) return Fail(error);
        }
    }

    bool WriteFrame(AVFrame& filtered, std::string& error) {
        AVCodecContext& encoder = *output_.encoder;
        AVFrame* frame = &filtered;
        if (encoder.pix_fmt != AV_PIX_FMT_BGR0) {
            if (!converter_) {
                // Made once: the reader rejects a change of size, so the later frames fit the same
                // converter.
                converter_ = MakeColourConverter(encoder.width, encoder.height, AV_PIX_FMT_BGR0,
                                                 encoder.pix_fmt, output_.colour, error);
                if (!converter_) return false;
            }
            // A new frame for each picture, because an encoder may keep references to earlier ones
            // and reusing their buffer would change pictures still waiting to be encoded.
            converted_ = NewFrame();
            converted_->format = encoder.pix_fmt;
            converted_->width = encoder.width;
            converted_->height = encoder.height;
            if (av_frame_get_buffer(converted_.get(), 0) < 0) throw std::bad_alloc();
            sws_scale(converter_.get(), filtered.data, filtered.linesize, 0, filtered.height,
                      converted_->data, converted_->linesize);
            converted_->pts = filtered.pts;
            frame = converted_.get();
        }
        // The frame takes over the encoder's description of shape and colour, so both agree
        // whether or not the pixels were converted. The filtered frame arrives with only its size,
        // format and time stamp set.
        frame->sample_aspect_ratio = encoder.sample_aspect_ratio;
        frame->color_range = encoder.color_range;
        frame->colorspace = encoder.colorspace;
        frame->color_primaries = encoder.color_primaries;
        frame->color_trc = encoder.color_trc;
        frame->chroma_location = encoder.chroma_sample_location;
        if (!EncodeVideoFrame(output_, *frame, error)) return false;
        // Counted after the encoder took the frame, so a failed one is not included in the
        // reported number.
        ++frames_;
        progress_.FrameDone();
        return true;
    }

    // The fault is recorded before the queue is cancelled, so a stage released by the cancel
    // already finds it. FilterFrames then cancels the other queue, which frees the reader too.
    bool Fail(const std::string& message) {
        fault_.Set(message);
        queue_.Cancel();
        return false;
    }

    const VideoInput& input_;
    VideoOutput& output_;
    PipelineQueue& queue_;
    RunFault& fault_;
    ProgressLine& progress_;
    long long frames_ = 0;
    ScalerHandle converter_;
    FrameHandle converted_;
};

// Filters every frame from `decoded` into `filtered` on all the filter's
// threads, passing packets through. Polls for a stop while it waits.
void FilterFrames(PipelineQueue& decoded, PipelineQueue& filtered, ParallelFilter& filter,
                  const FilterConfig& config, RunFault& fault) {
    for (;;) {
        if (StopRequested() || !fault.Get().empty()) break;
        PipelineItem item;
        bool ended = false;
        // The wait is limited to 50 ms so that a stop or a fault is noticed even when no item
        // arrives. `ended` tells a finished queue from a wait that ran out.
        if (!decoded.Pop(item, ended, std::chrono::milliseconds(50))) {
            if (ended) break;
            continue;
        }
        if (item.frame) {
            FrameHandle output = NewBgrFrame(item.frame->width, item.frame->height);
            filter.Filter(ViewOf(*item.frame), ViewOf(*output), config);
            output->pts = item.frame->pts;
            // Releases the unfiltered picture and sends the new one on in the same item, at the
            // same place among the packets.
            item.frame = std::move(output);
        }
        if (!filtered.Push(std::move(item))) break;
    }
    // Neither thread may be left waiting at a queue, or the joins in CleanVideoFile would hang.
    // After a regular end, closing instead of cancelling lets the writer take what is still
    // queued.
    if (StopRequested() || !fault.Get().empty()) {
        decoded.Cancel();
        filtered.Cancel();
    } else {
        filtered.Close();
    }
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    // Compares the files themselves, not their names, so a link or another spelling of the path is
    // recognised. An output that doesn't exist yet gives an error, and the result is false.
    return std::filesystem::equivalent(a, b, ignored);
}

} // namespace

// Failures before the threads start return with a message and leave the outcome at its initial
// value, unless a stop was requested. The caller must not use `filter` elsewhere during the call,
// as it serves one caller at a time.
VideoResult CleanVideoFile(const VideoJob& job, ParallelFilter& filter, std::FILE* messages) {
    VideoResult result;
    if (IsSameFile(job.inputPath, job.outputPath)) {
        result.message = Quoted(job.outputPath) + " is the input file; pelk writes the cleaned "
                                                  "video to a new file";
        return result;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(job.outputPath, ignored)) {
        // Found now rather than at the rename, after all the work.
        result.message = "cannot write " + Quoted(job.outputPath) + ": Is a directory";
        return result;
    }
    // The library polls this callback during blocking input and output, so a stop also ends a read
    // or write that hangs.
    const AVIOInterruptCB interrupt{StopRequestedCallback, nullptr};
    VideoInput input;
    if (!OpenVideoInput(job.inputPath, job.stream, interrupt, input, result.message)) {
        // A stop makes the open fail as well, so it is told apart from a file that can't be
        // opened.
        if (StopRequested()) result.outcome = VideoOutcome::Stopped;
        return result;
    }
    VideoOutput output;
    std::vector<std::string> warnings;
    if (!OpenVideoOutput(input, job.outputPath, job.output, interrupt, output, warnings,
                         result.message)) {
        if (StopRequested()) result.outcome = VideoOutcome::Stopped;
        return result;
    }
    for (const std::string& warning : warnings) {
        std::fprintf(messages, "pelk: warning: %s\n", warning.c_str());
    }

    const long long total = ExpectedFrames(input, job.frameLimit);
    ProgressLine progress(messages, job.showProgress, [total](long long frames, double seconds) {
        return VideoProgressText(frames, total, seconds);
    });
    PipelineQueue decoded;
    PipelineQueue filtered;
    RunFault fault;
    Reader reader(input, decoded, fault, job.frameLimit);
    Writer writer(input, output, filtered, fault, progress);
    // Set by the writing thread and read after its join, which orders the two accesses, so a plain
    // bool will do.
    bool written = false;
    {
        std::thread readThread([&] { reader.Run(); });
        std::thread writeThread([&] { written = writer.Run(); });
        FilterFrames(decoded, filtered, filter, job.config, fault);
        readThread.join();
        writeThread.join();
    }
    // Waits for the joins because the writing thread updates this line too, and the line has no
    // lock.
    progress.Finish();
    result.frames = writer.Frames();

    // Tested before `written`, so a stop that arrives as the last frame goes out still discards
    // the file and reports a stop.
    if (StopRequested()) {
        DiscardVideoOutput(output);
        result.outcome = VideoOutcome::Stopped;
        result.message = "stopped; " + Quoted(job.outputPath) + " was not written";
        return result;
    }
    if (!written) {
        DiscardVideoOutput(output);
        result.message = fault.Get();
        const Damage& damage = reader.FoundDamage();
        // The damage may be what led to the fault, so its place and text are added to the message.
        if (!damage.what.empty()) {
            result.message += " (damaged at " + ClockText(damage.seconds) + ": " + damage.what +
                              ")";
        }
        return result;
    }
    const Damage& damage = reader.FoundDamage();
    if (damage.what.empty()) {
        result.outcome = VideoOutcome::Written;
        return result;
    }
    result.outcome = VideoOutcome::WrittenUntilDamage;
    result.message = Quoted(job.inputPath) + " is damaged at " + ClockText(damage.seconds) +
                     " (" + damage.what + "); the " + std::to_string(result.frames) +
                     " frames that decoded were written to " + Quoted(job.outputPath);
    return result;
}
