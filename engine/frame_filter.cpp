// The fast filter. It computes exactly what the straightforward filter in
// reference_filter.cpp computes, with other means:
// - the detection sums slide along each row, two samples per disc row;
// - everything that depends only on a pixel's deviation (treatment, smoothing
//   diameter, debug colour) is looked up in a plan made once per call;
// - the disc of the largest smoothing diameter slides along the row as packed
//   sums and counting histograms; a smaller disc is that disc without the
//   ring between the two, or, where the ring is the larger part, gathered
//   directly;
// - medians are read from counting histograms instead of sorting.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/fast_median.h"
#include "engine/frame_filter.h"

namespace {

// Smoothing discs with up to this many samples are always gathered directly;
// sliding histograms only pay off for larger ones.
constexpr int kDirectSmoothingCount = 45;

struct RowPlan {
    int detectionDiameter;
    int smoothingDiameter;
    bool debug;
    bool slidesSums;        // keep the sums of the largest smoothing disc
    bool slidesHistograms;  // keep its histograms
    bool exactMedian;       // median amount 255: no blend
    const std::int16_t* blend;  // the blend row, indexed by median - centre
    // By diameter - 3: derive the disc from the largest one minus a ring.
    bool ringForMean[kDiscWindowCount];
    bool ringForMedian[kDiscWindowCount];
};

void FillReciprocals(std::uint32_t* reciprocal) {
    reciprocal[0] = 0;
    for (int count = 1; count <= kLargestWindowCount; ++count) {
        reciprocal[count] = (std::uint32_t{1} << 31) / static_cast<std::uint32_t>(count) + 1;
    }
}

inline int MeanOf(int sum, std::uint32_t reciprocal) {
    return static_cast<int>((static_cast<std::uint64_t>(sum) * reciprocal) >> 31);
}

void FillDeviationPlan(const FilterConfig& config, const WorkTables& tables, DeviationPlan& plan) {
    const std::uint8_t* const* adaptive = tables.adaptiveDiameterTable[config.smoothingDiameter - 3];
    for (int deviation = 0; deviation < 256; ++deviation) {
        plan.treatment[deviation] = PixelTreatment::keep;
        plan.diameter[deviation] = 0;
        plan.debugColour[deviation] = 0;
        if (deviation > config.dynamicRange) continue;
        const int diameter = adaptive[deviation][config.dynamicRange - 1];
        if (diameter < 3) continue;
        plan.diameter[deviation] = static_cast<std::uint8_t>(diameter);
        const int intensity = DebugIntensity(diameter, config.smoothingDiameter);
        const bool median = deviation > config.medianThreshold;
        plan.debugColour[deviation] =
            median ? PackPixel(intensity, 0, intensity) : PackPixel(intensity, intensity, 0);
        if (!median) {
            plan.treatment[deviation] = PixelTreatment::mean;
        } else if (config.medianAmount != 0) {
            plan.treatment[deviation] = PixelTreatment::median;
        }
    }
}

RowPlan MakeRowPlan(const FilterConfig& config, const WorkTables& tables,
                    const DeviationPlan& deviations) {
    RowPlan plan{};
    plan.detectionDiameter = config.detectionDiameter;
    plan.smoothingDiameter = config.smoothingDiameter;
    plan.debug = config.debugMode != 0;
    plan.exactMedian = config.medianAmount == 255;
    plan.blend = tables.blendTable[config.medianAmount] + 255;
    bool anyMean = false;
    bool anyMedian = false;
    for (int deviation = 0; deviation < 256; ++deviation) {
        anyMean |= deviations.treatment[deviation] == PixelTreatment::mean;
        anyMedian |= deviations.treatment[deviation] == PixelTreatment::median;
    }
    const int largest = GetDiscWindow(config.smoothingDiameter).count;
    const bool slides = !plan.debug && largest > kDirectSmoothingCount;
    plan.slidesSums = slides && anyMean;
    plan.slidesHistograms = slides && anyMedian;
    for (int diameter = kMinDiameter; diameter <= config.smoothingDiameter; ++diameter) {
        const int count = GetDiscWindow(diameter).count;
        const int ring = largest - count;
        plan.ringForMean[diameter - 3] = plan.slidesSums && ring < count;
        plan.ringForMedian[diameter - 3] = plan.slidesHistograms && ring <= count;
    }
    return plan;
}

struct RowContext {
    const RowPlan& plan;
    FilterScratch& scratch;
    int width;
};

std::uint32_t MeanPixel(const RowContext& row, int diameter, int x) {
    FilterScratch& s = row.scratch;
    const std::int8_t* inner = s.halfWidths.halfWidth[diameter - 3];
    std::uint64_t sums = 0;
    int count = 0;
    if (diameter == row.plan.detectionDiameter) {
        sums = s.detection.sums;
        count = CountInFrame(s.detectionRows, x, row.width);
    } else if (row.plan.ringForMean[diameter - 3]) {
        MoveSumWindow(s.smoothingSums, s.smoothingRows, x, row.width);
        std::uint64_t ring = 0;
        int ringCount = 0;
        VisitRing(s.smoothingRows, inner, x, row.width, [&](std::uint32_t pixel) {
            ring += PackChannels(pixel);
            ++ringCount;
        });
        sums = s.smoothingSums.sums - ring;
        count = CountInFrame(s.smoothingRows, x, row.width) - ringCount;
    } else {
        VisitInnerDisc(s.smoothingRows, inner, x, row.width, [&](std::uint32_t pixel) {
            sums += PackChannels(pixel);
            ++count;
        });
    }
    const std::uint32_t reciprocal = s.reciprocal[count];
    return PackPixel(MeanOf(SumOfChannel(sums, 2), reciprocal), MeanOf(SumOfChannel(sums, 1), reciprocal),
                     MeanOf(SumOfChannel(sums, 0), reciprocal));
}

// Splits gathered pixels into one sample buffer per channel.
void SplitChannels(FilterScratch& s, int count) {
    for (int k = 0; k < count; ++k) {
        const std::uint32_t pixel = s.pixels[k];
        s.samples[0][k] = static_cast<std::uint8_t>(pixel);
        s.samples[1][k] = static_cast<std::uint8_t>(pixel >> 8);
        s.samples[2][k] = static_cast<std::uint8_t>(pixel >> 16);
    }
}

void FindMedians(const RowContext& row, int diameter, int x, int* medians) {
    FilterScratch& s = row.scratch;
    const std::int8_t* inner = s.halfWidths.halfWidth[diameter - 3];
    if (row.plan.slidesHistograms && diameter == row.plan.smoothingDiameter) {
        MoveHistogramWindow(s.smoothingHistograms, s.smoothingRows, x, row.width);
        const int rank = CountInFrame(s.smoothingRows, x, row.width) / 2;
        for (int channel = 0; channel < 3; ++channel) {
            medians[channel] = WindowRank(s.smoothingHistograms, channel, rank);
        }
        return;
    }
    int gathered = 0;
    if (row.plan.ringForMedian[diameter - 3]) {
        MoveHistogramWindow(s.smoothingHistograms, s.smoothingRows, x, row.width);
        VisitRing(s.smoothingRows, inner, x, row.width,
                  [&](std::uint32_t pixel) { s.pixels[gathered++] = pixel; });
        SplitChannels(s, gathered);
        const int rank = (CountInFrame(s.smoothingRows, x, row.width) - gathered) / 2;
        for (int channel = 0; channel < 3; ++channel) {
            medians[channel] =
                WindowRankExcluding(s.smoothingHistograms, channel, rank, s.samples[channel], gathered);
        }
        return;
    }
    VisitInnerDisc(s.smoothingRows, inner, x, row.width,
                   [&](std::uint32_t pixel) { s.pixels[gathered++] = pixel; });
    SplitChannels(s, gathered);
    for (int channel = 0; channel < 3; ++channel) {
        medians[channel] = SelectRank(s.samples[channel], gathered, gathered / 2, s.counts);
    }
}

std::uint32_t MedianPixel(const RowContext& row, int diameter, int x, std::uint32_t centre) {
    int medians[3];
    FindMedians(row, diameter, x, medians);
    if (row.plan.exactMedian) return PackPixel(medians[2], medians[1], medians[0]);
    int blended[3];
    for (int channel = 0; channel < 3; ++channel) {
        const int value = ChannelOf(centre, channel);
        blended[channel] = value + row.plan.blend[medians[channel] - value];
    }
    return PackPixel(blended[2], blended[1], blended[0]);
}

void FilterRow(const FrameView& source, const FrameView& output, const RowPlan& plan, int y,
               FilterScratch& s) {
    const int width = source.width;
    PrepareDiscRows(source, y, plan.detectionDiameter, s.halfWidths, s.detectionRows);
    PrepareDiscRows(source, y, plan.smoothingDiameter, s.halfWidths, s.smoothingRows);
    s.detection.centre = -1;
    s.smoothingSums.centre = -1;
    s.smoothingHistograms.centre = -1;
    const RowContext row{plan, s, width};
    const std::uint8_t* sourceRow = PixelBytes(source, 0, y);
    std::uint8_t* outputRow = reinterpret_cast<std::uint8_t*>(output.pixels) + y * output.pitch;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t centre = LoadPixel(sourceRow, x);
        MoveSumWindow(s.detection, s.detectionRows, x, width);
        const std::uint32_t reciprocal = s.reciprocal[CountInFrame(s.detectionRows, x, width)];
        int deviation = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int mean = MeanOf(SumOfChannel(s.detection.sums, channel), reciprocal);
            deviation = std::max(deviation, std::abs(mean - ChannelOf(centre, channel)));
        }
        std::uint32_t result;
        if (plan.debug) {
            result = s.plan.debugColour[deviation];
        } else {
            switch (s.plan.treatment[deviation]) {
            case PixelTreatment::mean:
                result = MeanPixel(row, s.plan.diameter[deviation], x);
                break;
            case PixelTreatment::median:
                result = MedianPixel(row, s.plan.diameter[deviation], x, centre);
                break;
            default:
                result = centre & 0xffffffu;
                break;
            }
        }
        std::memcpy(outputRow + static_cast<std::ptrdiff_t>(x) * 4, &result, sizeof result);
    }
}

