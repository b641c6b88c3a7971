// The fast filter's rows. It computes exactly what the straightforward filter in
// reference_filter.cpp computes, with other means. A row is filtered in
// chunks: first the detection of the whole chunk, then its smoothing.
// - Detection sums, and the mean sums of the chunk's base disc, come from
//   column sums of the disc's rows (fast_column_sums).
// - Everything that depends only on a pixel's deviation (treatment, smoothing
//   diameter, debug colour) is looked up in the treatment plan made once per
//   call (treatment_plan.h), and each pixel's route through the chunk (kept,
//   the detection or the base mean, another mean, a median) follows from it
//   (chunk_routes.h): the decisions the deep rows share.
// - One smoothing disc, the base, slides along the row as counting
//   histograms; each chunk picks the base that costs least for the diameters
//   its pixels ask for. A pixel asking for another diameter takes the base
//   with the ring between the two discs set aside or added, or, where the
//   ring is the larger part, gathers its own disc.
// - Medians of discs up to a diameter the instruction set's networks serve
//   come from exchange networks, a block of pixels at a time
//   (fast_median.h, network_median.h), where the discs reach no frame edge;
//   others are read from the counting histograms, or found by counting the
//   gathered samples, instead of sorting.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/filter/kernels/fast_column_sums.h"
#include "engine/filter/kernels/fast_median.h"
#include "engine/filter/kernels/filter_rows.h"
#include "engine/filter/kernels/narrow_division.h"
#include "engine/filter/kernels/network_median.h"
#include "engine/filter/kernels/shared_core_median.h"

#if PELK_KERNELS_USE_AVX2
#include <immintrin.h>
#elif PELK_KERNELS_USE_SSE2
#include <emmintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {
namespace {

// Rough extra cost, in samples, of gathering a disc instead of adjusting the base.
constexpr int kDirectCost = 16;

// The settings every row takes (with slidesHistograms, medians come from
// the base's histograms) and the 8-bit rows' own lookups.
struct RowPlan : RowSettings {
    const std::int16_t* blend;  // the blend row, indexed by median - centre
    int count[kMaxDiameter + 1];  // samples of each disc, by diameter
    // The blend row as vector code reads it (BlendEight): where blendSteps,
    // blend[d] is sign(d) (|d| amount / 255 rounded down, less bit |d| of
    // blendShortfall); the row's running sum of the factor falls one short
    // of the exact quotient at a few differences.
    bool blendSteps;
    int medianAmount;
    alignas(16) std::uint8_t blendShortfall[32];
    // Whether the shortfall falls, where it falls at all, on every d > 0
    // whose |d| amount is a multiple of 255 and nowhere else: the form the
    // SSE2 blend computes, without a lookup.
    bool shortfallAtMultiples;
};

// Whether bit d of `shortfall` is set, for every d = 0 ... 255, exactly
// where d > 0, d amount is a multiple of 255 and bit 255 is set.
bool ShortfallAtMultiples(const std::uint8_t* shortfall, int amount) {
    const bool fallsShort = (shortfall[31] >> 7 & 1) != 0;
    for (int difference = 0; difference <= 255; ++difference) {
        const bool bit = (shortfall[difference >> 3] >> (difference & 7) & 1) != 0;
        const bool multiple = difference > 0 && difference * amount % 255 == 0;
        if (bit != (fallsShort && multiple)) return false;
    }
    return true;
}

// Whether the blend row `blend` (indexed by median - centre) of `amount` is
// the exact quotient less a shortfall of 0 or 1 that depends on |d| alone;
// if so, that shortfall as bits to `shortfall`.
bool FindBlendShortfall(const std::int16_t* blend, int amount, std::uint8_t* shortfall) {
    std::fill(shortfall, shortfall + 32, std::uint8_t{0});
    for (int difference = 0; difference <= 255; ++difference) {
        const int below = difference * amount / 255 - blend[difference];
        if (below < 0 || below > 1 || blend[-difference] != -blend[difference]) return false;
        shortfall[difference >> 3] = static_cast<std::uint8_t>(shortfall[difference >> 3] | below << (difference & 7));
    }
    return true;
}

// reciprocal[n] = 2^31 / n + 1: (sum * reciprocal[n]) >> 31 is sum / n
// exactly for every sum of n samples.
struct ReciprocalTable {
    std::uint32_t reciprocal[kLargestWindowCount + 1];
};

constexpr ReciprocalTable MakeReciprocals() {
    ReciprocalTable table{};
    for (int count = 1; count <= kLargestWindowCount; ++count) {
        table.reciprocal[count] = (std::uint32_t{1} << 31) / static_cast<std::uint32_t>(count) + 1;
    }
    return table;
}

constexpr ReciprocalTable kReciprocals = MakeReciprocals();

inline std::uint32_t ReciprocalOf(int count) { return kReciprocals.reciprocal[count]; }

inline int MeanOf(int sum, std::uint32_t reciprocal) {
    return static_cast<int>((static_cast<std::uint64_t>(sum) * reciprocal) >> 31);
}

inline std::uint32_t PackMeans(int blue, int green, int red, std::uint32_t reciprocal) {
    return PackPixel(MeanOf(red, reciprocal), MeanOf(green, reciprocal), MeanOf(blue, reciprocal));
}

inline std::uint32_t PackMeans(std::uint64_t sums, std::uint32_t reciprocal) {
    return PackMeans(SumOfChannel(sums, 0), SumOfChannel(sums, 1), SumOfChannel(sums, 2), reciprocal);
}

inline std::uint32_t PackMeans(const ChunkSums& sums, int k, std::uint32_t reciprocal) {
    return PackMeans(static_cast<int>(sums.blue[k]), static_cast<int>(sums.green[k]),
                     static_cast<int>(sums.red[k]), reciprocal);
}

// Up to this many runs of kinds, a chunk's pixels are counted by kind with
// one pass over the deviations for each run boundary, passes that vector
// units take 16 or 32 pixels at a time; beyond, pixel by pixel.
constexpr int kRunsCountedByBoundary = 8;

// Values of values[0 .. count - 1] at least `limit` (1 ... 255), counted in
// byte lanes, added up before any lane could overflow.
int CountAtLeast(const std::uint8_t* values, int count, int limit) {
    int total = 0;
#if PELK_KERNELS_USE_SSE2
    // A value is at least the limit where the larger of the two is the value;
    // each match subtracts -1 from a byte counter, and a block of at most 255
    // vectors is added up across the lanes before a counter could overflow.
    const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
    int k = 0;
    while (k + 16 <= count) {
        const int blockEnd = std::min(count - (count - k) % 16, k + 255 * 16);
        __m128i counters = _mm_setzero_si128();
        for (; k < blockEnd; k += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_max_epu8(chunk, limits), chunk));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        total += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    for (; k < count; ++k) total += values[k] >= limit;
#else
    const auto low = static_cast<std::uint8_t>(limit - 1);
    for (int start = 0; start < count; start += 255) {
        const int end = std::min(count, start + 255);
        std::uint8_t part = 0;
        for (int k = start; k < end; ++k) part = static_cast<std::uint8_t>(part + (values[k] > low));
        total += part;
    }
#endif
    return total;
}

// The pixels of the chunk of each kind, to kindCounts (kPixelKinds entries).
void CountKinds(const FilterScratch& s, int pixels, int* kindCounts) {
    const TreatmentPlan& plan = s.plan;
    std::fill(kindCounts, kindCounts + kPixelKinds, 0);
    if (plan.runCount <= kRunsCountedByBoundary) {
        int atLeastFirst = pixels;
        for (int run = 0; run < plan.runCount; ++run) {
            const int next = plan.runFirst[run + 1];
            const int atLeastNext = next < plan.deviations ? CountAtLeast(s.deviation, pixels, next) : 0;
            kindCounts[plan.runKind[run]] += atLeastFirst - atLeastNext;
            atLeastFirst = atLeastNext;
        }
        return;
    }
    // Four sets of counters, so that runs of one kind do not wait on one counter.
    int partCounts[4][kPixelKinds] = {};
    for (int k = 0; k < pixels; ++k) ++partCounts[k & 3][plan.kind[s.deviation[k]]];
    for (int kind = 0; kind < kPixelKinds; ++kind) {
        kindCounts[kind] = partCounts[0][kind] + partCounts[1][kind] + partCounts[2][kind] + partCounts[3][kind];
    }
}

RowPlan MakeRowPlan(const FilterConfig& config, const WorkTables& tables) {
    RowPlan plan{};
    static_cast<RowSettings&>(plan) = MakeRowSettings(config);
    plan.blend = tables.blendTable[config.medianAmount] + 255;
    plan.medianAmount = config.medianAmount;
    plan.blendSteps = FindBlendShortfall(plan.blend, config.medianAmount, plan.blendShortfall);
    plan.shortfallAtMultiples = plan.blendSteps && ShortfallAtMultiples(plan.blendShortfall, config.medianAmount);
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        plan.count[diameter] = GetDiscWindow(diameter).count;
    }
    return plan;
}

