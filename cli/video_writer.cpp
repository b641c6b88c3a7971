#include "cli/video_writer.h"

#include <new>

#include "cli/colour_conversion.h"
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
                if (!fault_.Get().empty() || StopRequested()) return false;
                if (frames_ == 0) {
                    return Fail(Quoted(input_.format->url) + ": no frame of " +
                                StreamName(*input_.VideoStream()) + " could be decoded");
                }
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
                converter_ = MakeColourConverter(encoder.width, encoder.height, AV_PIX_FMT_BGR0,
                                                 encoder.pix_fmt, output_.colour, error);
                if (!converter_) return false;
            }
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
    FrameHandle converted_;
};

} // namespace

bool WriteVideo(const VideoInput& input, VideoOutput& output, PipelineQueue& queue,
                PipelineFault& fault, ProgressLine& progress, long long& frames) {
    VideoWriter writer(input, output, queue, fault, progress);
    const bool written = writer.Run();
    frames = writer.Frames();
    return written;
}
