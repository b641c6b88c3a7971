// The fast deep filter's rows. It computes exactly what the straightforward
// deep filter in deep_reference.cpp computes, with other means. A row is
// filtered in chunks of pixels:
// - The chunk's columns, with the margins its discs reach into, are summed
//   down nested bands of rows around the row (rows -t ... t). A disc's
//   column dx always lies in one band, the rows at least |dx| wide, so
//   every disc sum on the row is one band column per dx: the detection
//   discs of a whole chunk in a few passes over contiguous memory, and any
//   other disc's mean in 2 * reach + 1 additions per channel.
// - Divisions by sample counts and by the largest sample are multiplies
//   and shifts (DeepDivisor).
// - Everything that depends only on a pixel's deviation is looked up in a
//   plan made once per call.
// - Medians of 5 and 9 samples come from exchange networks, larger ones
//   from selection on the gathered samples.
#include <algorithm>
#include <cstring>

#include "engine/deep_rows.h"
#include "engine/frame_filter.h"
#include "engine/kernel_namespace.h"

#if PELK_KERNELS_USE_SSE2
#include <emmintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {
namespace {

// Dividends stay below 2^26: a disc's sum (793 * 65535 < 2^26) and a level
// difference (4 * 65535 * 255 < 2^26).
constexpr int kDividendBits = 26;

constexpr int CeilLog2(std::uint32_t n) {
    int log = 0;
    while ((std::uint32_t{1} << log) < n) ++log;
    return log;
}

// With shift 26 + ceil(log2 n) and the multiplier 2^shift / n rounded up,
// the multiplier exceeds 2^shift / n by less than 1, so for x < 2^26 the
// product's excess stays below x * n / 2^shift / n < 1 / n: the quotient
// rounds down exactly. The multiplier stays below 2^28, the product below 2^54.
constexpr DeepDivisor MakeDeepDivisor(std::uint32_t n) {
    const std::uint32_t shift = static_cast<std::uint32_t>(kDividendBits + CeilLog2(n));
    const std::uint64_t power = std::uint64_t{1} << shift;
    return DeepDivisor{static_cast<std::uint32_t>((power + n - 1) / n), shift};
}

inline std::uint32_t Divide(std::uint32_t dividend, DeepDivisor divisor) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(dividend) * divisor.multiplier) >> divisor.shift);
}

struct CountDivisors {
    DeepDivisor byCount[kLargestWindowCount + 1];
};

constexpr CountDivisors MakeCountDivisors() {
    CountDivisors table{};
    for (int count = 1; count <= kLargestWindowCount; ++count) {
        table.byCount[count] = MakeDeepDivisor(static_cast<std::uint32_t>(count));
    }
    return table;
}

constexpr CountDivisors kCountDivisors = MakeCountDivisors();

enum : std::uint8_t { kKeep = 0, kMean = 1, kMedian = 2 };

struct DeepRowPlan {
    int detectionDiameter;
    int smoothingDiameter;
    int reach;  // the larger of the two discs' reaches: the bands needed
    bool debug;
    bool exactMedian;  // median amount 255: no blend
    double blendFactor;
    int maxSample;
    DeepDivisor levelDivisor;  // by maxSample
};

