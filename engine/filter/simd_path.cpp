/*
 * Settles once per process which kernel path the filter runs: the last available one in the list
 * below, unless the PELK_SIMD environment variable names another available one.
 */
#include "engine/filter/simd_path.h"

#include <cstdlib>
#include <cstring>

namespace {

// Ascending preference: ChoosePath keeps the last available entry, so a preferred path must come
// after the others.
constexpr SimdPath kPaths[] = {SimdPath::portable, SimdPath::sse2, SimdPath::avx2};

bool ProcessorHasAvx2() {
#if defined(PELK_X86_KERNELS)
    // Also checks that the system saves the 256-bit registers (XGETBV).
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

SimdPath ChoosePath() {
    SimdPath best = SimdPath::portable;
    for (SimdPath path : kPaths) {
        if (SimdPathAvailable(path)) best = path;
    }
    const char* wanted = std::getenv("PELK_SIMD");
    if (wanted == nullptr) return best;
    for (SimdPath path : kPaths) {
        // An unknown, differently cased or unavailable name matches nothing here and falls back to
        // best.
        if (std::strcmp(wanted, SimdPathName(path)) == 0 && SimdPathAvailable(path)) return path;
    }
    return best;
}

}  // namespace

bool SimdPathAvailable(SimdPath path) {
    switch (path) {
    case SimdPath::portable: return true;
#if defined(PELK_X86_KERNELS)
    // The engine is built with SSE2 on every x86 target.
    case SimdPath::sse2: return true;
    case SimdPath::avx2: {
        static const bool hasAvx2 = ProcessorHasAvx2();
        return hasAvx2;
    }
#else
    case SimdPath::sse2:
    case SimdPath::avx2: return false;
#endif
    }
    return false;
}

SimdPath ActiveSimdPath() {
    // Initialised on the first call, so later changes to PELK_SIMD have no effect.
    static const SimdPath path = ChoosePath();
    return path;
}

const char* SimdPathName(SimdPath path) {
    switch (path) {
    case SimdPath::portable: return "portable";
    case SimdPath::sse2: return "sse2";
    case SimdPath::avx2: return "avx2";
    }
    return "portable";
}
