// A deliberately plain model of the per-pixel filter, written step for step
// from the filter's rules and sharing no code with the engine except the
// constant window shapes. The golden outputs of the frame tests come from it.
#pragma once

#include <array>

#include "engine/settings/filter_config.h"
#include "tests/engine/test_frames.h"

// What the model did with a pixel, so that a test can show that its frame
// really exercises the path it is named after.
enum class FilterPath {
    bypass,
    keptDetail,         // deviation above the dynamic range
    noWindow,           // adaptive diameter below 3
    mean,
    medianAmountZero,
    medianExact,        // amount 255
    medianBlend,
    debugBlackDetail,
    debugBlackNoWindow,
    debugMean,          // red and green
    debugMedian,        // red and blue
    count
};

const char* FilterPathName(FilterPath path);

struct PathCounts {
    std::array<int, static_cast<int>(FilterPath::count)> pixels{};
    int& operator[](FilterPath path) { return pixels[static_cast<int>(path)]; }
};

Image ModelFilterFrame(const Image& source, const FilterConfig& config, PathCounts& counts);

// The settings pulled into the ranges the engine supports.
FilterConfig ModelClamp(const FilterConfig& config);
