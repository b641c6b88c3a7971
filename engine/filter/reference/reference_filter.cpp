/*
 * Filters a 32-bit frame pixel by pixel, carrying no result from one pixel to the next. A
 * detection window gives channel means whose distance from the centre decides whether the pixel is
 * kept; otherwise the shared tables turn that distance into a smoothing diameter, and a second
 * window of that size supplies the mean or median. Both windows are read from the source view, so
 * the output must not overlap it, or later pixels would gather filtered neighbours.
 */
#include "engine/filter/reference/reference_filter.h"

#include <algorithm>
#include <cstdlib>

#include "engine/filter/debug_intensity.h"
#include "engine/filter/disc_windows.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/setting_table.h"

int ChannelAverage(const std::uint8_t* samples, int count) {
    int sum = 0;
    for (int k = 0; k < count; ++k) sum += samples[k];
    return sum / count;
}

// Each outer pass leaves the largest of samples[0 .. end] at end: 3, 1, 2 becomes 2, 1, 3 and then
// 1, 2, 3. A count of 0 or 1 changes nothing.
void SortSamples(std::uint8_t* samples, int count) {
    for (int end = count - 1; end >= 1; --end) {
        for (int k = 0; k < end; ++k) {
            if (samples[k] > samples[end]) std::swap(samples[k], samples[end]);
        }
    }
}

namespace {

// Bypass output, and what every pixel gets while no tables are built.
void CopyFrame(const FrameView& source, const FrameView& output) {
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const std::uint8_t* centre = PixelBytes(source, x, y);
            StorePixel(output, x, y, PackPixel(centre[2], centre[1], centre[0]));
        }
    }
}

int MedianOf(std::uint8_t* samples, int count) {
    SortSamples(samples, count);
    return samples[count / 2];
}

// The offset of 255 turns a difference of two bytes, -255 to 255, into an index from 0 to 510:
// centre 200 and median 180 read entry 235.
int BlendTowardMedian(const WorkTables& tables, int amount, int centre, int median) {
    return centre + tables.blendTable[amount][median - centre + 255];
}

std::uint32_t FilterPixel(const FrameView& source, const WorkTables& tables,
                          const FilterConfig& config, int x, int y) {
    const std::uint8_t* centre = PixelBytes(source, x, y);
    const int red = centre[2];
    const int green = centre[1];
    const int blue = centre[0];
    const std::uint32_t unchanged = PackPixel(red, green, blue);

    SampleBuffers samples;
    const int detected = GatherWindow(source, config.detectionDiameter, x, y, samples);
    // The channel furthest from its mean decides for all three: distances of 2, 5 and 1 give a
    // deviation of 5.
    const int deviation = std::max({std::abs(ChannelAverage(samples.red, detected) - red),
                                    std::abs(ChannelAverage(samples.green, detected) - green),
                                    std::abs(ChannelAverage(samples.blue, detected) - blue)});
    if (deviation > config.dynamicRange) return config.debugMode ? 0 : unchanged;

    const int adaptive =
        tables.adaptiveDiameterTable[config.smoothingDiameter - 3][deviation][config.dynamicRange - 1];
    // Overwrites the detection samples, so the deviation has to be finished by now.
    const int smoothed = adaptive >= 3 ? GatherWindow(source, adaptive, x, y, samples) : 0;
    const bool median = deviation > config.medianThreshold;

    if (config.debugMode) {
        if (smoothed == 0) return 0;
        const int intensity = DebugIntensity(adaptive, config.smoothingDiameter);
        return median ? PackPixel(intensity, 0, intensity) : PackPixel(intensity, intensity, 0);
    }
    if (!median) {
        if (smoothed == 0) return unchanged;
        return PackPixel(ChannelAverage(samples.red, smoothed), ChannelAverage(samples.green, smoothed),
                         ChannelAverage(samples.blue, smoothed));
    }
    // Leaving here spares three sorts when the amount is 0, and keeps MedianOf from being asked
    // for the median of no samples.
    if (smoothed == 0 || config.medianAmount == 0) return unchanged;
    const int medianRed = MedianOf(samples.red, smoothed);
    const int medianGreen = MedianOf(samples.green, smoothed);
    const int medianBlue = MedianOf(samples.blue, smoothed);
    if (config.medianAmount == 255) return PackPixel(medianRed, medianGreen, medianBlue);
    return PackPixel(BlendTowardMedian(tables, config.medianAmount, red, medianRed),
                     BlendTowardMedian(tables, config.medianAmount, green, medianGreen),
                     BlendTowardMedian(tables, config.medianAmount, blue, medianBlue));
}

}  // namespace

int FilterFrameReference(const FrameView& source, const FrameView& output,
                         const FilterConfig& config) {
    const WorkTables* tables = SharedWorkTables();
    if (tables == nullptr || config.bypass) {
        CopyFrame(source, output);
        return 0;
    }
    // The table indices in FilterPixel rely on this clamp, so pass it the clamped copy, not the
    // caller's config.
    const FilterConfig clamped = ClampToEngineRanges(config);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            StorePixel(output, x, y, FilterPixel(source, *tables, clamped, x, y));
        }
    }
    return 0;
}
