/*
 * Runs a video through three overlapping stages: a reader thread fills `decoded`, the calling
 * thread filters each frame from there into `filtered`, and a writer thread drains that. Packets
 * of other streams travel in the same queues and keep their place among the frames. A stop request
 * or a recorded fault ends the filter loop, which then cancels both queues so that the two threads
 * can be joined. The damage, the written flag and the frame count are read after the joins, and
 * they decide the outcome. Checks that the output may be written come before any thread starts.
 */
#include "cli/video_pipeline.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>
#include <thread>

#include "engine/format/rgb_view.h"
#include "engine/settings/script_line.h"
#include "cli/colour_conversion.h"
#include "cli/frame_planes.h"
#include "cli/part_join.h"
#include "cli/pipeline_queue.h"
#include "cli/picture_sequence.h"
#include "cli/progress.h"
#include "cli/source_fingerprint.h"
#include "cli/still_format.h"
#include "cli/stop_signal.h"
#include "cli/video_input.h"
#include "cli/video_reader.h"
#include "cli/video_writer.h"

namespace {

// Copies no pixels: the view points into `frame`'s first plane, so it must not outlive the frame.
// The pointer is writable even from a const frame, and FilterItem uses it for its output too.
FrameView ViewOf(const AVFrame& frame) {
    return FrameView{reinterpret_cast<std::uint32_t*>(frame.data[0]), frame.width, frame.height,
                     frame.linesize[0]};
}

// The frames the container says the stream has, or -1 when it cannot tell.
long long ExpectedFrames(const VideoInput& input, long long limit) {
    const AVStream& stream = *input.VideoStream();
    // FFmpeg leaves nb_frames at 0 when the count is unknown, so 0 must not be taken for an empty
    // stream.
    long long total = stream.nb_frames > 0 ? stream.nb_frames : -1;
    if (total < 0 && stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
        // The stream's own duration comes first, then the container's, which counts in
        // AV_TIME_BASE units rather than the stream's time base. At 30000/1001 frames a second, 10
        // seconds give 299.7, rounded to 300.
        double seconds = stream.duration != AV_NOPTS_VALUE
                             ? SecondsOf(stream.duration, stream.time_base)
                             : input.format->duration != AV_NOPTS_VALUE
                                   ? static_cast<double>(input.format->duration) / AV_TIME_BASE
                                   : -1;
        if (seconds > 0) total = std::llround(seconds * av_q2d(stream.avg_frame_rate));
    }
    // A limit also stands in for an unknown total: with a limit of 100, both 300 and -1 become
    // 100, while 40 stays 40.
    if (limit >= 0 && (total < 0 || total > limit)) total = limit;
    return total;
}

// Filters `item`'s frame on all the filter's threads: 8-bit frames by the
// engine, deeper views by its deep path. False when no memory was left.
bool FilterItem(PipelineItem& item, const FrameRoute& route, WorkerPool& filter,
                const FilterConfig& config) {
    const AVFrame& source = *item.frame;
    // Planes alone are not enough: a view of 8 bits takes the same path as a BGR0 frame.
    const bool deep = item.planes && route.layer.bitDepth > 8;
    FrameHandle output = deep ? NewViewFrame(source.width, source.height, route.layer)
                              : NewPooledFrame(AV_PIX_FMT_BGR0, source.width, source.height);
    if (deep) {
        const int depth = route.layer.bitDepth;
        if (filter.FilterDeep(DeepView(ViewOf(source, depth)), DeepView(ViewOf(*output, depth)),
                              config) != 0) {
            // `item` still holds its unfiltered frame here, as nothing is moved before the filter
            // has succeeded.
            return false;
        }
    } else {
        filter.Filter(ViewOf(source), ViewOf(*output), config);
    }
    // The new frame has no time stamp of its own. This must come before `item.frame` is replaced,
    // which can free the frame `source` refers to.
    output->pts = source.pts;
    // With planes, the unfiltered view is kept beside the filtered frame, so the next stage has
    // both.
    if (item.planes) {
        item.view = std::move(item.frame);
        item.wholePicture = config.debugMode != 0 && config.bypass == 0;
    }
    item.frame = std::move(output);
    return true;
}

// Filters every frame from `decoded` into `filtered`, passing packets
// through. Polls for a stop while it waits.
void FilterFrames(PipelineQueue& decoded, PipelineQueue& filtered, WorkerPool& filter,
                  const FilterConfig& config, const VideoOutput& output, PipelineFault& fault) {
    const FrameRoute& route = output.route;
    long long index = 0;
    for (;;) {
        if (StopRequested() || !fault.Get().empty()) break;
        PipelineItem item;
        bool ended = false;
        // A false result means either the end or 50 ms without an item; only `ended` tells them
        // apart. The timeout brings the loop back to the stop and fault checks even when the
        // reader delivers nothing.
        if (!decoded.Pop(item, ended, std::chrono::milliseconds(50))) {
            if (ended) break;
            continue;
        }
        // A rerun goes on where the last one stopped, picture by picture.
        if (item.frame && PictureIsKept(output, item.frame->pts, index)) {
            item.pictureKept = true;
        } else if (item.frame && !FilterItem(item, route, filter, config)) {
            fault.Set("out of memory");
            break;
        }
        // Kept pictures count too, but packets do not: for frame, packet, frame the two frames get
        // index 0 and 1. Skipping kept ones would shift the index PictureIsKept is asked about.
        if (item.frame) ++index;
        if (!filtered.Push(std::move(item))) break;
    }
    // Cancelling reaches both neighbours, as the reader may be pushing and the writer waiting, and
    // both are joined later. After a normal end the reader has closed `decoded` itself, and
    // closing `filtered` passes the end on.
    if (StopRequested() || !fault.Get().empty()) {
        decoded.Cancel();
        filtered.Cancel();
    } else {
        filtered.Close();
    }
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    // Compares the files themselves, not the spelling, so links and relative paths are seen
    // through. An error gives false, as for an output that does not exist yet.
    return std::filesystem::equivalent(a, b, ignored);
}

// What --join checks of a part: the range it holds, the input it came from
// and the settings it was made with.
std::vector<std::pair<std::string, std::string>> PartTags(const VideoJob& job,
                                                          const VideoInput& input) {
    std::vector<std::pair<std::string, std::string>> tags = {
        {kPartStartTag, std::to_string(job.range.start)},
        {kPartSourceSizeTag, std::to_string(InputBytes(job.inputPath))},
        {kPartSourceFingerprintTag, SourceFingerprint(job.inputPath, *input.VideoStream())},
        {kPartSourceStreamTag, std::to_string(input.videoIndex)},
        {kPartSettingsTag, FormatScriptLine(job.config)},
    };
    // A part that runs to the end of the video has no end tag, rather than one saying -1.
    if (job.range.end >= 0) tags.emplace_back(kPartEndTag, std::to_string(job.range.end));
    return tags;
}

} // namespace

