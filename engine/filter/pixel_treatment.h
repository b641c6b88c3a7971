// How the filter treats a pixel of a given deviation under the current
// settings, on the 8-bit and the deep path alike: kept as it is, smoothed
// with the mean of its smoothing disc, or moved toward its median.
#pragma once

#include <cstdint>

enum class PixelTreatment : std::uint8_t { keep, mean, median };
