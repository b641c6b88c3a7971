// Feeds FilterFrame any eight settings, frames of up to 64 x 64 pixels with
// any row padding and row direction, and any pixel bytes. The output frame
// lies in a buffer of guard bytes, so a write outside its pixels shows; the
// source buffer is exactly as large as its rows, so the address sanitizer
// sees a read outside it. Where the straightforward filter is cheap enough
// the output must match it, filtered from a copy without gaps.
//
// Input: eight little-endian int32 settings, then width, height, direction
// flags, source padding and output padding (one byte each), then pixel
// bytes, repeated as needed to fill the source rows and their gaps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/filter/disc_windows.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/reference_filter.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/setting_table.h"

namespace {

constexpr int kLargestSide = 64;
constexpr int kLargestPadPixels = 16;
constexpr int kGuardBytes = 64;
constexpr std::uint8_t kGuard = 0xA5;  // a written pixel's top byte is 0, never this
// Bounds on the work per input, so that a fuzzing run of tens of thousands
// of inputs takes minutes: frames with large windows are cut down until
// pixels x window cost fits kWorkBudget, and the straightforward filter,
// whose median sorts grow with the square of the window, runs only while
// its samples visited fit kReferenceBudget.
constexpr double kWorkBudget = 80000;
constexpr double kReferenceBudget = 3e5;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;

    std::uint8_t Byte() { return next < size ? data[next++] : 0; }
};

// A frame in one buffer: rows `pitch` bytes apart, up or down, `offset` the
// index of pixel (0, 0)'s first byte.
struct Layout {
    int width;
    int height;
    std::ptrdiff_t pitch;
    std::size_t offset;
    std::size_t span;  // bytes from the lowest row's start to the highest row's end
};

Layout MakeLayout(int width, int height, int padPixels, bool bottomUp, std::size_t lead) {
    const std::ptrdiff_t stride = 4 * (static_cast<std::ptrdiff_t>(width) + padPixels);
    const std::size_t span =
        height > 0 ? static_cast<std::size_t>((height - 1) * stride + 4 * width) : 0;
    const std::size_t first = bottomUp && height > 0 ? static_cast<std::size_t>((height - 1) * stride) : 0;
    return Layout{width, height, bottomUp ? -stride : stride, lead + first, span};
}

std::size_t PixelIndex(const Layout& layout, int x, int y) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(layout.offset) + y * layout.pitch +
                                    4 * x);
}

FrameView ViewOf(std::uint8_t* buffer, const Layout& layout) {
    return FrameView{reinterpret_cast<std::uint32_t*>(buffer + layout.offset), layout.width,
                     layout.height, layout.pitch};
}

bool MaySortMedians(const FilterConfig& config) {
    return config.bypass == 0 && config.debugMode == 0 && config.medianThreshold < 255 &&
           config.medianAmount > 0;
}

// Rough cost of one pixel for the filter: windows grow with the diameter,
// medians cost more than means.
double PixelWork(const FilterConfig& stored) {
    if (stored.bypass != 0) return 1;
    const FilterConfig config = ClampToEngineRanges(stored);
    return config.detectionDiameter +
           config.smoothingDiameter * (MaySortMedians(config) ? 4.0 : 1.0);
}

// Samples the straightforward filter visits; no window holds more samples
// than the frame has pixels.
double ReferenceCost(const FilterConfig& stored, int pixels) {
    if (stored.bypass != 0) return pixels;
    const FilterConfig config = ClampToEngineRanges(stored);
    const double detection = std::min(GetDiscWindow(config.detectionDiameter).count, pixels);
    const double smoothing = std::min(GetDiscWindow(config.smoothingDiameter).count, pixels);
    const double sorting = MaySortMedians(config) ? 1.5 * smoothing * smoothing : 0.0;
    return (detection + smoothing + sorting) * pixels;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Check(BuildWorkTables() == 0);  // held for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size, 0};
    FilterConfig config;
    std::uint8_t settings[sizeof config] = {};
    for (std::uint8_t& byte : settings) byte = input.Byte();
    std::memcpy(&config, settings, sizeof config);
    int width = input.Byte() % (kLargestSide + 1);
    int height = input.Byte() % (kLargestSide + 1);
    while (width * height * PixelWork(config) > kWorkBudget) {
        (width > height ? width : height) -= 1;
    }
    const std::uint8_t flags = input.Byte();
    const int sourcePad = input.Byte() % (kLargestPadPixels + 1);
    const int outputPad = input.Byte() % (kLargestPadPixels + 1);
    const std::uint8_t* pixelBytes = data + input.next;
    const std::size_t pixelByteCount = size - std::min(size, input.next);

    // Source: exactly its rows and the gaps between them, all from the input.
    const Layout sourceLayout = MakeLayout(width, height, sourcePad, flags & 1, 0);
    std::vector<std::uint8_t> source(sourceLayout.span);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = pixelByteCount > 0 ? pixelBytes[i % pixelByteCount] : static_cast<std::uint8_t>(i);
    }
    const std::vector<std::uint8_t> sourceBefore = source;

    // Output: its rows between guard bytes, gaps included.
    const Layout outputLayout = MakeLayout(width, height, outputPad, flags & 2, kGuardBytes);
    std::vector<std::uint8_t> output(outputLayout.span + 2 * kGuardBytes, kGuard);

    const FilterConfig stored = config;
    Check(FilterFrame(ViewOf(source.data(), sourceLayout), ViewOf(output.data(), outputLayout),
                      config) == 0);
    Check(std::memcmp(&stored, &config, sizeof config) == 0);
    Check(source == sourceBefore);

    std::vector<bool> isPixelByte(output.size(), false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = PixelIndex(outputLayout, x, y);
            for (int b = 0; b < 4; ++b) isPixelByte[at + b] = true;
            Check(output[at + 3] == 0);  // every pixel written, top byte 0
        }
    }
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (!isPixelByte[i]) Check(output[i] == kGuard);
    }

    if (ReferenceCost(config, width * height) > kReferenceBudget) return 0;
    std::vector<std::uint32_t> compact(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::memcpy(&compact[static_cast<std::size_t>(y) * width + x],
                        &source[PixelIndex(sourceLayout, x, y)], 4);
        }
    }
    std::vector<std::uint32_t> expected(compact.size(), 0xEEEEEEEE);
    Check(FilterFrameReference(MakeFrameView(compact.data(), width, height),
                               MakeFrameView(expected.data(), width, height), config) == 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t written;
            std::memcpy(&written, &output[PixelIndex(outputLayout, x, y)], 4);
            Check(written == expected[static_cast<std::size_t>(y) * width + x]);
        }
    }
    return 0;
}