void CopyRows(const FrameView& source, const FrameView& output, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const std::uint8_t* centre = PixelBytes(source, x, y);
            StorePixel(output, x, y, PackPixel(centre[2], centre[1], centre[0]));
        }
    }
}

}  // namespace

int FilterFrameRows(const FrameView& source, const FrameView& output, const FilterConfig& config,
                    int firstRow, int endRow, FilterScratch& scratch) {
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, source.height);
    if (source.width <= 0 || firstRow >= endRow) return 0;
    const WorkTables* tables = SharedWorkTables();
    if (tables == nullptr || config.bypass) {
        CopyRows(source, output, firstRow, endRow);
        return 0;
    }
    const FilterConfig clamped = ClampToEngineRanges(config);
    FillDeviationPlan(clamped, *tables, scratch.plan);
    const RowPlan plan = MakeRowPlan(clamped, *tables, scratch.plan);
    FillHalfWidthTable(scratch.halfWidths);
    FillReciprocals(scratch.reciprocal);
    StartHistogramWindow(scratch.smoothingHistograms);
    std::memset(scratch.counts, 0, sizeof scratch.counts);
    for (int y = firstRow; y < endRow; ++y) FilterRow(source, output, plan, y, scratch);
    return 0;
}

int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config) {
    FilterScratch scratch;
    return FilterFrameRows(source, output, config, 0, source.height, scratch);
}
