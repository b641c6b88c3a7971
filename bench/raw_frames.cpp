/*
 * Parses a frame size, loads a raw pixel stream frame by frame and takes medians of timings.
 */
#include "bench/raw_frames.h"

#include <algorithm>
#include <cstdio>

bool ParseFrameSize(const char* text, int& width, int& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

bool ReadRawFrames(const char* path, int width, int height, std::vector<RawFrame>& frames) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    for (;;) {
        frames.emplace_back(pixels);
        // A short read, even of a partial frame, ends the loop.
        if (std::fread(frames.back().data(), 4, pixels, file) != pixels) break;
    }
    frames.pop_back();  // the one the stream ended in
    std::fclose(file);
    return !frames.empty();
}

// Sorts its own copy; needs at least one value. For 1, 2, 4 and 9 it gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
