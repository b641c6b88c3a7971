// The straightforward deep filter: the 8-bit reference's decision on deep
// samples, with the levels of deep_levels.h.
#include <algorithm>

#include "engine/filter/reference/deep_reference.h"
#include "engine/filter/debug_intensity.h"
#include "engine/filter/deep_levels.h"
#include "engine/filter/disc_windows.h"
#include "engine/filter/work_tables.h"
#include "engine/settings/setting_table.h"

namespace {

// Index 0 is blue and 2 is red here and in the centre, differences and result arrays of
// FilterDeepPixel, so packing reads result[2] first.
struct DeepSamples {
    std::uint16_t channel[3][kSampleBufferSize];  // blue, green, red
};

// Returns how many samples were stored, fewer than window.count near a frame edge: positions
// outside are skipped, not replaced by edge pixels. Each call writes from index 0, so a second
// gather into the same buffers overwrites the first, and only entries below the returned count
// belong to it.
int GatherDeepWindow(const DeepFrameView& source, int diameter, int x, int y, DeepSamples& samples) {
    const DiscWindow window = GetDiscWindow(diameter);
    int stored = 0;
    for (int k = 0; k < window.count; ++k) {
        const int sampleX = x + window.offsets[2 * k];
        const int sampleY = y + window.offsets[2 * k + 1];
        if (sampleX < 0 || sampleX >= source.width || sampleY < 0 || sampleY >= source.height) continue;
        const std::uint64_t pixel = LoadDeepPixel(source, sampleX, sampleY);
        for (int channel = 0; channel < 3; ++channel) {
            samples.channel[channel][stored] = static_cast<std::uint16_t>(DeepChannelOf(pixel, channel));
        }
        ++stored;
    }
    return stored;
}

// Needs a count of at least 1, since it divides by it. The fraction is dropped: 10, 11 and 11 sum
// to 32 and give 10.
int DeepAverage(const std::uint16_t* samples, int count) {
    long sum = 0;
    for (int k = 0; k < count; ++k) sum += samples[k];
    return static_cast<int>(sum / count);
}

// Sorts in place, so afterwards one index no longer means the same pixel in all channels. With an
// even count, which edges can leave, the upper middle is taken: of 4 samples, the third smallest.
int DeepMedian(std::uint16_t* samples, int count) {
    std::sort(samples, samples + count);
    return samples[count / 2];
}

struct DeepSettings {
    FilterConfig config;  // clamped
    int maxSample;
    double blendFactor;
};

std::uint64_t DebugPixel(int red, int green, int blue, int maxSample) {
    return PackDeepPixel(DeepLevelSample(red, maxSample), DeepLevelSample(green, maxSample),
                         DeepLevelSample(blue, maxSample));
}

std::uint64_t FilterDeepPixel(const DeepFrameView& source, const WorkTables& tables, const DeepSettings& settings,
                              int x, int y, DeepSamples& samples) {
    const FilterConfig& config = settings.config;
    const std::uint64_t unchanged = LoadDeepPixel(source, x, y);
    int centre[3];
    for (int channel = 0; channel < 3; ++channel) centre[channel] = DeepChannelOf(unchanged, channel);

    const int detected = GatherDeepWindow(source, config.detectionDiameter, x, y, samples);
    int differences[3];
    for (int channel = 0; channel < 3; ++channel) {
        differences[channel] = DeepAverage(samples.channel[channel], detected) - centre[channel];
    }
    // The three signed differences become one number, used against dynamicRange, then as a table
    // index, then against medianThreshold.
    const int deviation = DeepDeviation(differences, settings.maxSample);
    if (deviation > config.dynamicRange) return config.debugMode ? 0 : unchanged;

    // Needs clamped settings: a smoothing diameter under 3 or a range of 0 would index below the
    // table. Diameter 7, deviation 2 and range 10 read entry [4][2][9]; the return above keeps the
    // deviation within the range.
    const int adaptive =
        tables.adaptiveDiameterTable[config.smoothingDiameter - 3][deviation][config.dynamicRange - 1];
    // Reuses the detection buffers, whose averages are already taken. A count of 0 stands for no
    // smoothing.
    const int smoothed = adaptive >= 3 ? GatherDeepWindow(source, adaptive, x, y, samples) : 0;
    const bool median = deviation > config.medianThreshold;

    if (config.debugMode) {
        if (smoothed == 0) return 0;
        const int intensity = DebugIntensity(adaptive, config.smoothingDiameter);
        return median ? DebugPixel(intensity, 0, intensity, settings.maxSample)
                      : DebugPixel(intensity, intensity, 0, settings.maxSample);
    }
    // Must precede the loop, where DeepAverage would divide by 0 and DeepMedian would read a
    // leftover detection sample.
    if (smoothed == 0) return unchanged;
    int result[3];
    for (int channel = 0; channel < 3; ++channel) {
        std::uint16_t* channelSamples = samples.channel[channel];
        if (!median) {
            result[channel] = DeepAverage(channelSamples, smoothed);
        } else if (config.medianAmount == 0) {
            result[channel] = centre[channel];
        } else if (config.medianAmount == 255) {
            result[channel] = DeepMedian(channelSamples, smoothed);
        } else {
            result[channel] = DeepBlend(centre[channel], DeepMedian(channelSamples, smoothed), settings.blendFactor);
        }
    }
    return PackDeepPixel(result[2], result[1], result[0]);
}

}  // namespace

void FilterDeepReferenceRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config,
                             int firstRow, int endRow) {
    const WorkTables* tables = SharedWorkTables();
    if (tables == nullptr || config.bypass) {
        for (int y = firstRow; y < endRow; ++y) {
            for (int x = 0; x < source.width; ++x) StoreDeepPixel(output, x, y, LoadDeepPixel(source, x, y));
        }
        return;
    }
    DeepSettings settings;
    // Clamping comes first because the blend factor is derived from the clamped amount; both then
    // serve all rows.
    settings.config = ClampToEngineRanges(config);
    settings.maxSample = DeepMaxSample(source.bitDepth);
    settings.blendFactor = DeepBlendFactor(settings.config.medianAmount);
    DeepSamples samples;  // 6 KB
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = 0; x < source.width; ++x) {
            StoreDeepPixel(output, x, y, FilterDeepPixel(source, *tables, settings, x, y, samples));
        }
    }
}

int FilterDeepFrameReference(const DeepFrameView& source, const DeepFrameView& output,
                             const FilterConfig& config) {
    // Views that do not fit return 1 before anything is written; an empty frame succeeds with
    // nothing to do.
    if (!DeepViewsFit(source, output)) return 1;
    if (source.width > 0 && source.height > 0) FilterDeepReferenceRows(source, output, config, 0, source.height);
    return 0;
}
