// The noise of a video file for --preset auto and --analyse: one estimate
// from frames spread over the clip, so that the whole clip gets one setting
// and the filtered video does not flicker between settings.
#pragma once

#include <string>

#include "engine/analysis/noise_estimate.h"

struct VideoNoise {
    NoiseEstimate estimate{};
    int frames = 0; // frames measured
};

// How many frames the estimate reads: one in the middle of each ninth of the clip.
constexpr int kNoiseSampleFrames = 9;

// Measures stream `streamIndex` of `path` (-1 for the first video stream),
// within its first `frameLimit` frames when that is not -1. Seeks to each
// sample time; a file that cannot seek, or gives no duration, is read from
// the start and every tenth frame measured. On failure to open or decode
// returns false with a one-line reason.
bool MeasureVideoNoise(const std::string& path, int streamIndex, long long frameLimit,
                       VideoNoise& noise, std::string& error);
