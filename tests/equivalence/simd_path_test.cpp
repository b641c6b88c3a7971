// The path the process runs follows PELK_SIMD when the processor has it, so
// that the equivalence tests, run once per PELK_SIMD value, cover each path.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/filter/simd_path.h"

namespace {

const SimdPath kPaths[] = {SimdPath::portable, SimdPath::sse2, SimdPath::avx2};

TEST(SimdPath, RunsTheRequestedPath) {
    const char* wanted = std::getenv("PELK_SIMD");
    if (wanted == nullptr) GTEST_SKIP() << "PELK_SIMD not set; running " << SimdPathName(ActiveSimdPath());
    for (SimdPath path : kPaths) {
        if (std::string(wanted) != SimdPathName(path)) continue;
        if (!SimdPathAvailable(path)) GTEST_SKIP() << "this processor or build has no " << wanted << " path";
        EXPECT_EQ(SimdPathName(ActiveSimdPath()), std::string(wanted));
        return;
    }
    ADD_FAILURE() << "PELK_SIMD=" << wanted << " names no path";
}

TEST(SimdPath, TheBestAvailablePathIsAtLeastSse2OnX86) {
    EXPECT_TRUE(SimdPathAvailable(SimdPath::portable));
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(SimdPathAvailable(SimdPath::sse2));
#endif
}

}  // namespace