struct RowContext {
    const RowPlan& plan;
    FilterScratch& scratch;
    int width;
    int height;
    int y;
    const std::uint8_t* sourceRow;
    std::ptrdiff_t pitch;
    bool rowsAround;  // the rows just above and below lie in the frame
    int base;  // diameter of the sliding smoothing disc; 0 before the first
    int groupRow;    // the row's place in a group sharing one histogram, or -1
    int chunkFirst;  // the current chunk's first column
    // The largest disc the networks may take on this row (0: none): every
    // block of network medians reads the discs of up to that diameter.
    int networkTop;
    // By diameter, whether the networks find the current chunk's medians of
    // interior discs of that diameter.
    bool networkServes[kNetworkMostServed + 1];
    // By diameter, the current chunk's pixels that take a mean of their own
    // (neither the detection's nor the base's).
    int ownMeans[kMaxDiameter + 1];
};

// The largest diameter the networks serve, up to `largest`, whose discs
// around a block of pixels fit the frame's rows and width at row y; 0 for
// none.
int NetworkTopOfRow(int width, int height, int y, int largest) {
    for (int diameter = std::min(largest, kNetworkMostServed); diameter >= kNetworkLeastServed; --diameter) {
        const int reach = DiscReach(diameter);
        if (y >= reach && y + reach < height && width >= 2 * reach + kNetworkMedianPixels) return diameter;
    }
    return 0;
}

// The offsets of the ring between the discs of `outer` and `inner` on the
// current row, or null when the ring is too large for a list. Each pair
// keeps its list in a slot of its own while the rows in the frame stay the
// same: a row of large discs asks for a dozen pairs in turn.
const RingList* RingOffsets(const RowContext& row, int outer, int inner) {
    FilterScratch& s = row.scratch;
    const DiscRows& rows = s.smoothingRows;
    const int firstSlot = rows.slot[0];
    const int lastSlot = rows.slot[rows.rowCount - 1];
    std::int8_t& slot = s.ringSlot[outer][inner];
    if (slot < 0) {
        // The oldest list makes way.
        slot = static_cast<std::int8_t>(s.nextRing);
        s.nextRing = (s.nextRing + 1) % kRingListSlots;
        RingList& oldest = s.rings[slot];
        if (oldest.firstSlot >= 0) s.ringSlot[oldest.outer][oldest.inner] = -1;
        oldest.firstSlot = -1;
    }
    RingList& list = s.rings[slot];
    if (list.firstSlot != firstSlot || list.lastSlot != lastSlot) {
        list.firstSlot = firstSlot;
        list.lastSlot = lastSlot;
        list.outer = outer;
        list.inner = inner;
        ListRing(rows, discRowHalfWidths.halfWidth[outer - 3], discRowHalfWidths.halfWidth[inner - 3], list);
    }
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
    VisitRing(s.smoothingRows, discRowHalfWidths.halfWidth[outer - 3], discRowHalfWidths.halfWidth[inner - 3], x,
              row.width, visit);
}

// Gathers the ring of VisitRingAt into pixels and returns its size. From a
// list, four pixels at a time are put together in a register and stored as
// one block, so that reading the blocks back does not wait on four separate
// stores.
int GatherRingAt(const RowContext& row, int outer, int inner, int x, std::uint32_t* pixels) {
    FilterScratch& s = row.scratch;
    if (ColumnsInside(s.smoothingRows, x, row.width)) {
        if (const RingList* list = RingOffsets(row, outer, inner)) {
            const std::uint8_t* centre = row.sourceRow + static_cast<std::ptrdiff_t>(x) * 4;
            const std::ptrdiff_t* offsets = list->offsets;
            const int count = list->count;
            int k = 0;
#if PELK_KERNELS_USE_SSE2
            auto at = [&](int j) { return static_cast<int>(LoadAt(centre + offsets[j])); };
            for (; k + 4 <= count; k += 4) {
                const __m128i block = _mm_setr_epi32(at(k), at(k + 1), at(k + 2), at(k + 3));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k), block);
            }
#endif
            for (; k < count; ++k) pixels[k] = LoadAt(centre + offsets[k]);
            return count;
        }
    }
    int count = 0;
    VisitRing(s.smoothingRows, discRowHalfWidths.halfWidth[outer - 3], discRowHalfWidths.halfWidth[inner - 3], x,
              row.width, [&](std::uint32_t pixel) { pixels[count++] = pixel; });
    return count;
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
    if (diameter == row.plan.detectionDiameter) return s.detectionMeans[k];
    const int base = row.base;
    if (!FromBase(row.plan, base, diameter)) {
        std::uint64_t sums = 0;
        int count = 0;
        VisitInnerDisc(s.smoothingRows, discRowHalfWidths.halfWidth[diameter - 3], x, row.width,
                       [&](std::uint32_t pixel) {
                           sums += PackChannels(pixel);
                           ++count;
                       });
        return PackMeans(sums, ReciprocalOf(count));
    }
    const int count = CountInFrame(s.baseRows, x, row.width);
    if (diameter == base) return PackMeans(s.baseSums, k, ReciprocalOf(count));
    std::uint64_t ring = 0;
    int ringCount = 0;
    VisitRingAt(row, std::max(base, diameter), std::min(base, diameter), x, [&](std::uint32_t pixel) {
        ring += PackChannels(pixel);
        ++ringCount;
    });
    const int sign = diameter < base ? -1 : 1;
    int channelSums[3];
    channelSums[0] = static_cast<int>(s.baseSums.blue[k]);
    channelSums[1] = static_cast<int>(s.baseSums.green[k]);
    channelSums[2] = static_cast<int>(s.baseSums.red[k]);
    for (int channel = 0; channel < 3; ++channel) channelSums[channel] += sign * SumOfChannel(ring, channel);
    return PackMeans(channelSums[0], channelSums[1], channelSums[2],
                     ReciprocalOf(count + sign * ringCount));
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
    if (row.groupRow >= 0) {
        const SharedCore& core = s.sharedCore;
        const int k = x - row.chunkFirst;
        if (core.served[row.groupRow][k] != 0 && core.laneDiameter[row.groupRow][k] == diameter) {
            const std::uint32_t found = core.medians[row.groupRow][k];
            for (int channel = 0; channel < 3; ++channel) medians[channel] = ChannelOf(found, channel);
            return;
        }
    }
    const int base = row.base;
    int gathered = 0;
    if (row.plan.slidesHistograms && FromBase(row.plan, base, diameter)) {
        MoveHistogramWindow(s.baseHistograms, s.baseRows, x, row.width);
        const int count = CountInFrame(s.baseRows, x, row.width);
        if (diameter == base) {
            WindowRanks(s.baseHistograms, count / 2, medians);
            return;
        }
        const bool inside = diameter < base;
        gathered = GatherRingAt(row, std::max(base, diameter), std::min(base, diameter), x, s.pixels);
        const int rank = (inside ? count - gathered : count + gathered) / 2;
        WindowRanksWithRing(s.baseHistograms, s.pixels, gathered, inside, rank, medians, s.samples[0]);
        return;
    }
    VisitInnerDisc(s.smoothingRows, discRowHalfWidths.halfWidth[diameter - 3], x, row.width,
                   [&](std::uint32_t pixel) { s.pixels[gathered++] = pixel; });
    if (gathered == 9 || gathered == 5) {
        const std::uint32_t middle = gathered == 9 ? MiddleOfNinePixels(s.pixels) : MiddleOfFivePixels(s.pixels);
        for (int channel = 0; channel < 3; ++channel) medians[channel] = ChannelOf(middle, channel);
        return;
    }
    SplitChannels(s, gathered);
    for (int channel = 0; channel < 3; ++channel) {
        medians[channel] = SelectRank(s.samples[channel], gathered, gathered / 2, s.counts);
    }
}

