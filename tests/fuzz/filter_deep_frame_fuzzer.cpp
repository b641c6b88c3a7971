// Feeds FilterDeepFrame any eight settings, any bit depth byte, frames of up
// to 48 x 48 pixels with any row padding and row direction, and any
// samples, those above the bit depth's largest included. The output frame
// lies between guard samples, so a write outside its pixels shows; the
// source buffer is exactly as large as its rows, so the address sanitizer
// sees a read outside it. Where the straightforward filter is cheap enough
// the output must match it, filtered from a copy without gaps.
//
// Input: eight little-endian int32 settings, then bit depth, width, height,
// direction flags, source padding and output padding (one byte each), then
// sample bytes in pairs, repeated as needed to fill the source rows and
// their gaps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/filter/deep_frame.h"
#include "engine/filter/deep_levels.h"
#include "engine/filter/disc_windows.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/reference/deep_reference.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/setting_table.h"

namespace {

constexpr int kLargestSide = 48;
constexpr int kLargestPadPixels = 8;
constexpr int kGuardSamples = 32;
constexpr std::uint16_t kGuard = 0xA5A5;
// Bounds on the work per input, as the 8-bit fuzzer has them.
constexpr double kWorkBudget = 60000;
constexpr double kReferenceBudget = 3e5;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;

    std::uint8_t Byte() { return next < size ? data[next++] : 0; }
};

// A frame in one buffer of samples: rows `pitch` samples apart, up or down,
// `offset` the index of pixel (0, 0)'s first sample.
struct Layout {
    int width;
    int height;
    std::ptrdiff_t pitch;
    std::size_t offset;
    std::size_t span;
};

Layout MakeLayout(int width, int height, int padPixels, bool bottomUp, std::size_t lead) {
    const std::ptrdiff_t stride = 4 * (static_cast<std::ptrdiff_t>(width) + padPixels);
    const std::size_t span = height > 0 ? static_cast<std::size_t>((height - 1) * stride + 4 * width) : 0;
    const std::size_t first = bottomUp && height > 0 ? static_cast<std::size_t>((height - 1) * stride) : 0;
    return Layout{width, height, bottomUp ? -stride : stride, lead + first, span};
}

std::size_t SampleIndex(const Layout& layout, int x, int y) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(layout.offset) + y * layout.pitch + 4 * x);
}

DeepFrameView ViewOf(std::uint16_t* buffer, const Layout& layout, int bitDepth) {
    return DeepFrameView{buffer + layout.offset, layout.width, layout.height, layout.pitch * 2, bitDepth};
}

bool MaySortMedians(const FilterConfig& config) {
    return config.bypass == 0 && config.debugMode == 0 && config.medianThreshold < 255 && config.medianAmount > 0;
}

double PixelWork(const FilterConfig& stored) {
    if (stored.bypass != 0) return 1;
    const FilterConfig config = ClampToEngineRanges(stored);
    return config.detectionDiameter + config.smoothingDiameter * (MaySortMedians(config) ? 4.0 : 1.0);
}

double ReferenceCost(const FilterConfig& stored, int pixels) {
    if (stored.bypass != 0) return pixels;
    const FilterConfig config = ClampToEngineRanges(stored);
    const double detection = std::min(GetDiscWindow(config.detectionDiameter).count, pixels);
    const double smoothing = std::min(GetDiscWindow(config.smoothingDiameter).count, pixels);
    const double sorting = MaySortMedians(config) ? 12.0 * smoothing : 0.0;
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
    // Mostly 9 to 16; now and then a depth the filter must refuse.
    const std::uint8_t depthByte = input.Byte();
    const int bitDepth = depthByte < 240 ? kMinDeepBitDepth + depthByte % 8 : depthByte - 240;
    int width = input.Byte() % (kLargestSide + 1);
    int height = input.Byte() % (kLargestSide + 1);
    while (width * height * PixelWork(config) > kWorkBudget) {
        (width > height ? width : height) -= 1;
    }
    const std::uint8_t flags = input.Byte();
    const int sourcePad = input.Byte() % (kLargestPadPixels + 1);
    const int outputPad = input.Byte() % (kLargestPadPixels + 1);
    const std::uint8_t* sampleBytes = data + input.next;
    const std::size_t sampleByteCount = size - std::min(size, input.next);

    const Layout sourceLayout = MakeLayout(width, height, sourcePad, flags & 1, 0);
    std::vector<std::uint16_t> source(sourceLayout.span);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = sampleByteCount > 1
                        ? static_cast<std::uint16_t>(sampleBytes[(2 * i) % sampleByteCount] |
                                                     sampleBytes[(2 * i + 1) % sampleByteCount] << 8)
                        : static_cast<std::uint16_t>(i * 977);
    }
    // Samples above the bit depth only when the flags ask: mostly valid frames.
    if ((flags & 4) == 0 && bitDepth >= kMinDeepBitDepth && bitDepth <= kMaxDeepBitDepth) {
        for (std::uint16_t& sample : source) sample = static_cast<std::uint16_t>(sample & DeepMaxSample(bitDepth));
    }
    const std::vector<std::uint16_t> sourceBefore = source;

    const Layout outputLayout = MakeLayout(width, height, outputPad, flags & 2, kGuardSamples);
    std::vector<std::uint16_t> output(outputLayout.span + 2 * kGuardSamples, kGuard);

    const FilterConfig stored = config;
    const bool fits = bitDepth >= kMinDeepBitDepth && bitDepth <= kMaxDeepBitDepth;
    Check(FilterDeepFrame(ViewOf(source.data(), sourceLayout, bitDepth), ViewOf(output.data(), outputLayout, bitDepth),
                          config) == (fits ? 0 : 1));
    Check(std::memcmp(&stored, &config, sizeof config) == 0);
    Check(source == sourceBefore);
    if (!fits) {
        for (std::uint16_t sample : output) Check(sample == kGuard);
        return 0;
    }

    std::vector<bool> isPixelSample(output.size(), false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = SampleIndex(outputLayout, x, y);
            for (int k = 0; k < 4; ++k) isPixelSample[at + k] = true;
            Check(output[at + 3] == 0);  // every pixel written, unused sample 0
        }
    }
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (!isPixelSample[i]) Check(output[i] == kGuard);
    }

    if (ReferenceCost(config, width * height) > kReferenceBudget) return 0;
    std::vector<std::uint16_t> compact(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::memcpy(&compact[(static_cast<std::size_t>(y) * width + x) * 4],
                        &source[SampleIndex(sourceLayout, x, y)], 8);
        }
    }
    std::vector<std::uint16_t> expected(compact.size(), 0xEEEE);
    Check(FilterDeepFrameReference(MakeDeepFrameView(compact.data(), width, height, bitDepth),
                                   MakeDeepFrameView(expected.data(), width, height, bitDepth), config) == 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Check(std::memcmp(&output[SampleIndex(outputLayout, x, y)],
                              &expected[(static_cast<std::size_t>(y) * width + x) * 4], 8) == 0);
        }
    }
    return 0;
}
