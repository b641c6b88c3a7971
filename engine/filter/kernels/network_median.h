// The medians of whole discs from the exchange networks of
// median_networks.h, unrolled, many output pixels at once: each channel of
// each pixel in a byte lane of its own, no branch on the samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filter/fast_records.h"
#include "engine/filter/median_networks.h"
#include "engine/filter/kernels/kernel_namespace.h"

namespace PELK_KERNEL_NAMESPACE {

// Pixels whose medians one call of NetworkDiscMedians finds.
#if PELK_KERNELS_USE_AVX2
constexpr int kNetworkMedianPixels = 8;
#else
constexpr int kNetworkMedianPixels = 4;
#endif
static_assert(kNetworkMedianPixels <= kSmallMedianBlock, "the scratch holds one block of medians");

// The diameters NetworkDiscMedians serves: where, measured on grainy
// photographs, the networks cost less than the sliding histograms (and a
// small part of ranking the gathered samples). Their cost grows with the
// disc faster than the histograms' does, and sooner where a call finds
// fewer pixels' medians.
constexpr int kNetworkLeastServed = 5;
#if PELK_KERNELS_USE_AVX2
constexpr int kNetworkMostServed = 11;
#elif PELK_KERNELS_USE_SSE2
constexpr int kNetworkMostServed = 10;
#else
constexpr int kNetworkMostServed = 6;
#endif
static_assert(kNetworkMostServed <= kNetworkHighDiameter, "a network for every diameter served");
static_assert(kNetworkMostServed < kNetworkBlockDiameters, "the scratch holds a block for every diameter served");

// The medians of the blue, green and red bytes, each on its own, of the
// discs of `diameter` (kNetworkLeastServed ... kNetworkMostServed) around
// the kNetworkMedianPixels pixels from `centre` on, packed as pixels with
// the top byte 0, to medians. Every pixel of those discs must lie in the
// frame; rows are `pitch` bytes apart.
void NetworkDiscMedians(int diameter, const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint32_t* medians);

}  // namespace PELK_KERNEL_NAMESPACE
