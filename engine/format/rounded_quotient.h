// Integer division rounded to the nearest, for the engine's fixed-point
// arithmetic, so that every machine gives the same figures.
#pragma once

#include <cstdint>

// numerator / denominator rounded half away from zero; denominator > 0.
inline std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
    return numerator >= 0 ? (numerator + denominator / 2) / denominator
                          : -((-numerator + denominator / 2) / denominator);
}