void FillDeepPlan(const FilterConfig& config, const WorkTables& tables, int maxSample, DeepPlan& plan) {
    const std::uint8_t* const* adaptive = tables.adaptiveDiameterTable[config.smoothingDiameter - 3];
    for (int deviation = 0; deviation < kDeepDeviations; ++deviation) {
        plan.kind[deviation] = kKeep;
        plan.diameter[deviation] = 0;
        plan.debugColour[deviation] = 0;
        if (deviation > config.dynamicRange) continue;
        const int diameter = adaptive[deviation][config.dynamicRange - 1];
        if (diameter < 3) continue;
        plan.diameter[deviation] = static_cast<std::uint8_t>(diameter);
        const int intensity = DeepLevelSample(DebugIntensity(diameter, config.smoothingDiameter), maxSample);
        const bool median = deviation > config.medianThreshold;
        plan.debugColour[deviation] =
            median ? PackDeepPixel(intensity, 0, intensity) : PackDeepPixel(intensity, intensity, 0);
        if (!median) {
            plan.kind[deviation] = kMean;
        } else if (config.medianAmount != 0) {
            plan.kind[deviation] = kMedian;
        }
    }
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        const int reach = DiscReach(diameter);
        for (int column = 0; column <= kMaxReach; ++column) {
            int band = -1;
            for (int row = 0; row <= reach; ++row) {
                if (DiscHalfWidth(diameter, row) >= column) band = row;
            }
            plan.bandOfColumn[diameter][column] = static_cast<std::int8_t>(band);
        }
    }
}

DeepRowPlan MakeDeepRowPlan(const FilterConfig& config, int maxSample) {
    DeepRowPlan plan{};
    plan.detectionDiameter = config.detectionDiameter;
    plan.smoothingDiameter = config.smoothingDiameter;
    plan.reach = std::max(DiscReach(config.detectionDiameter), DiscReach(config.smoothingDiameter));
    plan.debug = config.debugMode != 0;
    plan.exactMedian = config.medianAmount == 255;
    plan.blendFactor = DeepBlendFactor(config.medianAmount);
    plan.maxSample = maxSample;
    plan.levelDivisor = MakeDeepDivisor(static_cast<std::uint32_t>(maxSample));
    return plan;
}

struct DeepRow {
    const DeepFrameView& source;
    const DeepRowPlan& plan;
    DeepScratch& scratch;
    int y;
    const std::uint8_t* sourceRow;
};

inline const std::uint8_t* RowBytes(const DeepFrameView& frame, int y) {
    return reinterpret_cast<const std::uint8_t*>(frame.pixels) + y * frame.pitch;
}

inline std::uint64_t LoadAt(const std::uint8_t* row, int x) {
    std::uint64_t pixel;
    std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 8, sizeof pixel);
    return pixel;
}

// In-frame rows of every band and in-frame samples of every disc that
// reaches no column edge, for the current row.
void CountRows(const DeepRow& row) {
    DeepScratch& s = row.scratch;
    const int height = row.source.height;
    for (int band = 0; band <= kMaxReach; ++band) {
        s.bandRows[band] = std::min(row.y + band, height - 1) - std::max(row.y - band, 0) + 1;
    }
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        const int reach = DiscReach(diameter);
        int count = s.bandRows[s.plan.bandOfColumn[diameter][0]];
        for (int column = 1; column <= reach; ++column) count += 2 * s.bandRows[s.plan.bandOfColumn[diameter][column]];
        s.interiorCount[diameter] = count;
    }
}

