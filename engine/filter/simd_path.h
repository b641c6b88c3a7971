// Which copy of the fast filter's code runs: plain C++, SSE2 or AVX2. The
// processor is asked once (CPUID); the environment variable PELK_SIMD
// ("portable", "sse2" or "avx2") may choose a path the processor also has,
// which lets tests and benchmarks run each path on one machine. A value the
// processor or the build lacks, or any other value, is ignored. Every path
// gives the same pixels.
#pragma once

enum class SimdPath { portable, sse2, avx2 };

// The path of this process, decided on first use and fixed from then on.
SimdPath ActiveSimdPath();

// Whether this build and processor can run `path`.
bool SimdPathAvailable(SimdPath path);

// "portable", "sse2" or "avx2".
const char* SimdPathName(SimdPath path);
