/*
 * Drains the pipeline queue until it ends or is broken off, and turns its items into output. A
 * frame that comes with planes is first written back into them, then converted if the encoder
 * wants another pixel format, then encoded; a packet is copied as it is. The file is completed
 * only once the queue has run out with at least one frame counted and no fault or stop. A failure
 * on the way is recorded in the shared fault and cancels the queue.
 */
#include "cli/video_writer.h"

#include <new>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "engine/format/change_writeback.h"
#include "cli/colour_conversion.h"
#include "cli/frame_planes.h"
#include "cli/stop_signal.h"

namespace {

// Converts filtered frames to the encoder's pixel format, encodes them and
// writes them with the copied packets.
class VideoWriter {
public:
    VideoWriter(const VideoInput& input, VideoOutput& output, PipelineQueue& queue, PipelineFault& fault,
           ProgressLine& progress)
        : input_(input), output_(output), queue_(queue), fault_(fault), progress_(progress) {}

    // True when every item went out and the file was completed.
    bool Run() {
        try {
            return WriteAll();
        } catch (const std::bad_alloc&) {
            // Goes through Fail like the other errors, so that running out of memory cancels the
            // queue too.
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
            if (!queue_.Pop(item, ended)) {
                // Comes first, as Pop can return false because the work was broken off: completing
                // the file then would pass off a cut-short clip as whole.
                if (!fault_.Get().empty() || StopRequested()) return false;
                // Packets copied by now do not help: without a single frame the run fails.
                if (frames_ == 0) {
                    return Fail(Quoted(input_.format->url) + ": no frame of " +
                                StreamName(*input_.VideoStream()) + " could be decoded");
                }
                // Fail returns false, so the result is true only when finishing succeeded;
                // otherwise the error is recorded on the way.
                return FinishVideoOutput(output_, error) || Fail(error);
            }
            bool written = item.frame ? WriteFrame(item, error)
                                      : CopyPacket(output_, input_, *item.packet, error);
            if (!written) return Fail(error);
        }
    }

    // The filtered frame in the planes it came from: the input's planes
    // plus the filter's change, or, for the debug view, the picture itself;
    // alpha as it came.
    AVFrame* WrittenBack(const PipelineItem& item) {
        const FrameRoute& route = output_.route;
        const AVFrame& filtered = *item.frame;
        ReuseOrRenewFrame(planes_, route.format, filtered.width, filtered.height);
        AVFrame* planes = planes_.get();
        const RgbView view = ViewOf(filtered, route.layer.bitDepth);
        if (item.wholePicture) {
            WriteRgbAsPlanes(view, PlanesOf(*planes, route));
        } else {
            // Only this case reads item.view: it and the filtered view give the change to apply to
            // the input's planes.
            WriteBackChange(PlanesOf(*item.planes, route),
                            ViewOf(*item.view, route.layer.bitDepth), view,
                            PlanesOf(*planes, route));
        }
        if (route.alpha) {
            // The width is in bytes: 1920 samples of 2 bytes make 3840. The line sizes may be
            // larger, as they can include padding, and may differ between the two frames.
            av_image_copy_plane(planes->data[3], planes->linesize[3], item.planes->data[3],
                                item.planes->linesize[3],
                                filtered.width * SampleBytes(route.layer.bitDepth),
                                filtered.height);
        }
        planes->pts = filtered.pts;
        return planes;
    }

    bool WriteFrame(PipelineItem& item, std::string& error) {
        // Nothing is converted or encoded here, but the item counts as a frame, so a clip of kept
        // pictures alone does not end as one with none decoded.
        if (item.pictureKept) {
            NotePictureKept(output_);
            ++frames_;
            progress_.FrameDone();
            return true;
        }
        AVCodecContext& encoder = *output_.encoder;
        // Points to the frame in planes_ or in the item, so it must not be used beyond this item.
        AVFrame* written = item.planes ? WrittenBack(item) : item.frame.get();
        AVFrame* frame = written;
        const auto format = static_cast<AVPixelFormat>(written->format);
        if (encoder.pix_fmt != format) {
            // Made at the first frame that needs it and kept for the rest, so later frames must
            // have the same format, and the encoder's size, which serves as the source size too.
            if (!converter_) {
                converter_ = MakeColourConverter(encoder.width, encoder.height, format,
                                                 encoder.pix_fmt, output_.colour, error);
                if (!converter_) return false;
            }
            ReuseOrRenewFrame(converted_, encoder.pix_fmt, encoder.width, encoder.height);
            sws_scale(converter_.get(), written->data, written->linesize, 0, written->height,
                      converted_->data, converted_->linesize);
            converted_->pts = written->pts;
            frame = converted_.get();
        }
        // Set on whichever frame goes out, converted or not, so that its description agrees with
        // the encoder's.
        frame->sample_aspect_ratio = encoder.sample_aspect_ratio;
        frame->color_range = encoder.color_range;
        frame->colorspace = encoder.colorspace;
        frame->color_primaries = encoder.color_primaries;
        frame->color_trc = encoder.color_trc;
        frame->chroma_location = encoder.chroma_sample_location;
        if (!EncodeVideoFrame(output_, *frame, error)) return false;
        ++frames_;
        progress_.FrameDone();
        return true;
    }

    bool Fail(const std::string& message) {
        // The reason goes in before the cancel, so that whoever finds the queue cancelled can
        // already read it.
        fault_.Set(message);
        queue_.Cancel();
        return false;
    }

    const VideoInput& input_;
    VideoOutput& output_;
    PipelineQueue& queue_;
    PipelineFault& fault_;
    ProgressLine& progress_;
    long long frames_ = 0;
    ScalerHandle converter_;
    FrameHandle planes_;    // written back into, reused while no encoder holds it
    FrameHandle converted_; // likewise, in the encoder's format
};

} // namespace

bool WriteVideo(const VideoInput& input, VideoOutput& output, PipelineQueue& queue,
                PipelineFault& fault, ProgressLine& progress, long long& frames) {
    VideoWriter writer(input, output, queue, fault, progress);
    const bool written = writer.Run();
    // Read after a failed run too: the caller then learns how many frames were counted before it.
    frames = writer.Frames();
    return written;
}