// The bands of the chunk of `pixels` columns from `first`: band index j
// stands for column first - kMaxReach + j.
void MakeBands(const DeepRow& row, int first, int pixels) {
    DeepScratch& s = row.scratch;
    const int reach = row.plan.reach;
    const int width = row.source.width;
    const int height = row.source.height;
    const int spanFirst = kMaxReach - reach;
    const int spanEnd = kMaxReach + pixels + reach;
    const int inFirst = std::max(spanFirst, kMaxReach - first);
    const int inEnd = std::min(spanEnd, kMaxReach + width - first);
    const int column0 = first - kMaxReach;
    for (int band = 0; band <= reach; ++band) {
        for (int channel = 0; channel < 3; ++channel) {
            std::uint32_t* sums = s.bands[band][channel];
            std::fill(sums + spanFirst, sums + inFirst, 0u);
            std::fill(sums + inEnd, sums + spanEnd, 0u);
        }
    }
    {
        const std::uint8_t* centreRow = RowBytes(row.source, row.y);
        std::uint32_t* blue = s.bands[0][0];
        std::uint32_t* green = s.bands[0][1];
        std::uint32_t* red = s.bands[0][2];
        for (int j = inFirst; j < inEnd; ++j) {
            const std::uint64_t pixel = LoadAt(centreRow, column0 + j);
            blue[j] = static_cast<std::uint32_t>(pixel & 0xffffu);
            green[j] = static_cast<std::uint32_t>(pixel >> 16 & 0xffffu);
            red[j] = static_cast<std::uint32_t>(pixel >> 32 & 0xffffu);
        }
    }
    for (int band = 1; band <= reach; ++band) {
        for (int channel = 0; channel < 3; ++channel) {
            std::memcpy(s.bands[band][channel] + inFirst, s.bands[band - 1][channel] + inFirst,
                        static_cast<std::size_t>(inEnd - inFirst) * sizeof(std::uint32_t));
        }
        for (const int rowY : {row.y - band, row.y + band}) {
            if (rowY < 0 || rowY >= height) continue;
            const std::uint8_t* sourceRow = RowBytes(row.source, rowY);
            std::uint32_t* blue = s.bands[band][0];
            std::uint32_t* green = s.bands[band][1];
            std::uint32_t* red = s.bands[band][2];
            for (int j = inFirst; j < inEnd; ++j) {
                const std::uint64_t pixel = LoadAt(sourceRow, column0 + j);
                blue[j] += static_cast<std::uint32_t>(pixel & 0xffffu);
                green[j] += static_cast<std::uint32_t>(pixel >> 16 & 0xffffu);
                red[j] += static_cast<std::uint32_t>(pixel >> 32 & 0xffffu);
            }
        }
    }
}

// In-frame samples of the disc of `diameter` centred on column x.
int CountInFrame(const DeepRow& row, int diameter, int x) {
    const DeepScratch& s = row.scratch;
    const int reach = DiscReach(diameter);
    const int width = row.source.width;
    if (x >= reach && x + reach < width) return s.interiorCount[diameter];
    int count = 0;
    for (int dx = std::max(-reach, -x); dx <= std::min(reach, width - 1 - x); ++dx) {
        count += s.bandRows[s.plan.bandOfColumn[diameter][dx < 0 ? -dx : dx]];
    }
    return count;
}

// Deviation and detection means of every pixel of the chunk.
void DetectChunk(const DeepRow& row, int first, int pixels) {
    DeepScratch& s = row.scratch;
    const int diameter = row.plan.detectionDiameter;
    const int reach = DiscReach(diameter);
    for (int channel = 0; channel < 3; ++channel) {
        std::uint32_t* sums = s.detectionSums[channel];
        std::fill(sums, sums + pixels, 0u);
        for (int dx = -reach; dx <= reach; ++dx) {
            const std::uint32_t* band = s.bands[s.plan.bandOfColumn[diameter][dx < 0 ? -dx : dx]][channel] + kMaxReach + dx;
            for (int k = 0; k < pixels; ++k) sums[k] += band[k];
        }
    }
    const int maxSample = row.plan.maxSample;
    const DeepDivisor levelDivisor = row.plan.levelDivisor;
    const std::uint8_t* centres = row.sourceRow + static_cast<std::ptrdiff_t>(first) * 8;
    for (int k = 0; k < pixels; ++k) {
        const DeepDivisor divisor = kCountDivisors.byCount[CountInFrame(row, diameter, first + k)];
        const std::uint64_t centre = LoadAt(centres, k);
        int deviation = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const auto mean = static_cast<int>(Divide(s.detectionSums[channel][k], divisor));
            s.detectionMeans[channel][k] = static_cast<std::uint16_t>(mean);
            const int difference =
                std::clamp(mean - static_cast<int>(centre >> (16 * channel) & 0xffffu), -2 * maxSample, 2 * maxSample);
            const auto shifted = static_cast<std::uint32_t>((difference + 2 * maxSample) * 255);
            const int level = static_cast<int>(Divide(shifted, levelDivisor)) - 2 * 255;
            deviation = std::max(deviation, level < 0 ? -level : level);
        }
        s.deviation[k] = static_cast<std::uint16_t>(std::min(deviation, 256));
    }
}

