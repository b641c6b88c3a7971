#include "tests/makers/add-grain/grain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// splitmix64: fixed by its definition, unlike the library's distributions.
struct Random {
    std::uint64_t state;

    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in (0, 1): never 0, so that the logarithm below stays finite.
    double Open() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }

    // Box-Muller; the second value of each pair is dropped to keep it plain.
    double Gaussian() {
        const double radius = std::sqrt(-2.0 * std::log(Open()));
        return radius * std::cos(6.283185307179586 * Open());
    }
};

// One plane of grain, width x height values of standard deviation `sigma`.
std::vector<double> GrainField(int width, int height, double sigma, Random& random) {
    std::vector<double> field(static_cast<std::size_t>(width) * height);
    for (double& value : field) value = sigma * random.Gaussian();
    return field;
}

// Doubles a field bilinearly with the samples at the centres of their
// pixels, as scalers do: each output mixes its nearest input by 3/4 and the
// next by 1/4 in each direction, which keeps (9 + 1) / 16 of the variance
// per direction.
std::vector<double> DoubleField(const std::vector<double>& half, int halfWidth, int halfHeight,
                                int width, int height) {
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, halfWidth - 1);
        y = std::clamp(y, 0, halfHeight - 1);
        return half[static_cast<std::size_t>(y) * halfWidth + x];
    };
    std::vector<double> field(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int nearY = y / 2;
        const int nextY = y % 2 == 0 ? nearY - 1 : nearY + 1;
        for (int x = 0; x < width; ++x) {
            const int nearX = x / 2;
            const int nextX = x % 2 == 0 ? nearX - 1 : nearX + 1;
            field[static_cast<std::size_t>(y) * width + x] =
                0.5625 * at(nearX, nearY) + 0.1875 * at(nextX, nearY) +
                0.1875 * at(nearX, nextY) + 0.0625 * at(nextX, nextY);
        }
    }
    return field;
}

} // namespace

void AddGrain(std::uint8_t* pixels, int width, int height, double sigma, GrainSize size,
              std::uint64_t seed) {
    Random random{seed * 0x2545F4914F6CDD1Dull + 1414};
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<double> field;
        if (size == GrainSize::Fine) {
            field = GrainField(width, height, sigma, random);
        } else {
            const int halfWidth = (width + 1) / 2;
            const int halfHeight = (height + 1) / 2;
            // Doubling keeps (10/16)^2 of the variance, so the half-size grain is
            // drawn 16/10 times as strong.
            field = DoubleField(GrainField(halfWidth, halfHeight, sigma * 1.6, random), halfWidth,
                                halfHeight, width, height);
        }
        for (std::size_t i = 0; i < field.size(); ++i) {
            std::uint8_t& byte = pixels[i * 4 + static_cast<std::size_t>(channel)];
            const long value = std::lround(byte + field[i]);
            byte = static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
        }
    }
}
