// The level arithmetic of the deep filter (deep_frame.h), shared by its fast
// rows and its reference.
#pragma once

#include "engine/frame/deep_frame_view.h"

// Whether the two views can be filtered one into the other.
bool DeepViewsFit(const DeepFrameView& source, const DeepFrameView& output);

// The largest sample of a bit depth, 2^bitDepth - 1.
constexpr int DeepMaxSample(int bitDepth) { return (1 << bitDepth) - 1; }

// floor(255 * difference / maxSample), the signed distance in 8-bit levels,
// for |difference| up to 2 * maxSample.
int DeepLevelDifference(int difference, int maxSample);

// The deviation of a pixel from its three channels' distances (mean - centre,
// in deep steps): the largest level magnitude, capped at 256.
int DeepDeviation(const int* differences, int maxSample);

// The factor of median amount `amount` (1 ... 254), the very double the
// 8-bit blend table's row is made with.
double DeepBlendFactor(int amount);

// The centre moved toward the median by trunc((median - centre) * factor).
inline int DeepBlend(int centre, int median, double factor) {
    return centre + static_cast<int>(static_cast<double>(median - centre) * factor);
}

// An 8-bit level (0 ... 255) as a sample of maxSample: (level * maxSample + 127) / 255.
inline int DeepLevelSample(int level, int maxSample) { return (level * maxSample + 127) / 255; }