std::uint64_t MeanPixel(const DeepRow& row, int diameter, int k, int x) {
    const DeepScratch& s = row.scratch;
    if (diameter == row.plan.detectionDiameter) {
        return PackDeepPixel(s.detectionMeans[2][k], s.detectionMeans[1][k], s.detectionMeans[0][k]);
    }
    const int reach = DiscReach(diameter);
    std::uint32_t sums[3] = {0, 0, 0};
    for (int dx = -reach; dx <= reach; ++dx) {
        const int band = s.plan.bandOfColumn[diameter][dx < 0 ? -dx : dx];
        for (int channel = 0; channel < 3; ++channel) sums[channel] += s.bands[band][channel][kMaxReach + k + dx];
    }
    const DeepDivisor divisor = kCountDivisors.byCount[CountInFrame(row, diameter, x)];
    return PackDeepPixel(static_cast<int>(Divide(sums[2], divisor)), static_cast<int>(Divide(sums[1], divisor)),
                         static_cast<int>(Divide(sums[0], divisor)));
}

// Gathers the in-frame pixels of the disc of `diameter` centred on column x.
int GatherDisc(const DeepRow& row, int diameter, int x, std::uint64_t* pixels) {
    const int reach = DiscReach(diameter);
    const int width = row.source.width;
    const int firstDy = std::max(-reach, -row.y);
    const int lastDy = std::min(reach, row.source.height - 1 - row.y);
    int count = 0;
    for (int dy = firstDy; dy <= lastDy; ++dy) {
        const int h = discRowHalfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
        const std::uint8_t* sourceRow = RowBytes(row.source, row.y + dy);
        for (int column = std::max(x - h, 0); column <= std::min(x + h, width - 1); ++column) {
            pixels[count++] = LoadAt(sourceRow, column);
        }
    }
    return count;
}

// The middle of each channel of 5 or 9 pixels by exchange networks; every
// channel on its own, the unused sample ignored.
template <int kCount>
std::uint64_t MiddleOfPixels(const std::uint64_t* pixels) {
    static_assert(kCount == 5 || kCount == 9, "networks for 5 and 9 samples");
#if PELK_KERNELS_USE_SSE2
    // Four 16-bit lanes per pixel; the signed minimum and maximum order
    // unsigned samples once their top bits are flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i p[kCount];
    for (int k = 0; k < kCount; ++k) {
        p[k] = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + k)), flip);
    }
    auto order = [&](int a, int b) {
        const __m128i low = _mm_min_epi16(p[a], p[b]);
        p[b] = _mm_max_epi16(p[a], p[b]);
        p[a] = low;
    };
#else
    int p[kCount][3];
    for (int k = 0; k < kCount; ++k) {
        for (int channel = 0; channel < 3; ++channel) p[k][channel] = DeepChannelOf(pixels[k], channel);
    }
    auto order = [&](int a, int b) {
        for (int channel = 0; channel < 3; ++channel) {
            const int low = std::min(p[a][channel], p[b][channel]);
            p[b][channel] = std::max(p[a][channel], p[b][channel]);
            p[a][channel] = low;
        }
    };
#endif
    int middle;
    if constexpr (kCount == 9) {
        order(1, 2); order(4, 5); order(7, 8);
        order(0, 1); order(3, 4); order(6, 7);
        order(1, 2); order(4, 5); order(7, 8);
        order(0, 3); order(5, 8); order(4, 7);
        order(3, 6); order(1, 4); order(2, 5);
        order(4, 7); order(4, 2); order(6, 4);
        order(4, 2);
        middle = 4;
    } else {
        order(0, 1); order(3, 4); order(0, 3);
        order(1, 4); order(1, 2); order(2, 3);
        order(1, 2);
        middle = 2;
    }