// Frame columns first ... end - 1 of the current row whose discs of
// `diameter` the blocks of network medians serve; none where the networks
// do not serve the diameter in the current chunk.
struct ColumnRange {
    int first;
    int end;
};

// One range for every diameter, so that a block may serve several.
ColumnRange NetworkBlockColumns(const RowContext& row) {
    if (row.networkTop == 0) return {0, 0};
    const int reach = DiscReach(row.networkTop);
    return {reach, row.width - reach};
}

ColumnRange NetworkColumns(const RowContext& row, int diameter) {
    if (diameter < kNetworkLeastServed || diameter > row.networkTop || !row.networkServes[diameter]) return {0, 0};
    return NetworkBlockColumns(row);
}

// Of the chunk's `medians` pixels asking for the median of `diameter`, the
// ones the networks serve: all but those outside the network's columns.
int NetworkMedianCount(const RowContext& row, int diameter, int first, int pixels, int medians) {
    const ColumnRange served = NetworkColumns(row, diameter);
    if (served.first >= served.end || medians == 0) return 0;
    const TreatmentPlan& plan = row.scratch.plan;
    const auto kind = static_cast<std::uint8_t>(2 * diameter);
    int outside = 0;
    for (int k = 0; k < std::min(pixels, served.first - first); ++k) {
        outside += plan.kind[row.scratch.deviation[k]] == kind;
    }
    for (int k = std::max(0, served.end - first); k < pixels; ++k) {
        outside += plan.kind[row.scratch.deviation[k]] == kind;
    }
    return medians - outside;
}

// A median, packed, blended with the centre pixel as the settings ask.
std::uint32_t BlendMedian(const RowPlan& plan, std::uint32_t median, std::uint32_t centre) {
    if (plan.exactMedian) return median;
    int blended[3];
    for (int channel = 0; channel < 3; ++channel) {
        const int value = ChannelOf(centre, channel);
        blended[channel] = value + plan.blend[ChannelOf(median, channel) - value];
    }
    return PackPixel(blended[2], blended[1], blended[0]);
}

std::uint32_t MedianPixel(const RowContext& row, int diameter, int x, std::uint32_t centre) {
    int medians[3];
    FindMedians(row, diameter, x, medians);
    return BlendMedian(row.plan, PackPixel(medians[2], medians[1], medians[0]), centre);
}

// Columns first ... end - 1 of the current row, whose discs of 3 and 4 the
// blocks of small-disc medians serve; none where those discs reach an edge.
ColumnRange SmallMedianColumns(const RowContext& row) {
    if (!row.rowsAround || row.width - 1 - kSmallMedianPixels < 1) return {0, 0};
    return {1, row.width - 1};
}

// The means of a chunk pixel's channel sums, packed as a pixel, with
// divide(sum) the mean of one sum.
template <typename Divide>
inline std::uint32_t PackedMeans(const ChunkSums& sums, int k, Divide divide) {
    return divide(sums.blue[k]) | divide(sums.green[k]) << 8 | divide(sums.red[k]) << 16;
}

// The largest channel difference between the centre and the mean, with
// the packed mean in `mean`.
template <typename Divide>
inline int DeviationOf(const ChunkSums& sums, int k, std::uint32_t centre, Divide divide, std::uint32_t& mean) {
    const std::uint32_t blueMean = divide(sums.blue[k]);
    const std::uint32_t greenMean = divide(sums.green[k]);
    const std::uint32_t redMean = divide(sums.red[k]);
    mean = blueMean | greenMean << 8 | redMean << 16;
    // Means and samples are bytes, so their difference fits an int: its
    // magnitude takes fewer operations than a comparison and two subtractions.
    auto distance = [](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::uint32_t>(std::abs(static_cast<int>(a) - static_cast<int>(b)));
    };
    return static_cast<int>(std::max({distance(blueMean, centre & 0xffu), distance(greenMean, centre >> 8 & 0xffu),
                                      distance(redMean, centre >> 16 & 0xffu)}));
}

// Division by `count` samples: with 32-bit products up to kNarrowDivisionCount.
inline auto DivideWide(int count) {
    return [reciprocal = ReciprocalOf(count)](std::uint32_t sum) {
        return static_cast<std::uint32_t>(MeanOf(static_cast<int>(sum), reciprocal));
    };
}

inline auto DivideNarrow(int count) {
    return [multiplier = NarrowMultiplier(count)](std::uint32_t sum) { return NarrowQuotient(sum, multiplier); };
}

// Pixels insideFirst ... insideEnd - 1 of a chunk starting at column `first`
// have discs that reach no column edge.
struct InsideRange {
    int first;
    int end;
};

InsideRange InsidePixels(const DiscRows& disc, int first, int pixels, int width) {
    const int insideFirst = std::clamp(disc.reach - first, 0, pixels);
    return {insideFirst, std::clamp(width - disc.reach - first, insideFirst, pixels)};
}

// Calls work(k, divide) for chunk pixels k = 0 ... pixels - 1 (frame
// columns first + k), with divide(sum) the mean of a sum of the in-frame
// samples of `disc` centred there. Inside, one sample count and one divisor:
// a loop without branches.
template <typename Work>
void ForEachWithDivisor(const DiscRows& disc, int first, int pixels, int width, Work&& work) {
    const InsideRange inside = InsidePixels(disc, first, pixels, width);
    auto clipped = [&](int k) { work(k, DivideWide(CountClippedInFrame(disc, first + k, width))); };
    auto allInside = [&](auto divide) {
        for (int k = inside.first; k < inside.end; ++k) work(k, divide);
    };
    for (int k = 0; k < inside.first; ++k) clipped(k);
    if (disc.interiorCount <= kNarrowDivisionCount) {
        allInside(DivideNarrow(disc.interiorCount));
    } else {
        allInside(DivideWide(disc.interiorCount));
    }
    for (int k = inside.end; k < pixels; ++k) clipped(k);
}

// Deviation, detection sums and detection means of the pixels first ... first + pixels - 1.
// Flattened: with two callers the compiler would otherwise keep the
// per-pixel work behind calls, which doubles its time.
__attribute__((flatten)) void DetectChunk(FilterScratch& s, const std::uint8_t* sourceRow, int first, int pixels,
                                          int width) {
    ColumnSumDiscs(s.detectionRows, first, pixels, width, s.columnSums, s.detectionSums);
    const std::uint8_t* centres = sourceRow + static_cast<std::ptrdiff_t>(first) * 4;
    ForEachWithDivisor(s.detectionRows, first, pixels, width, [&](int k, auto divide) {
        s.deviation[k] = static_cast<std::uint8_t>(
            DeviationOf(s.detectionSums, k, LoadPixel(centres, k), divide, s.detectionMeans[k]));
    });
}

