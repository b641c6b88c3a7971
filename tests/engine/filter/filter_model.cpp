/*
 * Computes the expected output frame one pixel at a time, favouring obvious arithmetic over speed.
 * ModelFilterFrame clamps the settings once, unless bypass is on, and hands each pixel to
 * ModelPixel. There the deviation of the pixel from the mean of its detection disc decides whether
 * it is kept, and otherwise how large its smoothing disc is and whether mean or median is used.
 * Every pixel adds one to exactly one entry of the caller's PathCounts. The helpers rely on the
 * clamped ranges and do not check them again.
 */
#include "tests/engine/filter/filter_model.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/filter/disc_windows.h"

// The names are indexed by the enum's value, so they must stay in the order of FilterPath;
// FilterPath::count has no name and must not be passed.
const char* FilterPathName(FilterPath path) {
    static const char* const names[] = {
        "bypass",           "kept detail",       "no window",           "mean",
        "median amount 0",  "median exact",      "median blend",        "debug black detail",
        "debug black no window", "debug mean",   "debug median"};
    return names[static_cast<int>(path)];
}

// The lower bounds also protect the arithmetic: dynamicRange and smoothingDiameter are both
// divisors later on. medianThreshold stays as it is, since it is only compared with the deviation
// and any int works there.
FilterConfig ModelClamp(const FilterConfig& config) {
    FilterConfig clamped = config;
    clamped.detectionDiameter = std::clamp(config.detectionDiameter, 3, 32);
    clamped.smoothingDiameter = std::clamp(config.smoothingDiameter, 3, 32);
    clamped.dynamicRange = std::clamp(config.dynamicRange, 1, 255);
    clamped.medianAmount = std::clamp(config.medianAmount, 0, 255);
    return clamped;
}

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

// The top byte is dropped here, so it never reaches an output pixel, not even in bypass.
Rgb Unpack(std::uint32_t pixel) {
    return Rgb{static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
               static_cast<int>(pixel & 0xFF)};
}

// Needs each channel in 0 to 255, or it would carry into its neighbour. Red 1, green 2, blue 3
// gives 65536 + 512 + 3, which is 0x010203.
std::uint32_t Pack(Rgb colour) {
    return static_cast<std::uint32_t>(colour.red * 65536 + colour.green * 256 + colour.blue);
}

// Offsets are stored as x, y pairs. Positions outside the picture are left out, not replaced by
// edge pixels, so near a border the mean and median are taken over fewer samples.
std::vector<Rgb> GatherDisc(const Image& image, int diameter, int x, int y) {
    const DiscWindow window = GetDiscWindow(diameter);
    std::vector<Rgb> samples;
    for (int k = 0; k < window.count; ++k) {
        const int sampleX = x + window.offsets[2 * k];
        const int sampleY = y + window.offsets[2 * k + 1];
        if (sampleX >= 0 && sampleX < image.width && sampleY >= 0 && sampleY < image.height) {
            samples.push_back(Unpack(ImagePixel(image, sampleX, sampleY)));
        }
    }
    return samples;
}

std::vector<int> Channel(const std::vector<Rgb>& samples, int Rgb::*channel) {
    std::vector<int> values;
    for (const Rgb& sample : samples) values.push_back(sample.*channel);
    return values;
}

// Values must not be empty, as their number is the divisor. Channels are never negative, so the
// integer division rounds down: 1 and 2 give 1.
int Mean(const std::vector<int>& values) {
    int sum = 0;
    for (int value : values) sum += value;
    return sum / static_cast<int>(values.size());
}

// Takes a copy because it sorts. With an even number of values this is the upper of the two middle
// ones: 10 and 200 give 200.
int Median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Shrinks the disc as the deviation grows, rounding to the nearest whole diameter. With smoothing
// diameter 4 and range 255, deviation 95 gives 3.01 after adding the half, so 3, while 96 gives
// 2.99, so 2, which is too small for a window.
int AdaptiveDiameter(int smoothingDiameter, int deviation, int dynamicRange) {
    const double quotient = static_cast<double>(deviation) / static_cast<double>(dynamicRange);
    return static_cast<int>(smoothingDiameter * (1.0 - quotient) + 0.5);
}

