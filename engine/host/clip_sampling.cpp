/*
 * Measures a clip's noise from a few of its frames. SampleClipNoise reads each sample into slot 0
 * of a two-slot cache and estimates it alone, then reads later frames into slot 1 until one is no
 * duplicate, and combines the two lists of estimates into one result. The StoreSampledFrame
 * overloads turn a frame's view into the gapless 8-bit pixels that these estimates read.
 */
#include "engine/host/clip_sampling.h"

#include <cstring>
#include <utility>

#include "engine/analysis/temporal_noise.h"

namespace {

FrameView ViewOf(SampledFrame& frame) {
    return MakeFrameView(frame.pixels.data(), frame.width, frame.height);
}

// The frames read last, so that an index asked for twice (a sample that is
// the one before's neighbour) is read once.
class FrameCache {
public:
    explicit FrameCache(const ClipFrameReader& read) : read_(read) {}

    // Frame `index` in `slot` (0 or 1); false as the reader is.
    bool Read(int index, int slot, std::string& error) {
        for (int other = 0; other < 2; ++other) {
            if (indices_[other] == index) {
                if (other != slot) {
                    // Swapping keeps both frames cached without copying pixels: with 10 in slot 0
                    // and 11 in slot 1, asking for 11 in slot 0 leaves 10 in slot 1.
                    std::swap(frames_[other], frames_[slot]);
                    std::swap(indices_[other], indices_[slot]);
                }
                return true;
            }
        }
        // Forgotten before the read, because a reader that fails may already have overwritten the
        // pixels, and the old index would then vouch for them.
        indices_[slot] = -1;
        if (!read_(index, frames_[slot], error)) return false;
        indices_[slot] = index;
        return true;
    }

    SampledFrame& Frame(int slot) { return frames_[slot]; }

private:
    // A reference, so the reader must outlive the cache.
    const ClipFrameReader& read_;
    SampledFrame frames_[2];
    int indices_[2] = {-1, -1};
};

} // namespace

void StoreSampledFrame(const RgbView& view, SampledFrame& frame) {
    frame.width = view.width;
    frame.height = view.height;
    frame.pixels.resize(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    if (view.bitDepth > 8) {
        EightBitPixels(view, frame.pixels.data());
        return;
    }
    StoreSampledFrame(EightBitFrameView(view), frame);
}

void StoreSampledFrame(const FrameView& view, SampledFrame& frame) {
    frame.width = view.width;
    frame.height = view.height;
    frame.pixels.resize(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    // Row by row, since the source's pitch may include gaps or be negative while the target has
    // neither.
    for (int y = 0; y < view.height; ++y) {
        std::memcpy(&frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width)],
                    PixelBytes(view, 0, y), static_cast<std::size_t>(view.width) * 4);
    }
}

bool SampleClipNoise(int frameCount, const ClipFrameReader& read, ClipNoise& noise,
                     std::string& error) {
    // An empty error is what tells an early end from a fault below, so text left by the caller
    // would turn the first into the second.
    error.clear();
    const int samples = ClipNoiseFrameCount(frameCount);
    FrameCache cache(read);
    std::vector<NoiseEstimate> pictures;
    std::vector<NoiseEstimate> pairs;
    for (int sample = 0; sample < samples; ++sample) {
        const int index = ClipNoiseFrame(frameCount, sample);
        if (!cache.Read(index, 0, error)) {
            if (!error.empty()) return false;
            break;
        }
        pictures.push_back(EstimateNoise(ViewOf(cache.Frame(0))));
        // The neighbours tried go no further than the next sample, so that
        // the reader is asked for rising indices only.
        const int next = sample + 1 < samples ? ClipNoiseFrame(frameCount, sample + 1) : frameCount;
        // At least the following frame is allowed, but never one past the clip's end: in a clip of
        // one frame, last is 0 and the loop does not run.
        const int last = std::min(frameCount - 1, std::max(index + 1, std::min(next, index + kMostRepeatsSkipped)));
        NoiseEstimate pair{};
        for (int neighbour = index + 1; neighbour <= last; ++neighbour) {
            if (!cache.Read(neighbour, 1, error)) {
                if (!error.empty()) return false;
                break;
            }
            const FramePairReading reading =
                EstimateNoiseAcrossFrames(ViewOf(cache.Frame(0)), ViewOf(cache.Frame(1)), pair);
            if (reading != FramePairReading::Duplicate) break;
        }
        // A sample without a measured pair still counts in pictures, so the two lists may differ
        // in length.
        if (pair.measured) pairs.push_back(pair);
    }
    noise = CombineClipNoise(pictures, pairs);
    return true;
}