// Means of the base disc for every pixel of the chunk.
void BaseMeans(FilterScratch& s, int first, int pixels, int width) {
    ForEachWithDivisor(s.baseRows, first, pixels, width,
                       [&](int k, auto divide) { s.baseMeans[k] = PackedMeans(s.baseSums, k, divide); });
}

// Bit k set where routes[k] (k < count <= 64) is `first` or a later route.
// The 64 routes must be readable whatever count is (the chunk's route array is).
std::uint64_t PixelsRoutedFrom(const std::uint8_t* routes, int count, PixelRoute first) {
    static_assert(kFilterChunk % 64 == 0 && (kFilterChunk & (kFilterChunk - 1)) == 0,
                  "blocks of 64 routes lie in the chunk's array, a power of two of them");
    const auto firstRoute = static_cast<std::uint8_t>(first);
    std::uint64_t waiting = 0;
#if PELK_KERNELS_USE_AVX2
    // A route is at least mean where the larger of the two is the route.
    const __m256i least = _mm256_set1_epi8(static_cast<char>(firstRoute));
    for (int part = 0; part < 2; ++part) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(routes + 32 * part));
        const auto bits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(block, least), block)));
        waiting |= static_cast<std::uint64_t>(bits) << (32 * part);
    }
#elif PELK_KERNELS_USE_SSE2
    const __m128i least = _mm_set1_epi8(static_cast<char>(firstRoute));
    for (int part = 0; part < 4; ++part) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(routes + 16 * part));
        const auto bits =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, least), block)));
        waiting |= static_cast<std::uint64_t>(bits) << (16 * part);
    }
#else
    for (int k = 0; k < count; ++k) waiting |= static_cast<std::uint64_t>(routes[k] >= firstRoute) << k;
#endif
    return count < 64 ? waiting & ((std::uint64_t{1} << count) - 1) : waiting;
}

// A set of a chunk's pixels, bit k for pixel k.
constexpr int kChunkWords = kFilterChunk / 64;

struct ChunkMask {
    std::uint64_t word[kChunkWords];
};

inline bool IsEmpty(const ChunkMask& mask) {
    std::uint64_t any = 0;
    for (const std::uint64_t word : mask.word) any |= word;
    return any == 0;
}

// Moves pixels first ... first + count - 1 that `from` has to `to`, a word at a time.
inline void MovePixels(ChunkMask& from, ChunkMask& to, int first, int count) {
    const int end = std::min(first + count, kFilterChunk);
    for (int word = std::max(first, 0) >> 6; word < kChunkWords && 64 * word < end; ++word) {
        // Bits first - 64 word ... end - 64 word - 1 of this word.
        const int low = std::max(first - 64 * word, 0);
        const int high = std::min(end - 64 * word, 64);
        const std::uint64_t below = high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1;
        const std::uint64_t bits = below & ~((std::uint64_t{1} << low) - 1) & from.word[word];
        to.word[word] |= bits;
        from.word[word] &= ~bits;
    }
}

// Calls visit(k) for every pixel of the mask, left to right.
template <typename Visit>
void ForEachPixel(const ChunkMask& mask, Visit&& visit) {
    for (int word = 0; word < kChunkWords; ++word) {
        for (std::uint64_t bits = mask.word[word]; bits != 0; bits &= bits - 1) visit(64 * word + __builtin_ctzll(bits));
    }
}

// Bit k set where bytes[k] is `value`, for k = 0 ... 63.
inline std::uint64_t BytesEqualTo(const std::uint8_t* bytes, int value) {
#if PELK_KERNELS_USE_AVX2
    const __m256i values = _mm256_set1_epi8(static_cast<char>(value));
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), values)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)), values)));
    return std::uint64_t{low} | std::uint64_t{high} << 32;
#elif PELK_KERNELS_USE_SSE2
    const __m128i values = _mm_set1_epi8(static_cast<char>(value));
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
        const auto part16 = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part)), values)));
        bits |= std::uint64_t{part16} << (16 * part);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= std::uint64_t{bytes[k] == value} << k;
    return bits;
#endif
}

// The diameters of a chunk's pixels, looked up a word of 64 pixels at a
// time when first asked for, and kept for the chunk's other uses.
struct ChunkDiameters {
    unsigned madeWords;  // bit w: word w looked up
    alignas(32) std::uint8_t diameter[kFilterChunk];
};

// The diameters of pixels 64 word ... 64 word + 63 of the chunk (those past
// its end read, but of no use).
inline const std::uint8_t* DiametersOfWord(const FilterScratch& s, ChunkDiameters& diameters, int word) {
    std::uint8_t* ofWord = diameters.diameter + 64 * word;
    if ((diameters.madeWords >> word & 1) == 0) {
        for (int k = 0; k < 64; ++k) ofWord[k] = s.plan.diameter[s.deviation[64 * word + k]];
        diameters.madeWords |= 1u << word;
    }
    return ofWord;
}

// The chunk's pixels routed to `least` or a later route.
ChunkMask PixelsRoutedFrom(const FilterScratch& s, int pixels, PixelRoute least) {
    ChunkMask mask{};
    for (int block = 0; block < pixels; block += 64) {
        mask.word[block / 64] = PixelsRoutedFrom(s.routes + block, std::min(pixels - block, 64), least);
    }
    return mask;
}

// A chunk's mask with a word of zeros on each side: the bits of a block
// that starts before the chunk or ends after it read as those inside do.
struct PaddedMask {
    std::uint64_t word[kChunkWords + 2];  // word[1 + w] is the chunk's word w
};

inline PaddedMask Padded(const ChunkMask& mask) {
    PaddedMask padded{};
    std::copy(std::begin(mask.word), std::end(mask.word), padded.word + 1);
    return padded;
}

// Bits at ... at + 31 of the mask as bits 0 ... 31, for at from -64 to
// kFilterChunk + 7: one unaligned read of the bytes that hold them.
inline std::uint32_t BitsAt(const PaddedMask& mask, int at) {
    static_assert(sizeof mask.word >= (64 + kFilterChunk + 7) / 8 + 8, "the bytes read lie in the mask");
    const int place = 64 + at;  // in the padded words
    std::uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(mask.word) + (place >> 3), sizeof bits);
    return static_cast<std::uint32_t>(bits >> (place & 7));
}

// to[lane] = medians[lane] for lane = 0 ... kLanes - 1 where bit `lane` of
// `lanes` is set, the others left, with no branch on which they are.
template <int kLanes>
inline void BlendBlockMedians(std::uint32_t* to, const std::uint32_t* medians, std::uint32_t lanes) {
#if PELK_KERNELS_USE_AVX2
    if constexpr (kLanes == 8) {
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i take = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes)), laneBits), laneBits);
    const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
    const __m256i found = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(medians));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(kept, found, take));
    return;
    }
#endif
#if PELK_KERNELS_USE_SSE2 || PELK_KERNELS_USE_AVX2
    if constexpr (kLanes == 4) {
    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    const __m128i take = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(lanes)), laneBits), laneBits);
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
    const __m128i found = _mm_loadu_si128(reinterpret_cast<const __m128i*>(medians));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(_mm_and_si128(take, found), _mm_andnot_si128(take, kept)));
    return;
    }
#endif
    for (int lane = 0; lane < kLanes; ++lane) {
        const std::uint32_t take = 0u - ((lanes >> lane) & 1);
        to[lane] = (medians[lane] & take) | (to[lane] & ~take);
    }
}

