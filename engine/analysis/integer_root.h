// The square root of a count, rounded down, in integers: the noise
// estimates are integers throughout so that every machine reads the same.
#pragma once

#include <cstdint>

inline std::int64_t IntegerRoot(std::int64_t value) {
    if (value <= 0) return 0;
    std::int64_t root = 0;
    std::int64_t bit = std::int64_t{1} << 62;
    while (bit > value) bit >>= 2;
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}
