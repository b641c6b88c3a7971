// Grain of a known strength for the quality benchmark and the noise
// estimate's tests: Gaussian noise added to each channel on its own, fine
// (one value per pixel) or coarse (made at half the size and scaled up, as
// grain larger than a pixel looks), the same on every run and machine.
#pragma once

#include <cstdint>

enum class GrainSize {
    Fine,   // independent from pixel to pixel
    Coarse, // drawn at half the width and height and scaled up twice, bilinearly
};

// Adds grain whose standard deviation, before rounding and clipping, is
// `sigma` 8-bit levels (coarse grain too: its half-size field is drawn
// stronger by the factor that bilinear doubling takes away) to the three
// colour bytes of each 4-byte pixel (blue, green, red, unused; rows `width`
// pixels apart). `seed` chooses the grain; the unused byte is kept.
void AddGrain(std::uint8_t* pixels, int width, int height, double sigma, GrainSize size,
              std::uint64_t seed);