// Lays blocks of kLanes pixels over the chunk's pixels in `pending`, left
// to right, each on the first pixel no block covers yet but at most at
// lastAt, and calls serve(at) for the block of pixels at ... at + kLanes -
// 1. Returns the pixels the blocks cover. The blocks follow from the mask
// alone, kept in a register: serving them changes no mask.
template <int kLanes, typename Serve>
PaddedMask CoverWithBlocks(const ChunkMask& pending, int lastAt, Serve&& serve) {
    static_assert(kLanes <= 8, "a block ends at most one word after it starts");
    constexpr std::uint64_t kBlock = (std::uint64_t{1} << kLanes) - 1;
    PaddedMask covered{};
    std::uint64_t carried = 0;  // the low bits of this word the last block covered
    for (int word = 0; word < kChunkWords; ++word) {
        std::uint64_t bits = pending.word[word] & ~carried;
        carried = 0;
        while (bits != 0) {
            const int at = std::min(64 * word + __builtin_ctzll(bits), lastAt);
            serve(at);
            // The block's bits in the padded words, which it may cross.
            const int place = 64 + at;
            const int shift = place & 63;
            covered.word[place >> 6] |= kBlock << shift;
            covered.word[(place >> 6) + 1] |= (kBlock >> 1) >> (63 - shift);
            const int end = at + kLanes - 64 * word;  // 1 ... 64 + kLanes - 1
            if (end >= 64) {
                carried = (std::uint64_t{1} << (end - 64)) - 1;
                break;
            }
            bits &= ~std::uint64_t{0} << end;
        }
    }
    return covered;
}

// The small-disc medians of diameter 3 or 4 of the pixels in `pending`, a
// block at a time; moves them to `found`.
void FindSmallBlockMedians(const RowContext& row, int first, int diameter, ChunkMask& pending, ChunkMask& found) {
    FilterScratch& s = row.scratch;
    const ColumnRange columns = SmallMedianColumns(row);
    if (columns.first >= columns.end) return;
    ChunkMask served{};
    MovePixels(pending, served, columns.first - first, columns.end - columns.first);
    const PaddedMask lanes = Padded(served);
    CoverWithBlocks<kSmallMedianPixels>(served, columns.end - kSmallMedianPixels - first, [&](int at) {
        std::uint32_t medians[kSmallMedianBlock];
        SmallDiscMedians(row.sourceRow + static_cast<std::ptrdiff_t>(first + at) * 4, row.pitch, diameter == 4,
                         medians);
        BlendBlockMedians<kSmallMedianPixels>(s.blockMedians + at + kSmallMedianBlock, medians,
                                              BitsAt(lanes, at) & ((1u << kSmallMedianPixels) - 1));
    });
    for (int word = 0; word < kChunkWords; ++word) found.word[word] |= served.word[word];
}

// The network medians of the pixels in byDiameter[d] for every diameter d
// the networks serve on the current row, a block at a time, largest first:
// each block placed on the first pixel of d not yet served, its network the
// chain up to d, serving every pixel of the chain's diameters it covers.
// A block writes the medians of all its pixels of those diameters, found
// before or not: either way they are the same. Moves the pixels served from
// byDiameter to `found`.
void FindNetworkBlockMedians(const RowContext& row, int first, ChunkMask* byDiameter, ChunkMask& found) {
    FilterScratch& s = row.scratch;
    const ColumnRange columns = NetworkBlockColumns(row);
    const int lastAt = columns.end - kNetworkMedianPixels - first;  // the last pixel a block may start at
    PaddedMask asked[kNetworkMostServed + 1];
    for (int diameter = kNetworkLeastServed; diameter <= row.networkTop; ++diameter) {
        asked[diameter] = Padded(byDiameter[diameter]);
    }
    constexpr std::uint32_t kLanes = (1u << kNetworkMedianPixels) - 1;
    for (int top = row.networkTop; top >= kNetworkLeastServed; --top) {
        if (IsEmpty(byDiameter[top])) continue;
        const int least = NetworkChainLeast(top);
        const PaddedMask covered = CoverWithBlocks<kNetworkMedianPixels>(byDiameter[top], lastAt, [&](int at) {
            std::uint32_t medians[kNetworkChainLength][kNetworkMedianPixels];
            NetworkChainMedians(top, row.sourceRow + static_cast<std::ptrdiff_t>(first + at) * 4, row.pitch, medians);
            for (int diameter = least; diameter <= top; ++diameter) {
                BlendBlockMedians<kNetworkMedianPixels>(s.blockMedians + at + kSmallMedianBlock,
                                                        medians[diameter - least],
                                                        BitsAt(asked[diameter], at) & kLanes);
            }
        });
        for (int diameter = least; diameter <= top; ++diameter) {
            for (int word = 0; word < kChunkWords; ++word) {
                const std::uint64_t served = byDiameter[diameter].word[word] & covered.word[word + 1];
                found.word[word] |= served;
                byDiameter[diameter].word[word] &= ~served;
            }
        }
    }
}

// From this many of a chunk's medians on, they are sorted by diameter with
// vector compares, 64 pixels at a time; below, and where the settings ask
// only for the small discs (two compares cost more than they save), one by
// one. Measured on grainy photographs.
constexpr int kPixelsSortedByCompares = 128;

// Finds the medians of the chunk's pixels in `wanted` whose discs the blocks
// of small-disc or network medians serve, into s.blockMedians (at
// k + kSmallMedianBlock for pixel k); returns those pixels. The others are
// left in `wanted`. Blocks serve the pixels of their diameters they cover
// with no branch on the pixels' diameters, which change with the noise.
ChunkMask FindChunkMedians(const RowContext& row, int first, ChunkMask& wanted, ChunkDiameters& diameters) {
    FilterScratch& s = row.scratch;
    ChunkMask byDiameter[kNetworkMostServed + 1] = {};
    int wantedCount = 0;
    for (const std::uint64_t word : wanted.word) wantedCount += __builtin_popcountll(word);
    const int largest = std::min(row.plan.smoothingDiameter, kNetworkMostServed);
    if (wantedCount < kPixelsSortedByCompares || largest < kNetworkLeastServed) {
        ForEachPixel(wanted, [&](int k) {
            const int diameter = s.plan.diameter[s.deviation[k]];
            byDiameter[diameter <= kNetworkMostServed ? diameter : 0].word[k >> 6] |= std::uint64_t{1} << (k & 63);
        });
    } else {
        // 64 pixels at a time by vector compares: setting their bits one by
        // one would wait on the last store to the same word.
        for (int word = 0; word < kChunkWords; ++word) {
            if (wanted.word[word] == 0) continue;
            const std::uint8_t* ofWord = DiametersOfWord(s, diameters, word);
            for (int diameter = kMinDiameter; diameter <= largest; ++diameter) {
                byDiameter[diameter].word[word] = BytesEqualTo(ofWord, diameter) & wanted.word[word];
            }
        }
    }
    ChunkMask found{};
    for (int diameter = 3; diameter <= 4; ++diameter) FindSmallBlockMedians(row, first, diameter, byDiameter[diameter], found);
    // Rows the networks serve nothing on (the small discs' settings, such as
    // the defaults) skip their masks: a fifth of this function's time there.
    if (row.networkTop < kNetworkLeastServed) {
        for (int word = 0; word < kChunkWords; ++word) wanted.word[word] &= ~found.word[word];
        return found;
    }
    // Only the pixels whose discs the blocks serve.
    ChunkMask networks[kNetworkMostServed + 1] = {};
    const ColumnRange served = NetworkBlockColumns(row);
    for (int diameter = kNetworkLeastServed; diameter <= row.networkTop; ++diameter) {
        if (!row.networkServes[diameter] || IsEmpty(byDiameter[diameter])) continue;
        MovePixels(byDiameter[diameter], networks[diameter], served.first - first, served.end - served.first);
    }
    FindNetworkBlockMedians(row, first, networks, found);
    for (int word = 0; word < kChunkWords; ++word) wanted.word[word] &= ~found.word[word];
    return found;
}

