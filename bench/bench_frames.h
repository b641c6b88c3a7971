// Deterministic frames of noisy, natural-looking content for the benchmarks:
// smooth colour fields, soft texture, a few hard-edged shapes and grain.
#pragma once

#include <cstdint>
#include <vector>

// width * height pixels, rows without gaps, as 0x00RRGGBB. Frames with
// different seeds share the picture and differ in their grain.
std::vector<std::uint32_t> MakeBenchFrame(int width, int height, std::uint32_t seed);
