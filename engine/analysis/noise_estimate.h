// How strong the noise of a picture is, measured from the picture alone, so
// that settings can be chosen to fit it (engine/analysis/auto_settings.h).
//
// The measure is Immerkaer's: the 3x3 mask [1 -2 1; -2 4 -2; 1 -2 1]
// cancels every plane and gradient of the picture and leaves six times the
// noise. Edges and texture leave some of themselves too, so it is averaged
// over blocks of 16x16 pixels and only the quietest blocks count. Pixels
// next to a clipped level (0 or 255) are left out: clipping hides noise.
// The same on a picture half the size tells fine grain from coarse. The
// steps between neighbours across the edges of 8x8 blocks, against those
// across the odd columns and rows within them, show compression blocks.
// Integers throughout, so the result is the same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame_view.h"

struct RgbView;

struct NoiseEstimate {
    // The standard deviation of the noise in each channel (red, green, blue),
    // in hundredths of an 8-bit level.
    std::int32_t strength[3];
    // How much of the noise is coarser than a pixel, in percent: 0 for
    // grain that is independent from pixel to pixel, 100 for grain the size
    // of 2x2 pixels.
    std::int32_t coarseness;
    // How much larger, in hundredths of a level, the steps between
    // neighbouring pixels are across the edges of 8x8 blocks (counted from
    // the top left) than across the odd columns and rows inside them: the
    // mark of JPEG-like compression; about 0 elsewhere.
    std::int32_t blockiness;
    // False when no channel has enough unclipped blocks to measure; the
    // strengths are then 0. A channel with too few takes the others' mean.
    bool measured;
};

// The noise of `frame`. Reads only the three colour bytes of each pixel.
NoiseEstimate EstimateNoise(const FrameView& frame);

// The estimate of a frame's RGB view at any bit depth. Deeper samples are
// first rounded to 8-bit levels in `eightBit`, which the caller keeps from
// frame to frame.
NoiseEstimate EstimateNoiseOfView(const RgbView& view, std::vector<std::uint32_t>& eightBit);

// One estimate for several frames of a clip: the median of each figure over
// the measured frames, so that a few frames unlike the rest (a black frame,
// a title) do not move it. Not measured when no frame was.
NoiseEstimate CombineEstimates(const std::vector<NoiseEstimate>& estimates);

// The strength the settings follow: the mean of the three channels, in
// hundredths of a level.
std::int32_t OverallStrength(const NoiseEstimate& estimate);

// "noise 4.12 levels (red 4.10, green 4.05, blue 4.21), fine grain, block
// edges 0.05 levels", or "noise not measured (no unclipped area)".
std::string DescribeNoise(const NoiseEstimate& estimate);