// The median blend of one pixel, centre + blend[median - centre] per
// channel, on the bytes in place: no packing of the channels into words.
inline void BlendPixel(const std::int16_t* blend, const std::uint8_t* median, const std::uint8_t* centre,
                       std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(centre[0] + blend[median[0] - centre[0]]);
    out[1] = static_cast<std::uint8_t>(centre[1] + blend[median[1] - centre[1]]);
    out[2] = static_cast<std::uint8_t>(centre[2] + blend[median[2] - centre[2]]);
    out[3] = 0;
}

#if PELK_KERNELS_USE_AVX2
// The blend of eight pixels' medians with their centres, every channel in a
// byte lane, as the row's blend steps: |d| amount / 255 by a multiply, less
// the shortfall bit of |d| looked up in 32 bytes, toward the median. The
// unused byte comes out 0.
inline __m256i BlendEight(const RowPlan& plan, __m256i medians, __m256i centres) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i high = _mm256_max_epu8(medians, centres);
    const __m256i distance = _mm256_sub_epi8(high, _mm256_min_epu8(medians, centres));
    const __m256i down = _mm256_cmpeq_epi8(high, centres);  // median <= centre
    // |d| amount / 255 = (|d| amount * 0x8081) >> 23 for products below 2^16.
    const __m256i amount = _mm256_set1_epi16(static_cast<short>(plan.medianAmount));
    const __m256i magic = _mm256_set1_epi16(static_cast<short>(0x8081));
    auto quotient = [&](__m256i words) {
        return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(words, amount), magic), 7);
    };
    const __m256i exact = _mm256_packus_epi16(quotient(_mm256_unpacklo_epi8(distance, zero)),
                                              quotient(_mm256_unpackhi_epi8(distance, zero)));
    // Byte |d| / 8 of the shortfall bits from its 16-byte half, chosen by bit 7 of |d|.
    const __m128i lowHalf = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.blendShortfall));
    const __m128i highHalf = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.blendShortfall + 16));
    const __m256i byteOf = _mm256_and_si256(_mm256_srli_epi16(distance, 3), _mm256_set1_epi8(0x0f));
    const __m256i bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(lowHalf), byteOf),
                                            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(highHalf), byteOf),
                                            distance);
    const __m256i bit = _mm256_shuffle_epi8(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64,
                                                             -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                                             32, 64, -128),
                                            _mm256_and_si256(distance, _mm256_set1_epi8(7)));
    const __m256i shortfall = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bit), bit);  // -1 where short
    const __m256i step = _mm256_add_epi8(exact, shortfall);
    const __m256i blended = _mm256_blendv_epi8(_mm256_add_epi8(centres, step), _mm256_sub_epi8(centres, step), down);
    return _mm256_and_si256(blended, _mm256_set1_epi32(0xffffff));
}

using BlendVector = __m256i;

inline BlendVector BlendPixels(const RowPlan& plan, BlendVector medians, BlendVector centres) {
    return BlendEight(plan, medians, centres);
}

// Whether the row's blend fits the vector code's form.
inline bool VectorBlends(const RowPlan& plan) { return plan.blendSteps; }

// Below one found pixel in this many, the blend goes pixel by pixel: a
// register at a time would mostly blend pixels that are not found. Measured
// on grainy photographs at the defaults, where few pixels take a median.
constexpr int kSparseBlend = 4;

inline BlendVector TakeLanes(BlendVector kept, BlendVector taken, std::uint32_t lanes) {
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i take =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes)), laneBits), laneBits);
    return _mm256_blendv_epi8(kept, taken, take);
}
#elif PELK_KERNELS_USE_SSE2
// |d| amount / 255 of 16-bit distances |d|, by a multiply ((p * 0x8081) >>
// 23 is p / 255 for products p below 2^16), less 1 in `fallsShort` where
// the product is a nonzero multiple of 255.
inline __m128i BlendStepWords(__m128i distances, __m128i amount, __m128i fallsShort) {
    const __m128i products = _mm_mullo_epi16(distances, amount);
    const __m128i quotients = _mm_srli_epi16(_mm_mulhi_epu16(products, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    const __m128i multiples = _mm_andnot_si128(_mm_cmpeq_epi16(products, _mm_setzero_si128()),
                                               _mm_cmpeq_epi16(_mm_mullo_epi16(quotients, _mm_set1_epi16(255)), products));
    return _mm_add_epi16(quotients, _mm_and_si128(multiples, fallsShort));
}

// The blend of four pixels' medians with their centres, every channel in a
// byte lane, for rows whose shortfall lies at the multiples. The unused
// byte comes out 0.
inline __m128i BlendPixels(const RowPlan& plan, __m128i medians, __m128i centres) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_max_epu8(medians, centres);
    const __m128i distance = _mm_sub_epi8(high, _mm_min_epu8(medians, centres));
    const __m128i down = _mm_cmpeq_epi8(high, centres);  // median <= centre: -1
    const __m128i amount = _mm_set1_epi16(static_cast<short>(plan.medianAmount));
    const __m128i fallsShort = _mm_set1_epi16(static_cast<short>((plan.blendShortfall[31] >> 7) != 0 ? -1 : 0));
    const __m128i steps = _mm_packus_epi16(BlendStepWords(_mm_unpacklo_epi8(distance, zero), amount, fallsShort),
                                           BlendStepWords(_mm_unpackhi_epi8(distance, zero), amount, fallsShort));
    const __m128i moves = _mm_sub_epi8(_mm_xor_si128(steps, down), down);  // -step where down
    return _mm_and_si128(_mm_add_epi8(centres, moves), _mm_set1_epi32(0xffffff));
}

using BlendVector = __m128i;

inline bool VectorBlends(const RowPlan& plan) { return plan.shortfallAtMultiples; }

// As for AVX2, measured the same way: four pixels a register.
constexpr int kSparseBlend = 2;

inline BlendVector TakeLanes(BlendVector kept, BlendVector taken, std::uint32_t lanes) {
    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    const __m128i take = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(lanes)), laneBits), laneBits);
    return _mm_or_si128(_mm_and_si128(take, taken), _mm_andnot_si128(take, kept));
}
#endif

#if PELK_KERNELS_USE_SSE2
// The pixels a register holds.
constexpr int kBlendLanes = static_cast<int>(sizeof(BlendVector)) / 4;

// Pixels k ... k + kBlendLanes - 1 of the chunk, all inside it: the lanes
// set in `lanes` get their blended medians, the others keep what the
// output holds.
inline void WriteBlendedLanes(const RowPlan& plan, const std::uint32_t* medians, const std::uint8_t* centres,
                              std::uint8_t* out, std::uint32_t lanes) {
    BlendVector median;
    BlendVector centre;
    std::memcpy(&median, medians, sizeof median);
    std::memcpy(&centre, centres, sizeof centre);
    BlendVector blended = BlendPixels(plan, median, centre);
    if (lanes != (1u << kBlendLanes) - 1) {
        BlendVector kept;
        std::memcpy(&kept, out, sizeof kept);
        blended = TakeLanes(kept, blended, lanes);
    }
    std::memcpy(out, &blended, sizeof blended);
}
#endif