#if PELK_KERNELS_USE_SSE2
    std::uint64_t result;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&result), _mm_xor_si128(p[middle], flip));
    return result & 0xffffffffffffu;
#else
    return PackDeepPixel(p[middle][2], p[middle][1], p[middle][0]);
#endif
}

void FindMedians(const DeepRow& row, int diameter, int x, int* medians) {
    DeepScratch& s = row.scratch;
    std::uint64_t pixels[kLargestWindowCount];
    const int count = GatherDisc(row, diameter, x, pixels);
    if (count == 9 || count == 5) {
        const std::uint64_t middle = count == 9 ? MiddleOfPixels<9>(pixels) : MiddleOfPixels<5>(pixels);
        for (int channel = 0; channel < 3; ++channel) medians[channel] = DeepChannelOf(middle, channel);
        return;
    }
    for (int channel = 0; channel < 3; ++channel) {
        std::uint16_t* samples = s.samples[channel];
        for (int k = 0; k < count; ++k) samples[k] = static_cast<std::uint16_t>(DeepChannelOf(pixels[k], channel));
        std::nth_element(samples, samples + count / 2, samples + count);
        medians[channel] = samples[count / 2];
    }
}

std::uint64_t MedianPixel(const DeepRow& row, int diameter, int x, std::uint64_t centre) {
    int medians[3];
    FindMedians(row, diameter, x, medians);
    if (row.plan.exactMedian) return PackDeepPixel(medians[2], medians[1], medians[0]);
    int blended[3];
    for (int channel = 0; channel < 3; ++channel) {
        blended[channel] = DeepBlend(DeepChannelOf(centre, channel), medians[channel], row.plan.blendFactor);
    }
    return PackDeepPixel(blended[2], blended[1], blended[0]);
}

void FilterDeepRow(const DeepFrameView& source, const DeepFrameView& output, const DeepRowPlan& plan, int y,
                   DeepScratch& s) {
    const int width = source.width;
    const DeepRow row{source, plan, s, y, RowBytes(source, y)};
    CountRows(row);
    std::uint8_t* outputRow = reinterpret_cast<std::uint8_t*>(output.pixels) + y * output.pitch;
    for (int first = 0; first < width; first += kDeepChunk) {
        const int pixels = std::min(kDeepChunk, width - first);
        MakeBands(row, first, pixels);
        DetectChunk(row, first, pixels);
        const std::uint8_t* centres = row.sourceRow + static_cast<std::ptrdiff_t>(first) * 8;
        std::uint8_t* chunkOutput = outputRow + static_cast<std::ptrdiff_t>(first) * 8;
        for (int k = 0; k < pixels; ++k) {
            const int deviation = s.deviation[k];
            const std::uint64_t centre = LoadAt(centres, k) & 0xffffffffffffu;
            std::uint64_t result = centre;
            if (plan.debug) {
                result = s.plan.debugColour[deviation];
            } else if (s.plan.kind[deviation] == kMean) {
                result = MeanPixel(row, s.plan.diameter[deviation], k, first + k);
            } else if (s.plan.kind[deviation] == kMedian) {
                result = MedianPixel(row, s.plan.diameter[deviation], first + k, centre);
            }
            std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 8, &result, sizeof result);
        }
    }
}

}  // namespace

void FilterDeepRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& clamped,
                    const WorkTables& tables, int firstRow, int endRow, DeepScratch& scratch) {
    const int maxSample = DeepMaxSample(source.bitDepth);
    FillDeepPlan(clamped, tables, maxSample, scratch.plan);
    const DeepRowPlan plan = MakeDeepRowPlan(clamped, maxSample);
    for (int y = firstRow; y < endRow; ++y) FilterDeepRow(source, output, plan, y, scratch);
}

}  // namespace PELK_KERNEL_NAMESPACE
