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

// After a seek, at most this many frames are decoded to reach the one sought.
constexpr int kMostFramesPerSeek = 1200;
// A frame this many packets or fewer beyond those decoded is reached by
// decoding on rather than by a seek.
constexpr std::size_t kFramesBeforeSeeking = 300;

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

    // Frame `index` found by its time stamp, `target`, after a seek to
    // `from` (a key frame's decoding time stamp) when `seek` is set, else by
    // decoding on. False with an empty `error` when the frame does not come
    // where the packets said it would (the caller then decodes from the
    // start instead).
    bool ReadAt(std::int64_t target, bool seek, std::int64_t from, SampledFrame& sampled,
                std::string& error) {
        if (seek) {
            if (av_seek_frame(input_.format.get(), input_.videoIndex, from, AVSEEK_FLAG_BACKWARD) <
                0) {
                return false;
            }
            avcodec_flush_buffers(input_.decoder.get());
            ended_ = false;
        }
        FrameHandle frame = NewFrame();
        for (int decoded = 0; decoded < kMostFramesPerSeek; ++decoded) {
            if (!NextFrame(*frame)) {
                if (StopRequested()) error = "stopped before the noise was measured";
                return false;
            }
            const std::int64_t time = frame->pts;
            if (time == target) {
                const bool stored = Store(*frame, sampled, error);
                av_frame_unref(frame.get());
                return stored;
            }
            av_frame_unref(frame.get());
            if (time == AV_NOPTS_VALUE || time > target) return false;
        }
        return false;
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

// The video stream's frames as its packets list them, in decoding order:
// each packet's time stamps and whether it starts a key frame; those the
// container marks to be dropped (before an edit list's start), which the
// decoder drops too, left out.
struct StreamPacket {
    std::int64_t pts;
    std::int64_t dts;
    bool key;
};

std::vector<StreamPacket> StreamPackets(VideoInput& input) {
    std::vector<StreamPacket> packets;
    PacketHandle packet = NewPacket();
    while (!StopRequested() && av_read_frame(input.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == input.videoIndex && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
            packets.push_back({packet->pts, packet->dts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
        av_packet_unref(packet.get());
    }
    return packets;
}

// Where to find frame `index` (in the order frames are shown) without
// decoding all before it: its time stamp, and the decoding time stamp of the
// key frame one before the last that precedes it, so that frames which
// refer back across a key frame decode whole.
struct FramePlace {
    std::int64_t pts;
    std::int64_t keyDts;
    std::size_t keyPacket; // the key frame's packet, in decoding order
    std::size_t packet;    // the frame's own
};

// The places of all frames, or none when the packets do not tell them
// plainly (a time stamp missing or given twice).
std::vector<FramePlace> FramePlaces(const std::vector<StreamPacket>& packets) {
    std::vector<std::int64_t> shown;
    for (const StreamPacket& packet : packets) {
        if (packet.pts == AV_NOPTS_VALUE || packet.dts == AV_NOPTS_VALUE) return {};
        shown.push_back(packet.pts);
    }
    std::sort(shown.begin(), shown.end());
    if (std::adjacent_find(shown.begin(), shown.end()) != shown.end()) return {};
    // For each packet in decoding order, the key frame to start from.
    std::vector<FramePlace> byPts;
    std::size_t lastKey = 0;
    std::size_t keyBefore = 0;
    bool anyKey = false;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].key) {
            keyBefore = anyKey ? lastKey : k;
            lastKey = k;
            anyKey = true;
        }
        byPts.push_back(
            {packets[k].pts, packets[anyKey ? keyBefore : 0].dts, anyKey ? keyBefore : 0, k});
    }
    std::sort(byPts.begin(), byPts.end(),
              [](const FramePlace& a, const FramePlace& b) { return a.pts < b.pts; });
    return byPts;
}

} // namespace

bool MeasureVideoNoise(const std::string& path, int streamIndex, long long frameLimit,
                       std::int64_t maxPixels, ClipNoise& noise, std::string& error) {
    const AVIOInterruptCB interrupt{StopRequestedCallback, nullptr};
    std::vector<StreamPacket> packets;
    bool isSequence = false;
    int sequenceLength = 0;
    {
        VideoInput input;
        if (!OpenVideoInput(path, streamIndex, interrupt, input, error, maxPixels)) return false;
        // A sequence was counted on disk as it was opened, and its reader
        // goes straight to each picture.
        isSequence = input.isSequence;
        if (isSequence) {
            sequenceLength = static_cast<int>(
                std::min<long long>(input.sequence.last - input.sequence.first + 1, INT_MAX));
        } else {
            packets = StreamPackets(input);
        }
    }
    int frameCount = isSequence             ? sequenceLength
                     : packets.size() > INT_MAX ? INT_MAX
                                               : static_cast<int>(packets.size());
    if (frameLimit >= 0 && frameLimit < frameCount) frameCount = static_cast<int>(frameLimit);
    const std::vector<FramePlace> places = FramePlaces(packets);
    if (!places.empty()) {
        // Each frame found by its time stamp, seeking to a key frame before
        // it when that is further on than the decoder is: the same frames as
        // decoding from the start gives, in far less time on a long film.
        VideoInput input;
        if (!OpenVideoInput(path, streamIndex, interrupt, input, error, maxPixels)) return false;
        FrameDecoder decoder(input);
        bool found = true;
        std::size_t reachedPacket = 0;
        bool started = false;
        const ClipFrameReader read = [&](int index, SampledFrame& frame, std::string& reason) {
            const FramePlace& place = places[static_cast<std::size_t>(index)];
            // Decoding on is cheaper than a seek up to a few hundred frames.
            const bool seek = started ? place.keyPacket > reachedPacket + kFramesBeforeSeeking
                                      : place.keyPacket > kFramesBeforeSeeking;
            started = true;
            reachedPacket = std::max(reachedPacket, place.packet);
            if (decoder.ReadAt(place.pts, seek, place.keyDts, frame, reason)) return true;
            if (reason.empty()) found = false;
            // Ends the sampling; its result is not used.
            if (reason.empty()) reason = "not found by its time stamp";
            return false;
        };
        if (SampleClipNoise(frameCount, read, noise, error)) {
            if (StopRequested()) {
                error = "stopped before the noise was measured";
                return false;
            }
            return true;
        }
        if (found || StopRequested()) {
            if (StopRequested()) error = "stopped before the noise was measured";
            return false;
        }
        error.clear();
    }
    // Decoded from the start, frame by frame, counting.
    VideoInput input;
    if (!OpenVideoInput(path, streamIndex, interrupt, input, error, maxPixels)) return false;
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
