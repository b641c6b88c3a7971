// The medians of whole discs from the exchange networks of
// median_networks.h, unrolled, many output pixels at once: each channel of
// each pixel in a byte lane of its own, no branch on the samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filter/deep_scratch.h"
#include "engine/filter/fast_records.h"
#include "engine/filter/median_networks.h"
#include "engine/filter/kernels/kernel_namespace.h"

namespace PELK_KERNEL_NAMESPACE {

// The pixels one call finds the medians of fill one vector register: 8 or
// 4 pixels of 8-bit samples, 4 or 2 of 16-bit samples.
#if PELK_KERNELS_USE_AVX2
constexpr int kNetworkBlockBytes = 32;
#else
constexpr int kNetworkBlockBytes = 16;
#endif
constexpr int kNetworkMedianPixels = kNetworkBlockBytes / 4;
constexpr int kDeepNetworkMedianPixels = kNetworkBlockBytes / 8;
static_assert(kNetworkMedianPixels <= kSmallMedianBlock && kDeepNetworkMedianPixels <= kDeepNetworkBlock,
              "the scratch holds one block of medians");

// The diameters NetworkChainMedians serves: where, measured on grainy
// photographs, the networks cost less than the sliding histograms (and a
// small part of ranking the gathered samples). Their cost grows with the
// disc faster than the histograms' does, and sooner where a call finds
// fewer pixels' medians.
constexpr int kNetworkLeastServed = 5;
// At 16 bits from the five-point cross on: the deep path has no blocks of
// small-disc medians of its own.
constexpr int kDeepNetworkLeastServed = 3;
#if PELK_KERNELS_USE_AVX2
constexpr int kNetworkMostServed = 11;
#elif PELK_KERNELS_USE_SSE2
constexpr int kNetworkMostServed = 10;
#else
constexpr int kNetworkMostServed = 6;
#endif
// At 16 bits a call finds half as many pixels' medians, but the deep
// histograms cost more: on AVX2 the networks pay up to 14.
#if PELK_KERNELS_USE_AVX2
constexpr int kDeepNetworkMostServed = 14;
#else
constexpr int kDeepNetworkMostServed = kNetworkMostServed;
#endif
static_assert(kNetworkMostServed <= kNetworkHighDiameter, "a network for every diameter served");
static_assert(kDeepNetworkMostServed < kDeepNetworkDiameters, "the scratch holds a block for every diameter served");

// A block of pixels whose largest disc is `top` is served by one network
// that finds the medians of the discs NetworkChainLeast(top) ... top at
// once, nested as they are, for about the cost of the largest alone.
// Chains of two measured fastest on grainy photographs (three and four
// find more pixels' medians a block, but each block costs more to serve).
constexpr int kNetworkChainLength = 2;
static_assert(kNetworkChainLength <= kNetworkMaxChain, "the networks' record holds the chain");

constexpr int NetworkChainLeast(int top) {
    return top - kNetworkChainLength + 1 > kNetworkLeastServed ? top - kNetworkChainLength + 1 : kNetworkLeastServed;
}

// The medians of the blue, green and red bytes, each on its own, of the
// discs of NetworkChainLeast(top) ... top (top: kNetworkLeastServed ...
// kNetworkMostServed) around the kNetworkMedianPixels pixels from `centre`
// on, packed as pixels with the top byte 0: those of diameter d to
// medians[d - NetworkChainLeast(top)]. Every pixel of the disc of `top`
// around them must lie in the frame; rows are `pitch` bytes apart.
void NetworkChainMedians(int top, const std::uint8_t* centre, std::ptrdiff_t pitch,
                         std::uint32_t (*medians)[kNetworkMedianPixels]);

// The same for deep pixels (four 16-bit samples: blue, green, red, unused),
// kDeepNetworkMedianPixels of them, diameters kDeepNetworkLeastServed ...
// kDeepNetworkMostServed, with the unused sample 0.
void DeepNetworkDiscMedians(int diameter, const std::uint8_t* centre, std::ptrdiff_t pitch, std::uint64_t* medians);

// The same for the discs of top - 1 and top (kDeepNetworkLeastServed + 1
// ... kDeepNetworkMostServed), nested, by one network: those of top - 1 to
// medians[0], those of top to medians[1].
void DeepNetworkPairMedians(int top, const std::uint8_t* centre, std::ptrdiff_t pitch,
                            std::uint64_t (*medians)[kDeepNetworkMedianPixels]);

}  // namespace PELK_KERNEL_NAMESPACE
