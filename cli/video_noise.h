// The noise of a video file for --preset auto and --analyse: one estimate
// from frames chosen by their index in the clip (engine/host/clip_sampling.h,
// as the plugins choose them), so that the whole clip gets one setting, the
// filtered video does not flicker between settings, and the same stream
// gives the same line in any container.
#pragma once

#include <cstdint>
#include <string>

#include "engine/analysis/clip_noise.h"

// Measures stream `streamIndex` of `path` (-1 for the first video stream),
// within its first `frameLimit` frames when that is not -1. Lists the
// stream's frames first (its packets, which takes no decoding), then finds
// each frame measured by its time stamp, seeking to a key frame before it
// when it lies far on; where the packets do not tell the frames plainly, or
// a frame is not where they said, decodes from the start instead, counting.
// Either way the same frames. A stream of frames above `maxPixels` pixels
// is refused as the filtering run refuses it. On failure to open or decode
// returns false with a one-line reason.
bool MeasureVideoNoise(const std::string& path, int streamIndex, long long frameLimit,
                       std::int64_t maxPixels, ClipNoise& noise, std::string& error);
