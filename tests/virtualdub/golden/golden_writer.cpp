// Filters a fixed set of pictures with the native engine and writes the
// settings, pictures and outputs for the Windows module tests to replay.
// Usage: module_golden_writer <output file>
#include <climits>
#include <cstdio>
#include <random>

#include "engine/filter/frame_filter.h"
#include "engine/filter/work_tables.h"
#include "tests/engine/test_frames.h"
#include "tests/virtualdub/golden/golden_file.h"

namespace {

// Only gentle noise: every deviation stays small, where low dynamic ranges
// reach the entries of the diameter table that double precision decides.
Image GentleImage(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Image image = MakeImage(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = (random() & 0xFFu) << 24;
            for (int channel = 0; channel < 3; ++channel) {
                const int value = 100 + (x + 2 * y) % 9 + static_cast<int>(random() % 9);
                pixel |= static_cast<std::uint32_t>(value) << (8 * channel);
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    return image;
}

struct Row {
    FilterConfig config;
    bool gentle;
    int width;
    int height;
};

// The settings rows: defaults, the diameter-table quirks (smoothing 3 with
// dynamic range 6 meets deviation 5), the blend-table quirks (median
// amounts 33 and up with the median always taken), debug and bypass views,
// the largest diameters, and values outside the engine's ranges as a
// script may give them. Some rows reach entries where x87 extended
// precision would fill the tables differently from plain double arithmetic
// (smoothing 6 with range 12 at deviation 5; median amounts 15, 17 and 30
// at differences that are multiples of 17, 15 and 17), so a module built
// with the wrong floating-point code shows here.
const Row kRows[] = {
    {{7, 4, 255, 20, 127, 0, 0, 0}, false, 29, 23},
    {{7, 4, 255, 20, 127, 0, 0, 0}, true, 29, 23},
    {{5, 3, 6, 20, 127, 0, 0, 0}, true, 31, 21},
    {{3, 3, 6, 2, 200, 0, 0, 0}, true, 31, 21},
    {{7, 3, 6, 20, 127, 1, 0, 0}, true, 31, 21},
    {{3, 6, 12, 255, 127, 0, 0, 0}, true, 31, 21},
    {{3, 6, 12, 255, 127, 1, 0, 0}, true, 31, 21},
    {{5, 6, 255, 0, 15, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 17, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 30, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 33, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 127, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 200, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 254, 0, 0, 0}, false, 27, 19},
    {{5, 6, 255, 0, 255, 0, 0, 0}, false, 27, 19},
    {{3, 8, 60, 4, 255, 0, 0, 0}, false, 27, 19},
    {{7, 4, 255, 20, 127, 1, 0, 0}, false, 29, 23},
    {{7, 4, 40, 10, 127, 1, 0, 0}, false, 29, 23},
    {{7, 4, 255, 20, 127, 0, 1, 0}, false, 29, 23},
    {{7, 4, 255, 20, 127, 1, 1, 0}, false, 29, 23},
    {{12, 20, 100, 10, 200, 0, 0, 1}, false, 23, 17},
    {{32, 32, 255, 30, 127, 0, 0, 1}, false, 14, 11},
    {{1, 40, 0, -5, 300, 2, 0, 0}, false, 21, 15},
    {{INT_MIN, INT_MAX, 1000, INT_MIN, -1, 0, 0, 0}, false, 21, 15},
    {{9, 5, 255, 20, 127, 0, 0, 0}, false, 1, 1},
    {{9, 5, 255, 20, 127, 0, 0, 0}, false, 1, 13},
    {{9, 5, 255, 20, 127, 0, 0, 0}, false, 17, 2},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    if (BuildWorkTables() != 0) {
        std::fprintf(stderr, "out of memory building the work tables\n");
        return 1;
    }
    std::vector<GoldenCase> cases;
    std::uint32_t seed = 1;
    for (const Row& row : kRows) {
        const Image image = row.gentle ? GentleImage(row.width, row.height, seed)
                                       : NoisyImage(row.width, row.height, seed);
        ++seed;
        GoldenCase entry{row.config, row.width, row.height, image.pixels,
                         std::vector<std::uint32_t>(image.pixels.size(), 0xDEADBEEFu)};
        FrameView source = MakeFrameView(entry.source.data(), row.width, row.height);
        FrameView output = MakeFrameView(entry.output.data(), row.width, row.height);
        FilterFrame(source, output, entry.config);
        cases.push_back(std::move(entry));
    }
    ReleaseWorkTables();
    if (!WriteGoldenFile(argv[1], cases)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
