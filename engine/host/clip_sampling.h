// The one way every host measures a clip for preset="auto": the frames
// chosen by index from the clip's frame count (engine/analysis/clip_noise.h),
// read through the host's own reader in rising order, each measured on its
// own and against the frame after it. A clip read in any host, or the same
// stream in any container, gives one estimate and so one Config line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/analysis/clip_noise.h"
#include "engine/format/rgb_view.h"

// One frame as the estimates read it: 8-bit pixels, blue, green, red,
// unused, rows without gaps.
struct SampledFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Copies a frame's RGB view, deeper samples rounded to 8-bit levels.
void StoreSampledFrame(const RgbView& view, SampledFrame& frame);
// Copies an 8-bit frame.
void StoreSampledFrame(const FrameView& view, SampledFrame& frame);

// Fills `frame` with frame `index` of the clip (0-based, in the order the
// clip's frames come, not by time stamp). Asked for indices that never
// decrease. False with an empty `error` when the clip has no such frame
// (it ended early): the frames read so far are measured; false with a
// reason on a fault.
using ClipFrameReader =
    std::function<bool(int index, SampledFrame& frame, std::string& error)>;

// Measures a clip of `frameCount` frames. False with the reader's reason on
// a fault.
bool SampleClipNoise(int frameCount, const ClipFrameReader& read, ClipNoise& noise,
                     std::string& error);
