#include "cli/video_noise.h"

#include <vector>

#include "cli/colour_conversion.h"
#include "cli/frame_planes.h"
#include "cli/stop_signal.h"
#include "cli/video_input.h"

namespace {

// At most this many frames are decoded to reach one sample time, so that a
// file with rare key frames costs a bounded time.
constexpr int kMostFramesPerSample = 600;
// Without seeking: every tenth frame of the first ones.
constexpr int kSequentialStep = 10;

class NoiseSampler {
public:
    explicit NoiseSampler(VideoInput& input) : input_(input) {}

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

    // Seeks to the key frame at or before `timestamp` (in the stream's time base).
    bool SeekTo(std::int64_t timestamp) {
        if (av_seek_frame(input_.format.get(), input_.videoIndex, timestamp,
                          AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(input_.decoder.get());
        ended_ = false;
        return true;
    }

    // The estimate of a decoded frame, measured on what the filter decides
    // on: the format layer's RGB view of its planes, or its BGR0 frame.
    NoiseEstimate Measure(const AVFrame& frame, std::string& error) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA) {
            return EstimateNoise(FrameView{reinterpret_cast<std::uint32_t*>(frame.data[0]),
                                           frame.width, frame.height, frame.linesize[0]});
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
            if (!converted) return NoiseEstimate{{0, 0, 0}, 0, 0, false};
            planes = converted.get();
        }
        if (!route.planes) {
            return EstimateNoise(FrameView{reinterpret_cast<std::uint32_t*>(planes->data[0]),
                                           planes->width, planes->height, planes->linesize[0]});
        }
        FrameHandle viewFrame = NewViewFrame(frame.width, frame.height, route.layer);
        const RgbView view = ViewOf(*viewFrame, route.layer.bitDepth);
        MakeRgbView(PlanesOf(*planes, route), view);
        return EstimateNoiseOfView(view, eightBit_);
    }

private:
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
    ScalerHandle converter_;
    AVPixelFormat converterFormat_ = AV_PIX_FMT_NONE;
    AVPixelFormat converterTarget_ = AV_PIX_FMT_NONE;
    int converterWidth_ = 0;
    int converterHeight_ = 0;
    std::vector<std::uint32_t> eightBit_; // a deep view's samples in 8-bit levels
};

// The stream's start and length in its time base, or false when the file
// does not tell its duration.
bool StreamSpan(const VideoInput& input, long long frameLimit, std::int64_t& start,
                std::int64_t& length) {
    const AVStream& stream = *input.VideoStream();
    start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    length = stream.duration;
    if (length == AV_NOPTS_VALUE || length <= 0) {
        if (input.format->duration == AV_NOPTS_VALUE || input.format->duration <= 0) return false;
        length = av_rescale_q(input.format->duration, AVRational{1, AV_TIME_BASE},
                              stream.time_base);
    }
    const AVRational rate = stream.avg_frame_rate;
    if (frameLimit >= 0 && rate.num > 0 && rate.den > 0) {
        const std::int64_t limited =
            av_rescale_q(frameLimit, av_inv_q(rate), stream.time_base);
        if (limited < length) length = limited;
    }
    return length > 0;
}

// One estimate at each sample time, or none when the file cannot seek.
bool SampleBySeeking(VideoInput& input, long long frameLimit,
                     std::vector<NoiseEstimate>& estimates, std::string& error) {
    std::int64_t start = 0;
    std::int64_t length = 0;
    if (!StreamSpan(input, frameLimit, start, length)) return true;
    NoiseSampler sampler(input);
    FrameHandle frame = NewFrame();
    for (int sample = 0; sample < kNoiseSampleFrames; ++sample) {
        const std::int64_t target = start + length * (2 * sample + 1) / (2 * kNoiseSampleFrames);
        if (!sampler.SeekTo(target)) {
            estimates.clear();
            return true;
        }
        // The first frame at or after the sample time.
        for (int decoded = 0; decoded < kMostFramesPerSample; ++decoded) {
            if (!sampler.NextFrame(*frame)) break;
            const std::int64_t time = frame->best_effort_timestamp;
            const bool reached = time == AV_NOPTS_VALUE || time >= target;
            if (reached) estimates.push_back(sampler.Measure(*frame, error));
            av_frame_unref(frame.get());
            if (!error.empty()) return false;
            if (reached) break;
        }
    }
    return true;
}

// Every tenth of the first frames, read in order from the start.
bool SampleFromStart(VideoInput& input, long long frameLimit,
                     std::vector<NoiseEstimate>& estimates, std::string& error) {
    NoiseSampler sampler(input);
    FrameHandle frame = NewFrame();
    for (long long index = 0; static_cast<int>(estimates.size()) < kNoiseSampleFrames &&
                              (frameLimit < 0 || index < frameLimit) && sampler.NextFrame(*frame);
         ++index) {
        if (index % kSequentialStep == 0) estimates.push_back(sampler.Measure(*frame, error));
        av_frame_unref(frame.get());
        if (!error.empty()) return false;
    }
    return true;
}

} // namespace

bool MeasureVideoNoise(const std::string& path, int streamIndex, long long frameLimit,
                       VideoNoise& noise, std::string& error) {
    const AVIOInterruptCB interrupt{StopRequestedCallback, nullptr};
    std::vector<NoiseEstimate> estimates;
    {
        VideoInput input;
        if (!OpenVideoInput(path, streamIndex, interrupt, input, error)) return false;
        if (!SampleBySeeking(input, frameLimit, estimates, error)) return false;
    }
    if (estimates.empty()) {
        // Opened again: a failed seek may have left the file anywhere.
        VideoInput input;
        if (!OpenVideoInput(path, streamIndex, interrupt, input, error)) return false;
        if (!SampleFromStart(input, frameLimit, estimates, error)) return false;
    }
    if (StopRequested()) {
        error = "stopped before the noise was measured";
        return false;
    }
    noise.estimate = CombineEstimates(estimates);
    noise.frames = static_cast<int>(estimates.size());
    return true;
}