// Writes the block medians of the pixels in `found` (of a chunk of
// `pixels`), blended with their centres.
void WriteBlockMedians(const RowPlan& plan, const std::uint32_t* medians, const ChunkMask& found, int pixels,
                       const std::uint8_t* centres, std::uint8_t* chunkOutput) {
    if (plan.exactMedian) {
        ForEachPixel(found, [&](int k) { std::memcpy(chunkOutput + 4 * k, medians + k, sizeof medians[k]); });
        return;
    }
    auto blendOne = [&](int k) {
        std::uint8_t median[4];
        std::memcpy(median, medians + k, sizeof median);
        BlendPixel(plan.blend, median, centres + 4 * k, chunkOutput + 4 * k);
    };
#if PELK_KERNELS_USE_SSE2
    int foundCount = 0;
    for (const std::uint64_t word : found.word) foundCount += __builtin_popcountll(word);
    if (VectorBlends(plan) && foundCount >= pixels / kSparseBlend) {
        // A register of pixels at a time wherever one of them is found; a
        // group that crosses the chunk's end one by one, since its pixels
        // past the end may lie past the row.
        for (int word = 0; word < kChunkWords; ++word) {
            const std::uint64_t bits = found.word[word];
            for (int group = 0; group < 64; group += kBlendLanes) {
                const auto lanes = static_cast<std::uint32_t>(bits >> group & ((1u << kBlendLanes) - 1));
                if (lanes == 0) continue;
                const int k = 64 * word + group;
                if (k + kBlendLanes <= pixels) {
                    WriteBlendedLanes(plan, medians + k, centres + 4 * k, chunkOutput + 4 * k, lanes);
                } else {
                    for (std::uint32_t rest = lanes; rest != 0; rest &= rest - 1) blendOne(k + __builtin_ctz(rest));
                }
            }
        }
        return;
    }
#endif
    (void)pixels;
    ForEachPixel(found, blendOne);
}

// Writes the means of the pixels in `means` whose diameter enough of them
// share that the whole chunk's means of it, from column sums, cost less
// than theirs made one by one; takes those pixels out of `means`.
void WriteChunkMeans(RowContext& row, const FrameView& source, int first, int pixels, ChunkMask& means,
                     ChunkDiameters& diameters, std::uint8_t* chunkOutput) {
    FilterScratch& s = row.scratch;
    for (int diameter = kMinDiameter; diameter <= row.plan.smoothingDiameter; ++diameter) {
        if (row.ownMeans[diameter] < kChunkMeansFrom) continue;
        PrepareDiscRows(source, row.y, diameter, s.meanRows);
        ColumnSumDiscs(s.meanRows, first, pixels, row.width, s.columnSums, s.meanSums);
        ForEachWithDivisor(s.meanRows, first, pixels, row.width,
                           [&](int k, auto divide) { s.chunkMeans[k] = PackedMeans(s.meanSums, k, divide); });
        ChunkMask taken{};
        for (int word = 0; word < kChunkWords; ++word) {
            if (means.word[word] == 0) continue;
            taken.word[word] = BytesEqualTo(DiametersOfWord(s, diameters, word), diameter) & means.word[word];
            means.word[word] &= ~taken.word[word];
        }
        ForEachPixel(taken, [&](int k) { std::memcpy(chunkOutput + 4 * k, s.chunkMeans + k, 4); });
    }
}

// Writes the chunk's pixels that take a mean not made for the whole chunk
// or a median.
void WorkOnWaitingPixels(RowContext& row, const FrameView& source, int first, int pixels,
                         const std::uint8_t* centres, std::uint8_t* chunkOutput) {
    FilterScratch& s = row.scratch;
    auto write = [&](int k, std::uint32_t result) {
        std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 4, &result, sizeof result);
    };
    ChunkMask medians = PixelsRoutedFrom(s, pixels, PixelRoute::median);
    ChunkMask means = PixelsRoutedFrom(s, pixels, PixelRoute::mean);
    for (int word = 0; word < kChunkWords; ++word) means.word[word] &= ~medians.word[word];
    ChunkDiameters diameters;
    diameters.madeWords = 0;
    WriteChunkMeans(row, source, first, pixels, means, diameters, chunkOutput);
    ForEachPixel(means, [&](int k) { write(k, MeanPixel(row, k, s.plan.diameter[s.deviation[k]], first + k)); });
    const ChunkMask found = FindChunkMedians(row, first, medians, diameters);

    WriteBlockMedians(row.plan, s.blockMedians + kSmallMedianBlock, found, pixels, centres, chunkOutput);
    // The rest left to right, as the sliding histograms need.
    ForEachPixel(medians, [&](int k) {
        write(k, MedianPixel(row, s.plan.diameter[s.deviation[k]], first + k, LoadPixel(centres, k)));
    });
}

RowContext StartRow(const FrameView& source, const RowPlan& plan, int y, FilterScratch& s) {
    PrepareDiscRows(source, y, plan.detectionDiameter, s.detectionRows);
    PrepareDiscRows(source, y, plan.smoothingDiameter, s.smoothingRows);
    return RowContext{plan, s, source.width, source.height, y, PixelBytes(source, 0, y), source.pitch,
                      y >= 1 && y + 1 < source.height, 0, -1, 0,
                      NetworkTopOfRow(source.width, source.height, y, plan.smoothingDiameter), {}, {}};
}

// The sums a chunk needs of the base disc, beside its histograms.
struct BaseSumsNeeded {
    bool sums;   // for means made from the base with a ring
    bool means;  // for the means of the base's own diameter
};

// The routes of the deviations in chunks with the base `base`, to s.routeRuns.
void RouteChunksWithBase(const RowPlan& plan, int base, FilterScratch& s) {
    PixelRoute route[kPixelKinds];
    RouteKinds(plan.detectionDiameter, plan.smoothingDiameter, base, route);
    MakeRouteRuns(s.plan, route, s.routeRuns);
    s.routedBase = base;
}

// Plans the chunk of `pixels` pixels from column `first`, its detection
// made: which pixels the networks serve, the base (moved there), and the
// routes of the deviations (s.routeRuns, kept while the base stays). A
// chunk of kept pixels only takes the routes as they are: every route
// keeps them.
BaseSumsNeeded PlanChunkRoutes(RowContext& row, const FrameView& source, int first, int pixels) {
    FilterScratch& s = row.scratch;
    const RowPlan& plan = row.plan;
    int kindCounts[kPixelKinds];
    CountKinds(s, pixels, kindCounts);
    std::fill(std::begin(row.ownMeans), std::end(row.ownMeans), 0);
    BaseSumsNeeded needed{false, false};
    if (kindCounts[0] == pixels) return needed;
    int diameterCounts[kMaxDiameter + 1] = {};
    for (int diameter = kMinDiameter; diameter <= plan.smoothingDiameter; ++diameter) {
        diameterCounts[diameter] = kindCounts[2 * diameter] + kindCounts[2 * diameter + 1];
    }
    if (row.groupRow >= 0) {
        // The base serves the pixels the shared histogram did not.
        const SharedCore& core = s.sharedCore;
        const std::uint8_t* diameters = core.laneDiameter[row.groupRow];
        const std::uint8_t* served = core.served[row.groupRow];
        for (int k = 0; k < pixels; ++k) diameterCounts[diameters[k]] -= served[k];
    }
    // The networks find every median of the chunk where none is larger
    // than they serve; the base's histograms are then not needed for them.
    // Else the histograms slide anyway, and the networks only find the
    // medians of the discs that would be gathered whole.
    int largestMedian = 0;
    for (int diameter = kMinDiameter; diameter <= plan.smoothingDiameter; ++diameter) {
        if (kindCounts[2 * diameter] > 0) largestMedian = diameter;
    }
    const bool networksOnly = largestMedian <= kNetworkMostServed;
    for (int diameter = kNetworkLeastServed; diameter <= kNetworkMostServed; ++diameter) {
        row.networkServes[diameter] = networksOnly;
        if (networksOnly) {
            diameterCounts[diameter] -= NetworkMedianCount(row, diameter, first, pixels, kindCounts[2 * diameter]);
        }
    }
    const int base = ChooseBase(row, diameterCounts, pixels);
    for (int diameter = kNetworkLeastServed; !networksOnly && diameter <= kNetworkMostServed; ++diameter) {
        row.networkServes[diameter] = !FromBase(plan, base, diameter);
    }
    if (base != row.base) {
        row.base = base;
        PrepareDiscRows(source, row.y, base, s.baseRows);
        s.baseHistograms.centre = -1;
    }
    if (base != s.routedBase) RouteChunksWithBase(plan, base, s);
    for (int diameter = kMinDiameter; diameter <= plan.smoothingDiameter; ++diameter) {
        if (kindCounts[2 * diameter + 1] == 0 || diameter == plan.detectionDiameter) continue;
        if (diameter == base) {
            needed.means = true;
            continue;
        }
        row.ownMeans[diameter] = kindCounts[2 * diameter + 1];
        needed.sums = needed.sums ||
                      (FromBase(plan, base, diameter) && row.ownMeans[diameter] < kChunkMeansFrom);
    }
    return needed;
}

