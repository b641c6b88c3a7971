// make-test-picture: draws the same noisy test picture every time, for the
// main job and the tests: a colour gradient, shapes with hard edges, fine
// texture and thin lines, grain, and a few specks of dust.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "cli/options.h"
#include "cli/picture.h"
#include "cli/png_file.h"

namespace {

struct Rgb {
    double red;
    double green;
    double blue;
};

// mt19937's raw output is fixed by the standard; the library's
// distributions are not, so the numbers are shaped here.
double Uniform(std::mt19937& random) { return random() / 4294967296.0; }

// Roughly normal with a standard deviation of 1: the sum of four uniforms.
double Grain(std::mt19937& random) {
    double sum = Uniform(random) + Uniform(random) + Uniform(random) + Uniform(random);
    return (sum - 2.0) * std::sqrt(3.0);
}

Rgb Background(double u, double v) {
    return {40 + 170 * u, 50 + 140 * v, 190 - 130 * u};
}

// The clean scene at (u, v), both 0 to 1 across the picture.
Rgb Scene(double u, double v, double aspect) {
    Rgb colour = Background(u, v);
    double dx = (u - 0.28) * aspect;
    double dy = v - 0.36;
    if (dx * dx + dy * dy < 0.2 * 0.2) colour = {230, 200, 60};
    if (u > 0.56 && u < 0.88 && v > 0.12 && v < 0.44) colour = {30, 50, 120};
    if (u > 0.08 && u < 0.46 && v > 0.64 && v < 0.92) {
        int cell = static_cast<int>(u * 80) + static_cast<int>(v * 60);
        colour = cell % 2 ? Rgb{200, 200, 200} : Rgb{70, 70, 70};
    }
    if (u > 0.56 && u < 0.92 && v > 0.56 && v < 0.92) {
        double ring = std::sin(std::hypot((u - 0.74) * aspect, v - 0.74) * 140);
        colour = {128 + 90 * ring, 100 + 60 * ring, 150 - 70 * ring};
    }
    // Thin diagonal lines: detail the filter should keep.
    double diagonal = (u * aspect + v) * 40;
    if (u > 0.56 && v > 0.48 && v < 0.52 && diagonal - std::floor(diagonal) < 0.08) {
        colour = {250, 250, 250};
    }
    return colour;
}

std::uint8_t ToChannel(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

Picture DrawTestPicture(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(picture.pixels.data());
    std::mt19937 random(20061222);
    const double aspect = static_cast<double>(width) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb colour = Scene((x + 0.5) / width, (y + 0.5) / height, aspect);
            double shared = 7 * Grain(random);
            std::uint8_t* pixel = bytes + (static_cast<std::size_t>(y) * width + x) * 4;
            pixel[2] = ToChannel(colour.red + shared + 4 * Grain(random));
            pixel[1] = ToChannel(colour.green + shared + 4 * Grain(random));
            pixel[0] = ToChannel(colour.blue + shared + 4 * Grain(random));
        }
    }
    // Dust: small dark or bright specks, one to three pixels across.
    for (int speck = 0; speck < 14; ++speck) {
        int centreX = static_cast<int>(Uniform(random) * width);
        int centreY = static_cast<int>(Uniform(random) * height);
        int radius = static_cast<int>(Uniform(random) * 2);
        std::uint8_t level = random() % 2 ? 250 : 8;
        for (int y = centreY - radius; y <= centreY + radius; ++y) {
            for (int x = centreX - radius; x <= centreX + radius; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                std::uint8_t* pixel = bytes + (static_cast<std::size_t>(y) * width + x) * 4;
                pixel[0] = pixel[1] = pixel[2] = level;
            }
        }
    }
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::fputs("usage: make-test-picture OUT.png [WIDTHxHEIGHT]  (default 640x480)\n",
                   stderr);
        return 2;
    }
    int width = 640;
    int height = 480;
    std::string error;
    if (argc == 3 && !ParseFrameSize(argv[2], width, height, error)) {
        std::fprintf(stderr, "make-test-picture: %s\n", error.c_str());
        return 2;
    }
    if (!WritePngFile(argv[1], DrawTestPicture(width, height), error)) {
        std::fprintf(stderr, "make-test-picture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
