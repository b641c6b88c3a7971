#include "cli/video_noise.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "cli/colour_conversion.h"
#include "cli/frame_planes.h"
#include "cli/stop_signal.h"
#include "cli/video_input.h"
#include "engine/host/clip_sampling.h"

namespace {

// The frames of the video stream as the decoder gives them, each a frame
// of the clip's own order; counted from the start of the file.
class FrameDecoder {
public:
    explicit FrameDecoder(VideoInput& input) : input_(input) {}

    // Decodes the next frame of the video stream; false at the end or on a fault.
    bool NextFrame(AVFrame& frame) {
        for (;;) {
            if (StopRequested()) return false;
            const int received = avcodec_receive_frame(input_.decoder.get(), &frame);
            if (received >= 0) return true;
            if (received != AVERROR(EAGAIN) || ended_) return false;
            const int read = av_read_frame(input_.format.get(), packet_.get());
            if (read < 0) {
                ended_ = true;
                avcodec_send_packet(input_.decoder.get(), nullptr);
                continue;
            }
            if (packet_->stream_index == input_.videoIndex) {
                avcodec_send_packet(input_.decoder.get(), packet_.get());
            }
            av_packet_unref(packet_.get());
        }
    }

    // Frame `index` as the estimates read it, measured on what the filter
    // decides on: the format layer's RGB view of its planes, or its BGR0
    // frame. False with an empty `error` when the stream ends first.
    bool Read(int index, SampledFrame& sampled, std::string& error) {
        FrameHandle frame = NewFrame();
        if (input_.isSequence && index > next_) SkipToPicture(index);
        while (next_ <= index) {
            if (!NextFrame(*frame)) {
                if (StopRequested()) error = "stopped before the noise was measured";
                return false;
            }
            const bool wanted = next_ == index;
            ++next_;
            if (wanted) {
                const bool stored = Store(*frame, sampled, error);
                av_frame_unref(frame.get());
                return stored;
            }
            av_frame_unref(frame.get());
        }
        return false;
    }

private:
    // Each picture of a sequence is a file of its own, its time stamp its
    // index: the reader goes straight to it rather than read every one before.
    // Where it cannot, the pictures are read in order as a video's frames are.
    void SkipToPicture(int index) {
        if (av_seek_frame(input_.format.get(), input_.videoIndex, index, 0) < 0) return;
        avcodec_flush_buffers(input_.decoder.get());
        next_ = index;
        ended_ = false;
    }

    bool Store(const AVFrame& frame, SampledFrame& sampled, std::string& error) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA) {
            StoreSampledFrame(FrameView{reinterpret_cast<std::uint32_t*>(frame.data[0]),
                                        frame.width, frame.height, frame.linesize[0]},
                              sampled);
            return true;
        }
        const AVCodecContext& decoder = *input_.decoder;
        const YuvColour colour =
            ColourOfVideo(format, decoder.colorspace, decoder.color_range,
                          decoder.chroma_sample_location, frame.width, frame.height);
        const FrameRoute route = RouteOf(format, colour);
        const AVFrame* planes = &frame;
        FrameHandle converted;
        if (!route.planes || route.format != format) {
            converted = Converted(frame, route.format, colour, error);
            if (!converted) return false;
            planes = converted.get();
        }
        if (!route.planes) {
            StoreSampledFrame(FrameView{reinterpret_cast<std::uint32_t*>(planes->data[0]),
                                        planes->width, planes->height, planes->linesize[0]},
                              sampled);
            return true;
        }
        FrameHandle viewFrame = NewViewFrame(frame.width, frame.height, route.layer);
        const RgbView view = ViewOf(*viewFrame, route.layer.bitDepth);
        MakeRgbView(PlanesOf(*planes, route), view);
        StoreSampledFrame(view, sampled);
        return true;
    }

    // `frame` in `target` (the route's format), null with `error` on a fault.
    FrameHandle Converted(const AVFrame& frame, AVPixelFormat target, const YuvColour& colour,
                          std::string& error) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (!converter_ || format != converterFormat_ || target != converterTarget_ ||
            frame.width != converterWidth_ || frame.height != converterHeight_) {
            converter_ =
                MakeColourConverter(frame.width, frame.height, format, target, colour, error);
            if (!converter_) return nullptr;
            converterFormat_ = format;
            converterTarget_ = target;
            converterWidth_ = frame.width;
            converterHeight_ = frame.height;
        }
        FrameHandle converted = NewFrameOf(target, frame.width, frame.height);
        sws_scale(converter_.get(), frame.data, frame.linesize, 0, frame.height,
                  converted->data, converted->linesize);
        return converted;
    }

    VideoInput& input_;
    PacketHandle packet_ = NewPacket();
    bool ended_ = false;
    int next_ = 0; // the index of the frame NextFrame gives next
    ScalerHandle converter_;
    AVPixelFormat converterFormat_ = AV_PIX_FMT_NONE;
    AVPixelFormat converterTarget_ = AV_PIX_FMT_NONE;
    int converterWidth_ = 0;
    int converterHeight_ = 0;
};

// The frames of the video stream: its packets, less those the container
// marks to be dropped (before an edit list's start), which the decoder
// drops too. A container's time stamps do not count, so that any container
// of the stream gives the same count.
int CountFrames(VideoInput& input) {
    PacketHandle packet = NewPacket();
    long long count = 0;
    while (!StopRequested() && av_read_frame(input.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == input.videoIndex && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
            ++count;
        }
        av_packet_unref(packet.get());
    }
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

} // namespace

bool MeasureVideoNoise(const std::string& path, int streamIndex, long long frameLimit,
                       ClipNoise& noise, std::string& error) {
    const AVIOInterruptCB interrupt{StopRequestedCallback, nullptr};
    int frameCount = 0;
    {
        VideoInput input;
        if (!OpenVideoInput(path, streamIndex, interrupt, input, error)) return false;
        // A sequence was counted on disk as it was opened.
        frameCount = input.isSequence
                         ? static_cast<int>(std::min<long long>(
                               input.sequence.last - input.sequence.first + 1, INT_MAX))
                         : CountFrames(input);
    }
    if (frameLimit >= 0 && frameLimit < frameCount) frameCount = static_cast<int>(frameLimit);
    // Opened again, to decode from the start.
    VideoInput input;
    if (!OpenVideoInput(path, streamIndex, interrupt, input, error)) return false;
    FrameDecoder decoder(input);
    const ClipFrameReader read = [&](int index, SampledFrame& frame, std::string& reason) {
        return decoder.Read(index, frame, reason);
    };
    if (!SampleClipNoise(frameCount, read, noise, error)) return false;
    if (StopRequested()) {
        error = "stopped before the noise was measured";
        return false;
    }
    return true;
}