VideoResult CleanVideoFile(const VideoJob& job, WorkerPool& filter, std::FILE* messages) {
    // The outcome starts as Failed, so the early returns below need only set a message.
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
    // Lets FFmpeg break off blocking reads and writes on a stop. An open cut short that way fails
    // like any other, which is why both failures below ask StopRequested() first.
    const AVIOInterruptCB interrupt{StopRequestedCallback, nullptr};
    VideoInput input;
    if (!OpenVideoInput(job.inputPath, job.stream, interrupt, input, result.message,
                        job.maxPixels, job.inputStream)) {
        if (StopRequested()) result.outcome = VideoOutcome::Stopped;
        return result;
    }
    // The check above sees only the patterns as typed, so here both are filled in with the number
    // of the first input picture and the resulting files compared.
    if (input.isSequence && IsSequencePattern(job.outputPath) &&
        IsSameFile(PictureName(input.sequence.pattern, input.sequence.first),
                   PictureName(job.outputPath, input.sequence.first))) {
        result.message = Quoted(job.outputPath) + " names the input pictures; pelk writes the "
                                                  "cleaned pictures under new names";
        return result;
    }
    VideoOutputSettings settings = job.output;
    if (!job.range.Whole()) {
        settings.videoOnly = true;
        // The settings are a copy because `job` is const. With a frame limit the output is still
        // video only, but it goes without the tags of a part.
        if (job.frameLimit < 0) settings.tags = PartTags(job, input);
    }
    VideoOutput output;
    std::vector<std::string> warnings;
    if (!OpenVideoOutput(input, job.outputPath, settings, interrupt, output, warnings,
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
    // The queues, the fault and the results are declared outside the block below because both
    // threads hold references to them until they are joined.
    PipelineQueue decoded;
    PipelineQueue filtered;
    PipelineFault fault;
    Damage damage;
    bool written = false;
    {
        std::thread readThread(
            [&] {
                damage = ReadVideo(input, output.route, decoded, fault, job.frameLimit, job.range);
            });
        std::thread writeThread(
            [&] { written = WriteVideo(input, output, filtered, fault, progress, result.frames); });
        try {
            FilterFrames(decoded, filtered, filter, job.config, output, fault);
        } catch (const std::bad_alloc&) {
            // The exception must not leave this block: destroying a thread that is still joinable
            // ends the program. Cancelling does what FilterFrames had no chance to do.
            fault.Set("out of memory");
            decoded.Cancel();
            filtered.Cancel();
        }
        readThread.join();
        writeThread.join();
    }
    progress.Finish();

    // Asked before `written`, so a run that was stopped is reported as stopped and not as a
    // failure.
    if (StopRequested()) {
        DiscardVideoOutput(output);
        result.outcome = VideoOutcome::Stopped;
        result.message = "stopped; " + Quoted(job.outputPath) + " was not written";
        // Numbered pictures are separate files, so those already in place stay and are counted. A
        // single picture or a video gets the plain message.
        if (output.pictures && !output.onePicture) {
            result.message = "stopped after " + std::to_string(PicturesInPlace(output)) +
                             " pictures of " + Quoted(job.outputPath) +
                             ", each whole; a rerun with -n goes on after them";
        }
        return result;
    }
    if (!written) {
        DiscardVideoOutput(output);
        result.message = fault.Get();
        // Damage alone is not the failure, but it may explain it, so it is added to the fault's
        // text.
        if (!damage.what.empty()) {
            result.message += " (damaged at " + PlaceText(input, damage.seconds) + ": " +
                              damage.what + ")";
        }
        const long long inPlace =
            output.pictures && !output.onePicture ? PicturesInPlace(output) : 0;
        if (inPlace > 0) {
            // Each of them is whole; they are not thrown away.
            result.message += "; " + std::to_string(inPlace) +
                              " pictures are written, each whole, and a rerun with -n goes on "
                              "from them";
        }
        return result;
    }
    if (damage.what.empty()) {
        result.outcome = VideoOutcome::Written;
        return result;
    }
    // The output was completed, yet the input was damaged on the way, so the caller gets both the
    // place and the number of frames that made it.
    result.outcome = VideoOutcome::WrittenUntilDamage;
    result.message = Quoted(job.inputPath) + " is damaged at " + PlaceText(input, damage.seconds) +
                     " (" + damage.what + "); the " + std::to_string(result.frames) +
                     " frames that decoded were written to " + Quoted(job.outputPath);
    return result;
}
