/*
 * Builds a synthetic test picture pixel by pixel, with the same result on each run for the same
 * size and seed. Hashed lattice values are blended into noise at three scales, which colours the
 * background; a hash per 160-pixel cell then decides whether a disc or bar replaces it. Grain goes
 * on last, from one running state that passes through the pixels in row order, so changing the
 * loop order changes the output.
 */
#include "bench/bench_frames.h"

#include <cmath>

namespace {

// A small integer hash: the same numbers on every platform and library.
std::uint32_t Hash(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352du;
    value ^= value >> 15;
    value *= 0x846ca68bu;
    value ^= value >> 16;
    return value;
}

// The unsigned casts make the products wrap instead of overflowing; the low 16 bits give 0 to 1,
// both ends included.
double Lattice(int x, int y, std::uint32_t salt) {
    const std::uint32_t h = Hash(static_cast<std::uint32_t>(x) * 73856093u ^
                                 static_cast<std::uint32_t>(y) * 19349663u ^ salt);
    return static_cast<double>(h & 0xffffu) / 65535.0;
}

// Smoothly interpolated lattice noise in 0 ... 1 with features `scale` pixels apart.
double ValueNoise(double x, double y, double scale, std::uint32_t salt) {
    const double fx = x / scale;
    const double fy = y / scale;
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    const double tx = fx - ix;
    const double ty = fy - iy;
    // Smoothstep weights have zero slope at lattice points, which avoids visible creases there: tx
    // = 0.25 gives 0.15625.
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = Lattice(ix, iy, salt) * (1 - sx) + Lattice(ix + 1, iy, salt) * sx;
    const double bottom = Lattice(ix, iy + 1, salt) * (1 - sx) + Lattice(ix + 1, iy + 1, salt) * sx;
    return top * (1 - sy) + bottom * sy;
}

// Roughly normal grain with a standard deviation of about `spread` levels.
int Grain(std::uint32_t& state, int spread) {
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
        // The top byte is used because the low bits of such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        sum += static_cast<int>(state >> 24) - 128;
    }
    // Four uniform bytes sum to a deviation of about 148, so this rescales to spread; with 7 the
    // result stays within -24 to 24.
    return sum * spread / 148;
}

int Clamp8(double value) {
    return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
}

}  // namespace

std::vector<std::uint32_t> MakeBenchFrame(int width, int height, std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::uint32_t grain = Hash(seed + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A sky-to-ground colour field with soft structure.
            const double field = ValueNoise(x, y, 240, 1);
            const double texture = ValueNoise(x, y, 24, 2) - 0.5;
            const double fine = ValueNoise(x, y, 5, 3) - 0.5;
            double channel[3] = {
                60 + 120 * field + 0.03 * y + 50 * texture + 18 * fine,   // blue
                50 + 110 * field + 0.05 * x + 45 * texture + 18 * fine,   // green
                40 + 140 * (1 - field) + 0.04 * x + 40 * texture + 18 * fine,  // red
            };
            // Hard-edged objects: discs and bars of their own colour.
            const int cellX = x / 160;
            const int cellY = y / 160;
            const std::uint32_t cell = Hash(static_cast<std::uint32_t>(cellX * 131 + cellY) + 7);
            if (cell % 3 == 0) {
                const double dx = x - (cellX * 160 + 80.0);
                const double dy = y - (cellY * 160 + 80.0);
                // Radius 45 around the centre at 80 keeps the disc inside its cell.
                if (dx * dx + dy * dy < 45.0 * 45.0) {
                    for (int c = 0; c < 3; ++c) {
                        channel[c] = static_cast<double>(Hash(cell + c) % 220) + 20 * texture;
                    }
                }
            } else if (cell % 5 == 1 && (x % 160) > 20 && (x % 160) < 44) {
                // Bits 0, 4 and 8 of the hash set each channel to 30 or 230.
                for (int c = 0; c < 3; ++c) channel[c] = 30 + 200.0 * ((cell >> (c * 4)) & 1);
            }
            std::uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                // Clamping after the grain keeps a channel from spilling into its neighbour's
                // byte.
                pixel |= static_cast<std::uint32_t>(Clamp8(channel[c] + Grain(grain, 7))) << (8 * c);
            }
            pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    return pixels;
}