// Writes the chunk's kept pixels and those whose means are made for the
// whole chunk, without a branch per pixel, and for now the others as kept.
// Returns whether any pixel needs more work.
bool WriteSimplePixels(const FilterScratch& s, int pixels, const std::uint8_t* centres, std::uint8_t* chunkOutput) {
    int moreWork = 0;
    for (int k = 0; k < pixels; ++k) {
        const auto pixelRoute = static_cast<PixelRoute>(s.routes[k]);
        const std::uint32_t centre = LoadPixel(centres, k) & 0xffffffu;
        std::uint32_t result = pixelRoute == PixelRoute::baseMean ? s.baseMeans[k] : centre;
        result = pixelRoute == PixelRoute::detectionMean ? s.detectionMeans[k] : result;
        moreWork |= pixelRoute >= PixelRoute::mean;
        std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 4, &result, sizeof result);
    }
    return moreWork != 0;
}

// Smooths the chunk of `pixels` pixels from column `first` of the row, its
// detection made, into the output row: its routes planned, the simple
// pixels written, then the waiting ones.
void SmoothChunk(RowContext& row, const FrameView& source, std::uint8_t* outputRow, int first, int pixels) {
    FilterScratch& s = row.scratch;
    row.chunkFirst = first;
    std::uint8_t* chunkOutput = outputRow + static_cast<std::ptrdiff_t>(first) * 4;
    if (row.plan.debug) {
        std::uint32_t* results = s.pixels;
        for (int k = 0; k < pixels; ++k) results[k] = s.plan.debugColour[s.deviation[k]];
        std::memcpy(chunkOutput, results, static_cast<std::size_t>(pixels) * 4);
        return;
    }
    const BaseSumsNeeded needed = PlanChunkRoutes(row, source, first, pixels);
    if (needed.sums || needed.means) ColumnSumDiscs(s.baseRows, first, pixels, row.width, s.columnSums, s.baseSums);
    if (needed.means) BaseMeans(s, first, pixels, row.width);
    const std::uint8_t* centres = row.sourceRow + static_cast<std::ptrdiff_t>(first) * 4;
    RoutePixels(s.deviation, pixels, s.routeRuns, s.routes);
    if (WriteSimplePixels(s, pixels, centres, chunkOutput)) {
        WorkOnWaitingPixels(row, source, first, pixels, centres, chunkOutput);
    }
}

void FilterRow(const FrameView& source, const FrameView& output, const RowPlan& plan, int y,
               FilterScratch& s) {
    RowContext row = StartRow(source, plan, y, s);
    std::uint8_t* outputRow = reinterpret_cast<std::uint8_t*>(output.pixels) + y * output.pitch;
    for (int first = 0; first < row.width; first += kFilterChunk) {
        const int pixels = std::min(kFilterChunk, row.width - first);
        ForgetRowBands(s.columnSums);
        DetectChunk(s, row.sourceRow, first, pixels, row.width);
        SmoothChunk(row, source, outputRow, first, pixels);
    }
}

// Rows y0 ... y0 + kCoreRows - 1, chunk by chunk: the detection of the
// chunk on every row of the group, then the medians the group's shared
// histogram can give, then each row's smoothing, which takes those and
// finds the others as FilterRow does.
void FilterGroup(const FrameView& source, const FrameView& output, const RowPlan& plan, int y0,
                 FilterScratch& s) {
    SharedCore& core = s.sharedCore;
    const int width = source.width;
    for (int first = 0; first < width; first += kFilterChunk) {
        const int pixels = std::min(kFilterChunk, width - first);
        for (int j = 0; j < kCoreRows; ++j) {
            const RowContext row = StartRow(source, plan, y0 + j, s);
            ForgetRowBands(s.columnSums);
            DetectChunk(s, row.sourceRow, first, pixels, width);
            std::memcpy(core.deviation[j], s.deviation, static_cast<std::size_t>(pixels));
            std::memcpy(core.detectionMeans[j], s.detectionMeans, static_cast<std::size_t>(pixels) * 4);
            for (int k = 0; k < pixels; ++k) {
                const int deviation = s.deviation[k];
                const int diameter = s.plan.diameter[deviation];
                const bool wanted = s.plan.treatment[deviation] == PixelTreatment::median &&
                                    diameter >= core.lowDiameter && diameter <= core.highDiameter;
                core.laneDiameter[j][k] = static_cast<std::uint8_t>(wanted ? diameter : 0);
            }
        }
        SharedCoreMedians(source, y0, first, pixels, core);
        for (int j = 0; j < kCoreRows; ++j) {
            RowContext row = StartRow(source, plan, y0 + j, s);
            row.groupRow = j;
            std::memcpy(s.deviation, core.deviation[j], static_cast<std::size_t>(pixels));
            std::memcpy(s.detectionMeans, core.detectionMeans[j], static_cast<std::size_t>(pixels) * 4);
            // The row bands held are another row's.
            ForgetRowBands(s.columnSums);
            std::uint8_t* outputRow = reinterpret_cast<std::uint8_t*>(output.pixels) + (y0 + j) * output.pitch;
            SmoothChunk(row, source, outputRow, first, pixels);
        }
    }
}

}  // namespace

void FilterRows(const FrameView& source, const FrameView& output, const FilterConfig& clamped,
                const WorkTables& tables, int firstRow, int endRow, FilterScratch& scratch) {
    MakeTreatmentPlan(clamped, tables, kEightBitDeviations, scratch.plan);
    const RowPlan plan = MakeRowPlan(clamped, tables);
    RouteChunksWithBase(plan, 0, scratch);
    StartHistogramWindow(scratch.baseHistograms);
    // Lists hold the source's pitch: none from another call is kept.
    for (RingList& list : scratch.rings) list.firstSlot = -1;
    std::memset(scratch.ringSlot, -1, sizeof scratch.ringSlot);
    scratch.nextRing = 0;
    std::memset(scratch.counts, 0, sizeof scratch.counts);
    StartColumnSums(scratch.columnSums);
    SharedCore& core = scratch.sharedCore;
    PlanSharedCore(clamped.smoothingDiameter, source.pitch, core);
    core.usable = core.usable && plan.slidesHistograms && !plan.debug;
    for (int y = firstRow; y < endRow;) {
        if (y + kCoreRows <= endRow && GroupRowsInside(core, y, source.height)) {
            FilterGroup(source, output, plan, y, scratch);
            y += kCoreRows;
        } else {
            FilterRow(source, output, plan, y, scratch);
            ++y;
        }
    }
}

}  // namespace PELK_KERNEL_NAMESPACE
