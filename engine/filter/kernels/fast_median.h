// Finding the sample at a given sorted position (the median the filter
// takes) without sorting: from a sliding window's counting histogram, from
// that histogram with a ring of samples set aside, or from gathered samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filter/kernels/fast_windows.h"

namespace PELK_KERNEL_NAMESPACE {

// The values at sorted position `rank` of the window's three channels, to
// values[0 .. 2]. Moves the window's median candidates there.
void WindowRanks(HistogramWindow& window, int rank, int* values);

// The same for the three channels of the window's samples with the
// `ringCount` pixels of `ring` taken away (`ringInside`: they are samples of
// the window, a ring between its disc and a smaller one) or added (a ring
// around the window's disc); the values go to values[0 .. 2]. The window
// itself is not changed, except that its candidates move to the results.
// `ring` must stay readable, and `samples` (room for one channel of the
// ring) writable, up to the next multiple of 16 pixels.
void WindowRanksWithRing(HistogramWindow& window, const std::uint32_t* ring, int ringCount, bool ringInside,
                         int rank, int* values, std::uint8_t* samples);

// The value at sorted position `rank` of samples[0 .. count - 1]. `counts`
// is 256 + 16 zeroed counters, left zeroed again.
int SelectRank(const std::uint8_t* samples, int count, int rank, std::uint16_t* counts);

// The middle of the blue, green and red bytes, each on its own, of five and
// of nine pixels, packed as a pixel with the top byte 0.
std::uint32_t MiddleOfFivePixels(const std::uint32_t* pixels);
std::uint32_t MiddleOfNinePixels(const std::uint32_t* pixels);

// Pixels whose small-disc medians one call of SmallDiscMedians finds, each
// channel of each in a vector lane of its own.
#if PELK_KERNELS_USE_AVX2
constexpr int kSmallMedianPixels = 8;
#elif PELK_KERNELS_USE_SSE2
constexpr int kSmallMedianPixels = 4;
#else
constexpr int kSmallMedianPixels = 1;
#endif
static_assert(kSmallMedianPixels <= kSmallMedianBlock, "the scratch holds one block of small-disc medians");

// The medians of the blue, green and red bytes, each on its own, of the
// 3x3 square (`square`) or of the five-point cross around each of the
// kSmallMedianPixels pixels from `centre` on (the interior discs of
// diameters 4 and 3), packed as pixels with the top byte 0, to medians.
// The rows `pitch` bytes above and below, and the pixels just left of the
// first and right of the last, must lie in the frame.
void SmallDiscMedians(const std::uint8_t* centre, std::ptrdiff_t pitch, bool square, std::uint32_t* medians);

}  // namespace PELK_KERNEL_NAMESPACE
