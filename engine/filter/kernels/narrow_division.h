// Exact division of a disc's channel sum by its sample count in 32-bit
// arithmetic, for discs of up to kNarrowDivisionCount samples: a multiply
// and a shift, which vector units do eight or more lanes at a time, where
// the general reciprocal needs a 64-bit product.
#pragma once

#include <cstdint>

#include "engine/filter/kernels/kernel_namespace.h"

namespace PELK_KERNEL_NAMESPACE {

// For every count n up to this and every sum of n samples (0 to 255 n),
// (sum * NarrowMultiplier(n)) >> kNarrowShift is sum / n rounded down; the
// product stays below 2^32. The tests check every such pair.
constexpr int kNarrowDivisionCount = 256;
constexpr int kNarrowShift = 24;

constexpr std::uint32_t NarrowMultiplier(int count) {
    return (std::uint32_t{1} << kNarrowShift) / static_cast<std::uint32_t>(count) + 1;
}

constexpr std::uint32_t NarrowQuotient(std::uint32_t sum, std::uint32_t multiplier) {
    return (sum * multiplier) >> kNarrowShift;
}

}  // namespace PELK_KERNEL_NAMESPACE