// The factor of row `amount` is 1/255 added up `amount` times in doubles.
int BlendStep(int amount, int difference) {
    // The repeated addition is kept because its rounding can differ from amount / 255.0 and so
    // change a truncated result. The cast cuts toward zero in both directions: amount 127 turns a
    // difference of 101 into 50 and of -101 into -50.
    double factor = 0.0;
    for (int a = 0; a < amount; ++a) factor += 1.0 / 255.0;
    return static_cast<int>(difference * factor);
}

std::uint32_t ModelPixel(const Image& source, const FilterConfig& config, int x, int y,
                         PathCounts& counts) {
    const Rgb centre = Unpack(ImagePixel(source, x, y));
    if (config.bypass != 0) {
        ++counts[FilterPath::bypass];
        return Pack(centre);
    }
    const std::vector<Rgb> detection = GatherDisc(source, config.detectionDiameter, x, y);
    // The largest of the three channel differences counts, so a strong change in one colour alone
    // is enough to keep a pixel as detail.
    const int deviation =
        std::max({std::abs(Mean(Channel(detection, &Rgb::red)) - centre.red),
                  std::abs(Mean(Channel(detection, &Rgb::green)) - centre.green),
                  std::abs(Mean(Channel(detection, &Rgb::blue)) - centre.blue)});
    const bool debug = config.debugMode != 0;
    if (deviation > config.dynamicRange) {
        ++counts[debug ? FilterPath::debugBlackDetail : FilterPath::keptDetail];
        return debug ? 0 : Pack(centre);
    }
    // The deviation is at most the dynamic range here, so the result lies between 0 and the
    // smoothing diameter.
    const int adaptive =
        AdaptiveDiameter(config.smoothingDiameter, deviation, config.dynamicRange);
    if (adaptive < 3) {
        ++counts[debug ? FilterPath::debugBlackNoWindow : FilterPath::noWindow];
        return debug ? 0 : Pack(centre);
    }
    const std::vector<Rgb> smoothing = GatherDisc(source, adaptive, x, y);
    const bool median = deviation > config.medianThreshold;
    if (debug) {
        // At most 255, since adaptive never exceeds the smoothing diameter; 5 of 8 gives 159.
        const int intensity = 255 * adaptive / config.smoothingDiameter;
        ++counts[median ? FilterPath::debugMedian : FilterPath::debugMean];
        return median ? Pack(Rgb{intensity, 0, intensity}) : Pack(Rgb{intensity, intensity, 0});
    }
    if (!median) {
        ++counts[FilterPath::mean];
        return Pack(Rgb{Mean(Channel(smoothing, &Rgb::red)), Mean(Channel(smoothing, &Rgb::green)),
                        Mean(Channel(smoothing, &Rgb::blue))});
    }
    if (config.medianAmount == 0) {
        ++counts[FilterPath::medianAmountZero];
        return Pack(centre);
    }
    const Rgb medians{Median(Channel(smoothing, &Rgb::red)), Median(Channel(smoothing, &Rgb::green)),
                      Median(Channel(smoothing, &Rgb::blue))};
    // Handled apart from the blend because 1/255 added up 255 times need not be exactly 1, and
    // truncation could then miss the median by one.
    if (config.medianAmount == 255) {
        ++counts[FilterPath::medianExact];
        return Pack(medians);
    }
    ++counts[FilterPath::medianBlend];
    const int amount = config.medianAmount;
    return Pack(Rgb{centre.red + BlendStep(amount, medians.red - centre.red),
                    centre.green + BlendStep(amount, medians.green - centre.green),
                    centre.blue + BlendStep(amount, medians.blue - centre.blue)});
}

}  // namespace

Image ModelFilterFrame(const Image& source, const FilterConfig& config, PathCounts& counts) {
    // Under bypass no other setting is read, so wild values may stay.
    const FilterConfig clamped = config.bypass != 0 ? config : ModelClamp(config);
    Image output = MakeImage(source.width, source.height, 0);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            output.pixels[static_cast<std::size_t>(y) * source.width + x] =
                ModelPixel(source, clamped, x, y, counts);
        }
    }
    return output;
}
