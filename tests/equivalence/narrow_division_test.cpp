// The 32-bit division of disc sums is exact for every count it is used for
// and every sum such a disc can have.
#define PELK_KERNEL_NAMESPACE kernels_test
#include "engine/filter/kernels/narrow_division.h"

#include <gtest/gtest.h>

namespace {

using namespace kernels_test;

TEST(NarrowDivision, EverySumOfEveryNarrowCountDividesExactly) {
    for (int count = 1; count <= kNarrowDivisionCount; ++count) {
        const std::uint32_t multiplier = NarrowMultiplier(count);
        ASSERT_LT(static_cast<std::uint64_t>(255) * count * multiplier, std::uint64_t{1} << 32) << count;
        for (std::uint32_t sum = 0; sum <= 255u * count; ++sum) {
            if (NarrowQuotient(sum, multiplier) != sum / count) {
                FAIL() << sum << " / " << count << " gives " << NarrowQuotient(sum, multiplier);
            }
        }
    }
}

}  // namespace
