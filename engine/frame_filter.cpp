// The fast filter. It computes exactly what the straightforward filter in
// reference_filter.cpp computes, with other means. A row is filtered in
// chunks: first the detection of the whole chunk, then its smoothing.
// - Detection sums, and the mean sums of the chunk's base disc, come from
//   column sums of the disc's rows (fast_column_sums).
// - Everything that depends only on a pixel's deviation (treatment, smoothing
//   diameter, debug colour) is looked up in a plan made once per call.
// - One smoothing disc, the base, slides along the row as counting
//   histograms; each chunk picks the base that costs least for the diameters
//   its pixels ask for. A pixel asking for another diameter takes the base
//   with the ring between the two discs set aside or added, or, where the
//   ring is the larger part, gathers its own disc.
// - Medians are read from counting histograms, or for small discs found by
//   counting or by exchange networks, instead of sorting.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/fast_column_sums.h"
#include "engine/fast_median.h"
#include "engine/frame_filter.h"

namespace {

// Median discs with up to this many samples are gathered directly: a
// sliding histogram costs more than it saves.
constexpr int kDirectMedianCount = 21;
// Rough extra cost, in samples, of gathering a disc instead of adjusting the base.
constexpr int kDirectCost = 16;

struct RowPlan {
    int detectionDiameter;
    int smoothingDiameter;
    bool debug;
    bool slidesHistograms;  // medians come from the base's histograms
    bool exactMedian;       // median amount 255: no blend
    const std::int16_t* blend;  // the blend row, indexed by median - centre
    int count[kMaxDiameter + 1];  // samples of each disc, by diameter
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

inline std::uint32_t PackMeans(std::uint64_t sums, std::uint32_t reciprocal) {
    return PackPixel(MeanOf(SumOfChannel(sums, 2), reciprocal), MeanOf(SumOfChannel(sums, 1), reciprocal),
                     MeanOf(SumOfChannel(sums, 0), reciprocal));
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

RowPlan MakeRowPlan(const FilterConfig& config, const WorkTables& tables) {
    RowPlan plan{};
    plan.detectionDiameter = config.detectionDiameter;
    plan.smoothingDiameter = config.smoothingDiameter;
    plan.debug = config.debugMode != 0;
    plan.exactMedian = config.medianAmount == 255;
    plan.blend = tables.blendTable[config.medianAmount] + 255;
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        plan.count[diameter] = GetDiscWindow(diameter).count;
    }
    plan.slidesHistograms = plan.count[config.smoothingDiameter] > kDirectMedianCount;
    return plan;
}

struct RowContext {
    const RowPlan& plan;
    FilterScratch& scratch;
    int width;
    int y;
    const std::uint8_t* sourceRow;
    int base;  // diameter of the sliding smoothing disc; 0 before the first
};

// The offsets of the ring between the discs of `outer` and `inner` on the
// current row, or null when the ring is too large for a list.
const RingList* RingOffsets(const RowContext& row, int outer, int inner) {
    FilterScratch& s = row.scratch;
    for (const RingList& list : s.rings) {
        if (list.row == row.y && list.outer == outer && list.inner == inner) {
            return list.count <= kRingListSize ? &list : nullptr;
        }
    }
    RingList& list = s.rings[s.nextRing];
    s.nextRing = (s.nextRing + 1) % kRingListSlots;
    list.row = row.y;
    list.outer = outer;
    list.inner = inner;
    ListRing(s.smoothingRows, s.halfWidths.halfWidth[outer - 3], s.halfWidths.halfWidth[inner - 3],
             list);
    return list.count <= kRingListSize ? &list : nullptr;
}

inline std::uint32_t LoadAt(const std::uint8_t* address) {
    std::uint32_t pixel;
    std::memcpy(&pixel, address, sizeof pixel);
    return pixel;
}

// Calls visit(pixel) for every in-frame sample of the ring between the discs
// of `outer` and `inner` centred on column x of the current row.
template <typename Visit>
void VisitRingAt(const RowContext& row, int outer, int inner, int x, Visit&& visit) {
    FilterScratch& s = row.scratch;
    if (ColumnsInside(s.smoothingRows, x, row.width)) {
        if (const RingList* list = RingOffsets(row, outer, inner)) {
            const std::uint8_t* centre = row.sourceRow + static_cast<std::ptrdiff_t>(x) * 4;
            for (int k = 0; k < list->count; ++k) visit(LoadAt(centre + list->offsets[k]));
            return;
        }
    }
    VisitRing(s.smoothingRows, s.halfWidths.halfWidth[outer - 3], s.halfWidths.halfWidth[inner - 3], x,
              row.width, visit);
}

// Whether a disc of `diameter` is better made from the base than gathered.
bool FromBase(const RowPlan& plan, int base, int diameter) {
    return std::abs(plan.count[base] - plan.count[diameter]) <= plan.count[diameter] + kDirectCost;
}

// Picks the base for a chunk: the diameter whose disc, slid along the chunk
// and adjusted to every pixel's diameter, touches the fewest samples.
int ChooseBase(const RowContext& row, const int* diameterCounts, int pixels) {
    const RowPlan& plan = row.plan;
    int best = row.base;
    long bestCost = -1;
    for (int base = kMinDiameter; base <= plan.smoothingDiameter; ++base) {
        if (diameterCounts[base] == 0 && base != row.base) continue;
        long cost = base == row.base ? 0 : plan.count[base];
        cost += static_cast<long>(pixels) * 2 * (2 * DiscReach(base) + 1);
        for (int diameter = kMinDiameter; diameter <= plan.smoothingDiameter; ++diameter) {
            if (diameterCounts[diameter] == 0 || diameter == base) continue;
            const int ring = std::abs(plan.count[base] - plan.count[diameter]);
            cost += static_cast<long>(diameterCounts[diameter]) *
                    std::min(ring, plan.count[diameter] + kDirectCost);
        }
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = base;
        }
    }
    return best;
}

std::uint32_t MeanPixel(const RowContext& row, int k, int diameter, int x) {
    FilterScratch& s = row.scratch;
    if (diameter == row.plan.detectionDiameter) {
        return PackMeans(s.detectionSums[k], s.reciprocal[s.detectionCount[k]]);
    }
    const int base = row.base;
    std::uint64_t sums = 0;
    int count = 0;
    if (FromBase(row.plan, base, diameter)) {
        sums = s.baseChunkSums[k];
        count = CountInFrame(s.baseRows, x, row.width);
        if (diameter != base) {
            const bool inside = diameter < base;
            std::uint64_t ring = 0;
            int ringCount = 0;
            VisitRingAt(row, std::max(base, diameter), std::min(base, diameter), x,
                        [&](std::uint32_t pixel) {
                            ring += PackChannels(pixel);
                            ++ringCount;
                        });
            sums = inside ? sums - ring : sums + ring;
            count = inside ? count - ringCount : count + ringCount;
        }
    } else {
        VisitInnerDisc(s.smoothingRows, s.halfWidths.halfWidth[diameter - 3], x, row.width,
                       [&](std::uint32_t pixel) {
                           sums += PackChannels(pixel);
                           ++count;
                       });
    }
    return PackMeans(sums, s.reciprocal[count]);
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
    const int base = row.base;
    int gathered = 0;
    if (row.plan.slidesHistograms && FromBase(row.plan, base, diameter)) {
        MoveHistogramWindow(s.baseHistograms, s.baseRows, x, row.width);
        const int count = CountInFrame(s.baseRows, x, row.width);
        if (diameter == base) {
            for (int channel = 0; channel < 3; ++channel) {
                medians[channel] = WindowRank(s.baseHistograms, channel, count / 2);
            }
            return;
        }
        const bool inside = diameter < base;
        VisitRingAt(row, std::max(base, diameter), std::min(base, diameter), x,
                    [&](std::uint32_t pixel) {
                        s.samples[0][gathered] = static_cast<std::uint8_t>(pixel);
                        s.samples[1][gathered] = static_cast<std::uint8_t>(pixel >> 8);
                        s.samples[2][gathered] = static_cast<std::uint8_t>(pixel >> 16);
                        ++gathered;
                    });
        const int rank = (inside ? count - gathered : count + gathered) / 2;
        for (int channel = 0; channel < 3; ++channel) {
            medians[channel] = WindowRankWithRing(s.baseHistograms, channel, s.samples[channel],
                                                  gathered, inside, rank);
        }
        return;
    }
    VisitInnerDisc(s.smoothingRows, s.halfWidths.halfWidth[diameter - 3], x, row.width,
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

// Deviation and detection sums of the pixels first ... first + pixels - 1.
void DetectChunk(FilterScratch& s, const std::uint8_t* sourceRow, int first, int pixels, int width) {
    ColumnSumDiscs(s.detectionRows, first, pixels, width, s.columnSums, s.detectionSums);
    for (int k = 0; k < pixels; ++k) {
        const int x = first + k;
        const int count = CountInFrame(s.detectionRows, x, width);
        const std::uint32_t reciprocal = s.reciprocal[count];
        const std::uint32_t centre = LoadPixel(sourceRow, x);
        const std::uint64_t sums = s.detectionSums[k];
        int deviation = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int mean = MeanOf(SumOfChannel(sums, channel), reciprocal);
            deviation = std::max(deviation, std::abs(mean - ChannelOf(centre, channel)));
        }
        s.deviation[k] = static_cast<std::uint8_t>(deviation);
        s.detectionCount[k] = static_cast<std::uint16_t>(count);
    }
}

void FilterRow(const FrameView& source, const FrameView& output, const RowPlan& plan, int y,
               FilterScratch& s) {
    const int width = source.width;
    PrepareDiscRows(source, y, plan.detectionDiameter, s.halfWidths, s.detectionRows);
    PrepareDiscRows(source, y, plan.smoothingDiameter, s.halfWidths, s.smoothingRows);
    const std::uint8_t* sourceRow = PixelBytes(source, 0, y);
    RowContext row{plan, s, width, y, sourceRow, 0};
    std::uint8_t* outputRow = reinterpret_cast<std::uint8_t*>(output.pixels) + y * output.pitch;
    for (int first = 0; first < width; first += kFilterChunk) {
        const int pixels = std::min(kFilterChunk, width - first);
        DetectChunk(s, sourceRow, first, pixels, width);
        std::uint32_t* results = s.pixels;  // free until the smoothing below
        if (plan.debug) {
            for (int k = 0; k < pixels; ++k) results[k] = s.plan.debugColour[s.deviation[k]];
        } else {
            int diameterCounts[kMaxDiameter + 1] = {};
            int meanCounts[kMaxDiameter + 1] = {};
            int smoothed = 0;
            for (int k = 0; k < pixels; ++k) {
                const int deviation = s.deviation[k];
                const PixelTreatment treatment = s.plan.treatment[deviation];
                if (treatment == PixelTreatment::keep) continue;
                ++diameterCounts[s.plan.diameter[deviation]];
                meanCounts[s.plan.diameter[deviation]] += treatment == PixelTreatment::mean;
                ++smoothed;
            }
            int meansFromBase = 0;
            if (smoothed > 0) {
                const int base = ChooseBase(row, diameterCounts, pixels);
                if (base != row.base) {
                    row.base = base;
                    PrepareDiscRows(source, y, base, s.halfWidths, s.baseRows);
                    s.baseHistograms.centre = -1;
                }
                for (int diameter = kMinDiameter; diameter <= plan.smoothingDiameter; ++diameter) {
                    if (diameter != plan.detectionDiameter && FromBase(plan, base, diameter)) {
                        meansFromBase += meanCounts[diameter];
                    }
                }
            }
            if (meansFromBase > 0) {
                ColumnSumDiscs(s.baseRows, first, pixels, width, s.columnSums, s.baseChunkSums);
            }
            for (int k = 0; k < pixels; ++k) {
                const int x = first + k;
                const int deviation = s.deviation[k];
                const std::uint32_t centre = LoadPixel(sourceRow, x);
                std::uint32_t result;
                switch (s.plan.treatment[deviation]) {
                case PixelTreatment::mean:
                    result = MeanPixel(row, k, s.plan.diameter[deviation], x);
                    break;
                case PixelTreatment::median:
                    result = MedianPixel(row, s.plan.diameter[deviation], x, centre);
                    break;
                default:
                    result = centre & 0xffffffu;
                    break;
                }
                std::memcpy(outputRow + static_cast<std::ptrdiff_t>(x) * 4, &result, sizeof result);
            }
            continue;
        }
        std::memcpy(outputRow + static_cast<std::ptrdiff_t>(first) * 4, results,
                    static_cast<std::size_t>(pixels) * 4);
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
    const RowPlan plan = MakeRowPlan(clamped, *tables);
    FillHalfWidthTable(scratch.halfWidths);
    FillReciprocals(scratch.reciprocal);
    StartHistogramWindow(scratch.baseHistograms);
    for (RingList& list : scratch.rings) list.row = -1;
    scratch.nextRing = 0;
    std::memset(scratch.counts, 0, sizeof scratch.counts);
    for (int y = firstRow; y < endRow; ++y) FilterRow(source, output, plan, y, scratch);
    return 0;
}

int FilterFrame(const FrameView& source, const FrameView& output, const FilterConfig& config) {
    FilterScratch scratch;
    return FilterFrameRows(source, output, config, 0, source.height, scratch);
}
