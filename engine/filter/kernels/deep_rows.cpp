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
// - Everything that depends only on a pixel's deviation is looked up in the
//   treatment plan made once per call (treatment_plan.h), the one the 8-bit
//   rows use, and each pixel's route through the chunk follows from it as
//   there (chunk_routes.h); the base whose means are made for a whole chunk
//   is the diameter of the smallest deviations' means.
// - Medians of 5 and 9 samples come from exchange networks, larger ones
//   from selection on the gathered samples.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/filter/kernels/deep_rows.h"
#include "engine/filter/kernels/network_median.h"
#include "engine/filter/deep_levels.h"
#include "engine/filter/kernels/kernel_namespace.h"

#if PELK_KERNELS_USE_AVX2
#include <immintrin.h>
#elif PELK_KERNELS_USE_SSE2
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

struct DeepRowPlan : RowSettings {
    int largestDiameter;  // of the two
    int reach;            // the larger disc's reach: the bands needed
    double blendFactor;
    int maxSample;
    int bitDepth;
    // The means of deviations 0 ... baseEnd - 1 all take baseDiameter, the
    // base of the chunks that make sums for it; 0 when deviation 0 asks for
    // no mean or for the detection disc's.
    int baseDiameter;
    std::uint32_t baseEnd;
    bool bandZero;  // some disc of a sum takes columns from band 0
};

// The deep path's own tables, from the treatment plan.
void FillDeepPlan(const TreatmentPlan& treatments, int maxSample, DeepPlan& plan) {
    for (int deviation = 0; deviation < kDeepDeviations; ++deviation) {
        const std::uint32_t levels = treatments.debugColour[deviation];
        auto sample = [&](int channel) {
            return DeepLevelSample(static_cast<int>(levels >> 8 * channel & 0xffu), maxSample);
        };
        plan.debugColour[deviation] = PackDeepPixel(sample(2), sample(1), sample(0));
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

DeepRowPlan MakeDeepRowPlan(const FilterConfig& config, int maxSample, const TreatmentPlan& treatments,
                            const DeepPlan& deepPlan) {
    DeepRowPlan plan{};
    static_cast<RowSettings&>(plan) = MakeRowSettings(config);
    plan.largestDiameter = std::max(config.detectionDiameter, config.smoothingDiameter);
    plan.reach = DiscReach(plan.largestDiameter);
    plan.blendFactor = DeepBlendFactor(config.medianAmount);
    plan.maxSample = maxSample;
    plan.bitDepth = CeilLog2(static_cast<std::uint32_t>(maxSample) + 1);
    plan.baseDiameter = 0;
    plan.baseEnd = 0;
    // Sums are made for the detection disc and the means' discs; medians
    // gather their samples from the source.
    auto takesBandZero = [&](int diameter) { return deepPlan.bandOfColumn[diameter][DiscReach(diameter)] == 0; };
    plan.bandZero = takesBandZero(config.detectionDiameter);
    for (int deviation = 0; deviation < kDeepDeviations; ++deviation) {
        if (treatments.treatment[deviation] == PixelTreatment::mean && takesBandZero(treatments.diameter[deviation])) {
            plan.bandZero = true;
        }
    }
    if (treatments.treatment[0] == PixelTreatment::mean && treatments.diameter[0] != config.detectionDiameter) {
        plan.baseDiameter = treatments.diameter[0];
        while (plan.baseEnd < kDeepDeviations && treatments.treatment[plan.baseEnd] == PixelTreatment::mean &&
               treatments.diameter[plan.baseEnd] == plan.baseDiameter) {
            ++plan.baseEnd;
        }
    }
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
    for (int diameter = kMinDiameter; diameter <= row.plan.largestDiameter; ++diameter) {
        const int reach = DiscReach(diameter);
        int count = s.bandRows[s.deepPlan.bandOfColumn[diameter][0]];
        for (int column = 1; column <= reach; ++column) {
            count += 2 * s.bandRows[s.deepPlan.bandOfColumn[diameter][column]];
        }
        s.interiorCount[diameter] = count;
    }
}

// Frame row rowY split by channel over the span of the strip of `pixels`
// columns from `first`, from its ring slot, split there first when the
// slot holds another row.
const std::uint16_t (&RingRow(const DeepRow& row, int rowY, int first, int pixels))[3][kDeepStripSpan] {
    DeepScratch& s = row.scratch;
    // As few slots as the bands take, so that the ring stays in the cache.
    const int slot = rowY % (2 * row.plan.reach + 1);
    std::uint16_t (&samples)[3][kDeepStripSpan] = s.ring[slot];
    if (s.ringRow[slot] == rowY) return samples;
    s.ringRow[slot] = rowY;
    const int reach = row.plan.reach;
    const int spanFirst = kMaxReach - reach;
    const int spanEnd = kMaxReach + pixels + reach;
    const int inFirst = std::max(spanFirst, kMaxReach - first);
    const int inEnd = std::min(spanEnd, kMaxReach + row.source.width - first);
    for (int channel = 0; channel < 3; ++channel) {
        std::fill(samples[channel] + spanFirst, samples[channel] + inFirst, std::uint16_t{0});
        std::fill(samples[channel] + inEnd, samples[channel] + spanEnd, std::uint16_t{0});
    }
    const std::uint8_t* sourceRow = RowBytes(row.source, rowY);
    const int column0 = first - kMaxReach;
    int j = inFirst;
#if PELK_KERNELS_USE_SSE2
    // Eight pixels at a time: two rounds of interleaving the 16-bit samples
    // of four registers sort them by channel.
    for (; j + 8 <= inEnd; j += 8) {
        const std::uint8_t* pixels = sourceRow + static_cast<std::ptrdiff_t>(column0 + j) * 8;
        __m128i sorted[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32 * half));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32 * half + 16));
            const __m128i low = _mm_unpacklo_epi16(a, b);   // b0 b2 g0 g2 r0 r2 u0 u2
            const __m128i high = _mm_unpackhi_epi16(a, b);  // b1 b3 g1 g3 r1 r3 u1 u3
            sorted[half] = _mm_unpacklo_epi16(low, high);   // b0 b1 b2 b3 g0 g1 g2 g3
            const __m128i redUnused = _mm_unpackhi_epi16(low, high);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(samples[2] + j + 4 * half), redUnused);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples[0] + j), _mm_unpacklo_epi64(sorted[0], sorted[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples[1] + j), _mm_unpackhi_epi64(sorted[0], sorted[1]));
    }
#endif
    for (; j < inEnd; ++j) {
        const std::uint64_t pixel = LoadAt(sourceRow, column0 + j);
        samples[0][j] = static_cast<std::uint16_t>(pixel);
        samples[1][j] = static_cast<std::uint16_t>(pixel >> 16);
        samples[2][j] = static_cast<std::uint16_t>(pixel >> 32);
    }
    return samples;
}

// Bands b ... b + kBands - 1 in one pass over the columns j of the span:
// band b + i is the band inside it (`inner`: band b - 1, or the centre row
// for b = 1) plus rows[2i] and rows[2i + 1], the rows above and below
// (zeros outside the frame). Each row is read once; the running sum stays
// in a register.
template <int kBands, typename Inner>
void AddBandRows(const Inner* inner, const std::uint16_t* const* rows, std::uint32_t* const* bands, int spanFirst,
                 int spanEnd) {
    const Inner* __restrict innerSamples = inner;
    const std::uint16_t* __restrict rowSamples[2 * kBands];
    std::uint32_t* __restrict sums[kBands];
    for (int i = 0; i < 2 * kBands; ++i) rowSamples[i] = rows[i];
    for (int i = 0; i < kBands; ++i) sums[i] = bands[i];
    for (int j = spanFirst; j < spanEnd; ++j) {
        std::uint32_t sum = innerSamples[j];
        for (int i = 0; i < kBands; ++i) {
            sum += static_cast<std::uint32_t>(rowSamples[2 * i][j]) + rowSamples[2 * i + 1][j];
            sums[i][j] = sum;
        }
    }
}

// Bands are made this many at a time: the pointers fit the registers.
constexpr int kBandsPerPass = 3;

template <typename Inner>
void AddBandRowsBatch(int bandCount, const Inner* inner, const std::uint16_t* const* rows,
                      std::uint32_t* const* bands, int spanFirst, int spanEnd) {
    switch (bandCount) {
    case 3: AddBandRows<3>(inner, rows, bands, spanFirst, spanEnd); break;
    case 2: AddBandRows<2>(inner, rows, bands, spanFirst, spanEnd); break;
    default: AddBandRows<1>(inner, rows, bands, spanFirst, spanEnd); break;
    }
}

// The bands of the chunk of `pixels` columns from `first`: band index j
// stands for column first - kMaxReach + j. Band 0 is the centre row itself,
// read from the ring (s.centre); it is copied into s.bands[0] only for the
// discs that take columns from it.
void MakeBands(const DeepRow& row, int stripFirst, int stripPixels, int first, int pixels) {
    DeepScratch& s = row.scratch;
    const int reach = row.plan.reach;
    const int height = row.source.height;
    const int spanFirst = kMaxReach - reach;
    const int spanEnd = kMaxReach + pixels + reach;
    const int offset = first - stripFirst;  // of the chunk's band columns in the ring
    const auto& centre = RingRow(row, row.y, stripFirst, stripPixels);
    for (int channel = 0; channel < 3; ++channel) {
        s.centre[channel] = centre[channel] + offset;
        if (!row.plan.bandZero) continue;
        std::uint32_t* sums = s.bands[0][channel];
        for (int j = spanFirst; j < spanEnd; ++j) sums[j] = s.centre[channel][j];
    }
    for (int band = 1; band <= reach; band += kBandsPerPass) {
        const int bandCount = std::min(kBandsPerPass, reach - band + 1);
        // Rows outside the frame add nothing: they read the zero row.
        using RingSlot = std::uint16_t[3][kDeepStripSpan];
        const RingSlot* above[kBandsPerPass];
        const RingSlot* below[kBandsPerPass];
        for (int i = 0; i < bandCount; ++i) {
            const int upper = row.y - band - i;
            const int lower = row.y + band + i;
            above[i] = upper >= 0 ? &RingRow(row, upper, stripFirst, stripPixels) : nullptr;
            below[i] = lower < height ? &RingRow(row, lower, stripFirst, stripPixels) : nullptr;
        }
        const std::uint16_t* zeroRow = s.zeroRow + offset;
        for (int channel = 0; channel < 3; ++channel) {
            const std::uint16_t* rows[2 * kBandsPerPass];
            std::uint32_t* bands[kBandsPerPass];
            for (int i = 0; i < bandCount; ++i) {
                rows[2 * i] = above[i] != nullptr ? (*above[i])[channel] + offset : zeroRow;
                rows[2 * i + 1] = below[i] != nullptr ? (*below[i])[channel] + offset : zeroRow;
                bands[i] = s.bands[band + i][channel];
            }
            if (band == 1) {
                AddBandRowsBatch(bandCount, s.centre[channel], rows, bands, spanFirst, spanEnd);
            } else {
                AddBandRowsBatch(bandCount, s.bands[band - 1][channel], rows, bands, spanFirst, spanEnd);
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
        count += s.bandRows[s.deepPlan.bandOfColumn[diameter][dx < 0 ? -dx : dx]];
    }
    return count;
}

// floor(sum / count) for sums of at most 65535 * count (a disc of 16-bit
// samples) and counts of 1 ... kLargestWindowCount, in operations vector
// lanes have: a float quotient set right by its remainder. The float
// quotient lies within 1 of the exact one: sums below 2^24 convert exactly,
// larger ones (counts of 256 and more) to within 4 / count; the reciprocal
// and the product each add a relative error of at most 2^-23, at most 2^-7
// on a quotient below 2^16. So its truncation is the floor or one off, the
// remainder lies in -count ... 2 * count - 1, and one step either way mends
// it, in any rounding mode.
inline std::uint32_t FloorQuotient(std::uint32_t sum, int count, float reciprocal) {
    const auto dividend = static_cast<std::int32_t>(sum);
    auto quotient = static_cast<std::int32_t>(static_cast<float>(dividend) * reciprocal);
    const std::int32_t remainder = dividend - quotient * count;
    quotient += (remainder >= count ? 1 : 0) - (remainder < 0 ? 1 : 0);
    return static_cast<std::uint32_t>(quotient);
}

// For k = first ... end - 1: the running sum (0 when kStart, else sums[k])
// plus terms[i][k] for every term, in one pass with the sum in a register;
// kept in sums[k], or when kFinish divided by `count` into means[k].
template <int kTerms, bool kStart, bool kFinish>
void AddDiscColumns(const std::uint32_t* const* terms, std::uint32_t* sums, std::uint16_t* means, int first,
                    int end, int count) {
    const std::uint32_t* __restrict columns[kTerms];
    for (int i = 0; i < kTerms; ++i) columns[i] = terms[i];
    std::uint32_t* __restrict discSums = sums;
    std::uint16_t* __restrict discMeans = means;
    const float reciprocal = 1.0f / static_cast<float>(count);
    for (int k = first; k < end; ++k) {
        std::uint32_t sum = kStart ? 0u : discSums[k];
        for (int i = 0; i < kTerms; ++i) sum += columns[i][k];
        if constexpr (kFinish) {
            discMeans[k] = static_cast<std::uint16_t>(FloorQuotient(sum, count, reciprocal));
        } else {
            discSums[k] = sum;
        }
    }
}

// Disc columns are added this many at a time: the pointers fit the registers.
constexpr int kColumnsPerPass = 7;

template <bool kStart, bool kFinish>
void AddDiscColumnsBatch(int termCount, const std::uint32_t* const* terms, std::uint32_t* sums,
                         std::uint16_t* means, int first, int end, int count) {
    switch (termCount) {
    case 7: AddDiscColumns<7, kStart, kFinish>(terms, sums, means, first, end, count); break;
    case 6: AddDiscColumns<6, kStart, kFinish>(terms, sums, means, first, end, count); break;
    case 5: AddDiscColumns<5, kStart, kFinish>(terms, sums, means, first, end, count); break;
    case 4: AddDiscColumns<4, kStart, kFinish>(terms, sums, means, first, end, count); break;
    case 3: AddDiscColumns<3, kStart, kFinish>(terms, sums, means, first, end, count); break;
    case 2: AddDiscColumns<2, kStart, kFinish>(terms, sums, means, first, end, count); break;
    default: AddDiscColumns<1, kStart, kFinish>(terms, sums, means, first, end, count); break;
    }
}

// The means of the disc of `diameter` for every pixel of the chunk, from
// the sums of its columns: column dx of the disc is column k + dx of the
// band that holds it. The pixels whose discs reach no column edge share one
// count and go in vector passes, the rest one by one.
void DiscMeans(const DeepRow& row, int diameter, int first, int pixels, std::uint16_t (*means)[kDeepChunk]) {
    DeepScratch& s = row.scratch;
    const int reach = DiscReach(diameter);
    const std::int8_t* bandOf = s.deepPlan.bandOfColumn[diameter];
    const int insideFirst = std::clamp(reach - first, 0, pixels);
    const int insideEnd = std::clamp(row.source.width - reach - first, insideFirst, pixels);
    const int count = s.interiorCount[diameter];
    const int termCount = 2 * reach + 1;
    const std::uint32_t* terms[3][2 * kMaxReach + 1];
    for (int channel = 0; channel < 3; ++channel) {
        for (int dx = -reach; dx <= reach; ++dx) {
            terms[channel][dx + reach] = s.bands[bandOf[dx < 0 ? -dx : dx]][channel] + kMaxReach + dx;
        }
        for (int done = 0; done < termCount; done += kColumnsPerPass) {
            const int batch = std::min(kColumnsPerPass, termCount - done);
            const std::uint32_t* const* batchTerms = terms[channel] + done;
            const bool start = done == 0;
            const bool finish = done + batch == termCount;
            std::uint16_t* channelMeans = means[channel];
            if (start && finish) {
                AddDiscColumnsBatch<true, true>(batch, batchTerms, s.discSums, channelMeans, insideFirst, insideEnd,
                                                count);
            } else if (start) {
                AddDiscColumnsBatch<true, false>(batch, batchTerms, s.discSums, channelMeans, insideFirst,
                                                 insideEnd, count);
            } else if (finish) {
                AddDiscColumnsBatch<false, true>(batch, batchTerms, s.discSums, channelMeans, insideFirst,
                                                 insideEnd, count);
            } else {
                AddDiscColumnsBatch<false, false>(batch, batchTerms, s.discSums, channelMeans, insideFirst,
                                                  insideEnd, count);
            }
        }
    }
    auto edge = [&](int k) {
        const DeepDivisor divisor = kCountDivisors.byCount[CountInFrame(row, diameter, first + k)];
        for (int channel = 0; channel < 3; ++channel) {
            std::uint32_t sum = 0;
            for (int term = 0; term < termCount; ++term) sum += terms[channel][term][k];
            means[channel][k] = static_cast<std::uint16_t>(Divide(sum, divisor));
        }
    };
    for (int k = 0; k < insideFirst; ++k) edge(k);
    for (int k = insideEnd; k < pixels; ++k) edge(k);
}

// Deviation and detection means of every pixel of the chunk.
void DetectChunk(const DeepRow& row, int first, int pixels) {
    DeepScratch& s = row.scratch;
    const int diameter = row.plan.detectionDiameter;
    DiscMeans(row, diameter, first, pixels, s.detectionMeans);
    // |floor(255 d / M)| is floor(255 d / M) for d >= 0 and, for d < 0,
    // floor((255 |d| + M - 1) / M); both grow with |d|, so the largest level
    // of the three channels is the larger of the levels of the largest
    // distance above and the largest below the centre: two conversions a
    // pixel instead of three. And for x < (2^b + 1) M, which holds here
    // (x < 511 M), x / M rounded down is (x + (x >> b) + 1) >> b, with
    // M = 2^b - 1: a few additions and shifts in 32-bit lanes.
    const int maxSample = row.plan.maxSample;
    const int bits = row.plan.bitDepth;
    const std::uint16_t* means[3] = {s.detectionMeans[0], s.detectionMeans[1], s.detectionMeans[2]};
    const std::uint16_t* centres[3] = {s.centre[0] + kMaxReach, s.centre[1] + kMaxReach, s.centre[2] + kMaxReach};
    auto levelOf = [&](int scaled) { return (scaled + (scaled >> bits) + 1) >> bits; };
    for (int k = 0; k < pixels; ++k) {
        int above = 0;
        int below = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int difference = static_cast<int>(means[channel][k]) - static_cast<int>(centres[channel][k]);
            above = std::max(above, difference);
            below = std::max(below, -difference);
        }
        // Samples above the bit depth can make distances beyond 2 M; any of
        // them is further than every dynamic range.
        above = std::min(above, 2 * maxSample);
        below = std::min(below, 2 * maxSample);
        const int level = std::max(levelOf(255 * above), levelOf(255 * below + maxSample - 1));
        s.deviation[k] = static_cast<std::uint32_t>(std::min(level, 256));
    }
}

// The mean of a disc no chunk-wide sums were made for.
std::uint64_t MeanPixel(const DeepRow& row, int diameter, int k, int x) {
    const DeepScratch& s = row.scratch;
    const int reach = DiscReach(diameter);
    std::uint32_t sums[3] = {0, 0, 0};
    for (int dx = -reach; dx <= reach; ++dx) {
        const int band = s.deepPlan.bandOfColumn[diameter][dx < 0 ? -dx : dx];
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

// The window's counts while samples go in and out: the candidates, the
// samples below them and all samples, held in registers. Kept in the
// histograms' record instead, each sample counted waited on the store of
// the one before it.
struct WindowCounts {
    int candidate[3];
    int below[3];
    int count;
};

inline WindowCounts CountsOf(const DeepHistograms& h) {
    return {{h.candidate[0], h.candidate[1], h.candidate[2]}, {h.below[0], h.below[1], h.below[2]}, h.count};
}

inline void KeepCounts(DeepHistograms& h, const WindowCounts& counts) {
    for (int channel = 0; channel < 3; ++channel) h.below[channel] = counts.below[channel];
    h.count = counts.count;
}

// Adds (step 1) or removes (step -1) one pixel's samples.
inline void CountPixel(DeepHistograms& h, WindowCounts& counts, std::uint64_t pixel, int step) {
    for (int channel = 0; channel < 3; ++channel) {
        const int value = DeepChannelOf(pixel, channel);
        const int top = value >> 8;
        h.coarse[channel][top] = static_cast<std::uint16_t>(h.coarse[channel][top] + step);
        h.middle[channel][value >> 4] = static_cast<std::uint16_t>(h.middle[channel][value >> 4] + step);
        h.fine[channel][value] = static_cast<std::uint16_t>(h.fine[channel][value] + step);
        // A product, not a choice: the compiler made the choice a branch,
        // which noise makes as likely taken as not.
        counts.below[channel] += step * static_cast<int>(top < counts.candidate[channel]);
    }
    counts.count += step;
}

// The bin of `bins` (16 of them, holding more than `left` samples in all)
// where the sample of rank `left` lies; `left` becomes its rank there. With
// vector units: the running counts of all 16 bins at once and one compare,
// instead of a walk whose end no branch predictor knows.
inline int FindInSixteenBins(const std::uint16_t* bins, int& left) {
#if PELK_KERNELS_USE_SSE2
    // Running counts stay below 2^15 (a disc holds at most 793 samples), so
    // signed 16-bit compares order them.
    auto runningCounts = [](__m128i counts) {
        counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 2));
        counts = _mm_add_epi16(counts, _mm_slli_si128(counts, 4));
        return _mm_add_epi16(counts, _mm_slli_si128(counts, 8));
    };
    const __m128i low = runningCounts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bins)));
    const __m128i high = _mm_add_epi16(runningCounts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bins + 8))),
                                       _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(low, 7))));
    const __m128i rank = _mm_set1_epi16(static_cast<short>(left));
    const auto past = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(low, rank), _mm_cmpgt_epi16(high, rank))));
    // Bin 15 always ends the search, as the walk would.
    const int bin = __builtin_ctz(past | 0x8000u);
    std::uint16_t running[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running + 8), high);
    if (bin > 0) left -= running[bin - 1];
    return bin;
#else
    int bin = 0;
    while (bin < 15 && bins[bin] <= left) left -= bins[bin++];
    return bin;
#endif
}

// The sample at sorted position `rank` (below h.count) of one channel.
int FindRank(DeepHistograms& h, int channel, int rank) {
    const std::uint16_t* coarse = h.coarse[channel];
    int bin = h.candidate[channel];
    int below = h.below[channel];
    while (below > rank) below -= coarse[--bin];
    while (below + coarse[bin] <= rank) below += coarse[bin++];
    h.candidate[channel] = bin;
    h.below[channel] = below;
    int left = rank - below;
    const int middle = bin * 16 + FindInSixteenBins(h.middle[channel] + bin * 16, left);
    return middle * 16 + FindInSixteenBins(h.fine[channel] + middle * 16, left);
}

// Calls visit(pixel) for every in-frame pixel of the ring between the discs
// of `outer` and `inner` (outer > inner) centred on column x of the row.
template <typename Visit>
void VisitRing(const DeepRow& row, int outer, int inner, int x, Visit&& visit) {
    const int reach = DiscReach(outer);
    const int width = row.source.width;
    const int firstDy = std::max(-reach, -row.y);
    const int lastDy = std::min(reach, row.source.height - 1 - row.y);
    for (int dy = firstDy; dy <= lastDy; ++dy) {
        const int h = discRowHalfWidths.halfWidth[outer - kMinDiameter][dy + kMaxReach];
        const int innerH = discRowHalfWidths.halfWidth[inner - kMinDiameter][dy + kMaxReach];
        if (innerH == h) continue;
        const std::uint8_t* sourceRow = RowBytes(row.source, row.y + dy);
        auto visitColumns = [&](int from, int to) {
            for (int column = std::max(from, 0); column <= std::min(to, width - 1); ++column) {
                visit(LoadAt(sourceRow, column));
            }
        };
        if (innerH < 0) {
            visitColumns(x - h, x + h);
        } else {
            visitColumns(x - h, x - innerH - 1);
            visitColumns(x + innerH + 1, x + h);
        }
    }
}

// Calls visit(pixel) for every in-frame pixel of the disc of `diameter` centred on column x.
template <typename Visit>
void VisitDisc(const DeepRow& row, int diameter, int x, Visit&& visit) {
    const int reach = DiscReach(diameter);
    const int width = row.source.width;
    const int firstDy = std::max(-reach, -row.y);
    const int lastDy = std::min(reach, row.source.height - 1 - row.y);
    for (int dy = firstDy; dy <= lastDy; ++dy) {
        const int h = discRowHalfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
        const std::uint8_t* sourceRow = RowBytes(row.source, row.y + dy);
        for (int column = std::max(x - h, 0); column <= std::min(x + h, width - 1); ++column) {
            visit(LoadAt(sourceRow, column));
        }
    }
}

// Empties the window and gathers the disc of `diameter` centred on column x
// of the row afresh. Kept out of line: it runs about once a row, and inlined
// into the sliding loop around every median it cost the loop registers and
// about a tenth of the time at diameters 16 and 32.
__attribute__((noinline)) void RefillWindow(const DeepRow& row, int diameter, int x) {
    DeepScratch& s = row.scratch;
    DeepHistograms& h = s.histograms;
    WindowCounts counts = CountsOf(h);
    if (s.window.y >= 0) {
        const DeepRow old{row.source, row.plan, s, s.window.y, nullptr};
        VisitDisc(old, s.window.diameter, s.window.x, [&](std::uint64_t pixel) { CountPixel(h, counts, pixel, -1); });
    }
    VisitDisc(row, diameter, x, [&](std::uint64_t pixel) { CountPixel(h, counts, pixel, 1); });
    KeepCounts(h, counts);
    s.window = DeepWindow{row.y, x, diameter};
}

// Brings the window to the disc of `diameter` centred on column x of the
// row: slid there when it lies on the same row, with the same diameter, at
// or left of x and near enough; else emptied and gathered afresh.
void MoveWindow(const DeepRow& row, int diameter, int x) {
    DeepScratch& s = row.scratch;
    DeepWindow& window = s.window;
    DeepHistograms& h = s.histograms;
    const int reach = DiscReach(diameter);
    const int rows = std::min(reach, row.source.height - 1 - row.y) + std::min(reach, row.y) + 1;
    const bool slides = window.y == row.y && window.diameter == diameter && window.x <= x &&
                        (x - window.x) * rows < h.count;
    if (!slides) {
        RefillWindow(row, diameter, x);
        return;
    }
    const int width = row.source.width;
    const int firstDy = std::max(-reach, -row.y);
    const int lastDy = std::min(reach, row.source.height - 1 - row.y);
    WindowCounts counts = CountsOf(h);
    for (; window.x < x; ++window.x) {
        for (int dy = firstDy; dy <= lastDy; ++dy) {
            const int halfWidth = discRowHalfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
            const std::uint8_t* sourceRow = RowBytes(row.source, row.y + dy);
            const int entering = window.x + 1 + halfWidth;
            const int leaving = window.x - halfWidth;
            if (entering < width) CountPixel(h, counts, LoadAt(sourceRow, entering), 1);
            if (leaving >= 0) CountPixel(h, counts, LoadAt(sourceRow, leaving), -1);
        }
    }
    KeepCounts(h, counts);
}

void WindowMedians(DeepHistograms& h, int* medians) {
    for (int channel = 0; channel < 3; ++channel) medians[channel] = FindRank(h, channel, h.count / 2);
}

// Medians of the disc of `diameter` on column x from the window's disc of
// `base`, with the ring between the two added or taken away for the while.
void MediansFromBase(const DeepRow& row, int base, int diameter, int x, int* medians) {
    DeepHistograms& h = row.scratch.histograms;
    MoveWindow(row, base, x);
    if (diameter == base) {
        WindowMedians(h, medians);
        return;
    }
    const int step = diameter > base ? 1 : -1;
    const int outer = std::max(base, diameter);
    const int inner = std::min(base, diameter);
    WindowCounts counts = CountsOf(h);
    VisitRing(row, outer, inner, x, [&](std::uint64_t pixel) { CountPixel(h, counts, pixel, step); });
    KeepCounts(h, counts);
    WindowMedians(h, medians);
    // The medians moved the candidates.
    counts = CountsOf(h);
    VisitRing(row, outer, inner, x, [&](std::uint64_t pixel) { CountPixel(h, counts, pixel, -step); });
    KeepCounts(h, counts);
}

// Up to this many samples (the discs cut by the frame's top and bottom
// rows, where no network fits), a median is found by counting ranks in
// vector lanes rather than by partitioning.
constexpr int kRankedByCounts = 64;

// The sample at sorted position `rank` of `count` samples (count <=
// kRankedByCounts, the array readable to the next 16): the one with at most
// `rank` samples below it and fewer than count - rank above. Each lane
// counts both for one candidate against every sample, with no branch on
// the samples, where a partition mispredicts about every other step.
std::uint16_t RankByCounts(const std::uint16_t* samples, int count, int rank) {
#if PELK_KERNELS_USE_AVX2
    constexpr int kLanes = 16;
    using Lanes = __m256i;
    auto load = [](const std::uint16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); };
    auto all = [](int value) { return _mm256_set1_epi16(static_cast<short>(value)); };
    auto greater = [](Lanes a, Lanes b) { return _mm256_cmpgt_epi16(a, b); };
    auto minus = [](Lanes a, Lanes b) { return _mm256_sub_epi16(a, b); };
    auto flipped = [](Lanes a) { return _mm256_xor_si256(a, _mm256_set1_epi16(-0x8000)); };
    auto notFirstAndSecond = [](Lanes a, Lanes b) { return _mm256_andnot_si256(a, b); };
    auto both = [](Lanes a, Lanes b) { return _mm256_and_si256(a, b); };
    auto bytesOf = [](Lanes a) { return static_cast<unsigned>(_mm256_movemask_epi8(a)); };
    const Lanes laneIndex = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#elif PELK_KERNELS_USE_SSE2
    constexpr int kLanes = 8;
    using Lanes = __m128i;
    auto load = [](const std::uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    auto all = [](int value) { return _mm_set1_epi16(static_cast<short>(value)); };
    auto greater = [](Lanes a, Lanes b) { return _mm_cmpgt_epi16(a, b); };
    auto minus = [](Lanes a, Lanes b) { return _mm_sub_epi16(a, b); };
    auto flipped = [](Lanes a) { return _mm_xor_si128(a, _mm_set1_epi16(-0x8000)); };
    auto notFirstAndSecond = [](Lanes a, Lanes b) { return _mm_andnot_si128(a, b); };
    auto both = [](Lanes a, Lanes b) { return _mm_and_si128(a, b); };
    auto bytesOf = [](Lanes a) { return static_cast<unsigned>(_mm_movemask_epi8(a)); };
    const Lanes laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
#endif
#if PELK_KERNELS_USE_SSE2
    // Signed compares order unsigned samples once their top bits are
    // flipped; a compare's true lanes are -1, so subtracting counts them.
    const Lanes rankLanes = all(rank);
    const Lanes aboveLimit = all(count - rank);
    for (int first = 0;; first += kLanes) {
        const Lanes candidates = flipped(load(samples + first));
        Lanes below = all(0);
        Lanes above = all(0);
        for (int j = 0; j < count; ++j) {
            const Lanes sample = all(samples[j] ^ 0x8000);
            below = minus(below, greater(candidates, sample));
            above = minus(above, greater(sample, candidates));
        }
        const Lanes real = greater(all(count - first), laneIndex);
        const Lanes found = notFirstAndSecond(greater(below, rankLanes), both(greater(aboveLimit, above), real));
        const unsigned foundBytes = bytesOf(found);
        if (foundBytes != 0) return samples[first + __builtin_ctz(foundBytes) / 2];
    }
#else
    std::uint16_t sorted[kRankedByCounts];
    std::copy(samples, samples + count, sorted);
    std::nth_element(sorted, sorted + rank, sorted + count);
    return sorted[rank];
#endif
}

void DirectMedians(const DeepRow& row, int diameter, int x, int* medians) {
    DeepScratch& s = row.scratch;
    std::uint64_t* pixels = s.pixels;
    const int count = GatherDisc(row, diameter, x, pixels);
    if (count == 9 || count == 5) {
        const std::uint64_t middle = count == 9 ? MiddleOfPixels<9>(pixels) : MiddleOfPixels<5>(pixels);
        for (int channel = 0; channel < 3; ++channel) medians[channel] = DeepChannelOf(middle, channel);
        return;
    }
    for (int channel = 0; channel < 3; ++channel) {
        std::uint16_t* samples = s.samples[channel];
        for (int k = 0; k < count; ++k) samples[k] = static_cast<std::uint16_t>(DeepChannelOf(pixels[k], channel));
        if (count <= kRankedByCounts) {
            medians[channel] = RankByCounts(samples, count, count / 2);
        } else {
            std::nth_element(samples, samples + count / 2, samples + count);
            medians[channel] = samples[count / 2];
        }
    }
}

// The samples of the disc of each diameter, as GetDiscWindow counts them.
struct DiscSampleCounts {
    int byDiameter[kMaxDiameter + 1];
};

constexpr DiscSampleCounts MakeDiscSampleCounts() {
    DiscSampleCounts counts{};
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        const int reach = DiscReach(diameter);
        for (int dy = -reach; dy <= reach; ++dy) {
            counts.byDiameter[diameter] += 2 * kDiscHalfWidths[diameter - kMinDiameter][dy < 0 ? -dy : dy] + 1;
        }
    }
    return counts;
}

constexpr DiscSampleCounts kDiscSampleCounts = MakeDiscSampleCounts();
static_assert(kDiscSampleCounts.byDiameter[kMaxDiameter] == kLargestWindowCount, "every row of every disc counted");

// Whether the disc of `diameter` is better made from the base's histograms
// than gathered: the ring between them is smaller than the disc.
constexpr bool FromBase(int base, int diameter) {
    if (base == 0) return false;
    const int ring = kDiscSampleCounts.byDiameter[base] - kDiscSampleCounts.byDiameter[diameter];
    return (ring < 0 ? -ring : ring) <= kDiscSampleCounts.byDiameter[diameter];
}

// Diameters pair up, each odd one with the next: where the networks serve
// both, a block of the even one is found with that of the odd one by one
// network for about the cost of its own alone, and so is a block of the odd
// one from kDeepPairsFromOdd on (below, the odd one's network alone costs
// half the pair's); the smallest discs pair with none. Measured on grainy
// photographs.
constexpr int kDeepPairsFromEven = 5;
constexpr int kDeepPairsFromOdd = 7;

// Whether a block of network medians of the disc of `diameter` may start
// at or before column x (at `last` at the latest) and cover it, all its
// discs in the frame.
bool NetworkBlockFits(const DeepRow& row, int diameter, int x, int& last) {
    const int reach = DiscReach(diameter);
    const int width = row.source.width;
    last = width - reach - kDeepNetworkMedianPixels;  // the last column a block may start at
    return row.y >= reach && row.y + reach < row.source.height && x >= reach && x + reach < width && last >= reach;
}

// Finds the row's block of network medians of `diameter` covering column x,
// alone or with its pair's; out of line, as it runs once a block.
[[gnu::noinline]] void FindNetworkBlock(const DeepRow& row, int diameter, int x, int last) {
    DeepNetworkBlocks& blocks = row.scratch.networkMedians;
    const int low = diameter % 2 == 1 ? diameter : diameter - 1;
    const int top = low + 1;
    int topLast = 0;
    if (low >= (diameter == top ? kDeepPairsFromEven : kDeepPairsFromOdd) && top <= kDeepNetworkMostServed &&
        blocks.serves[low] && blocks.serves[top] && blocks.present[low] && blocks.present[top] &&
        NetworkBlockFits(row, top, x, topLast)) {
        const int start = std::min(x, topLast);
        std::uint64_t pair[2][kDeepNetworkMedianPixels];
        DeepNetworkPairMedians(top, row.sourceRow + static_cast<std::ptrdiff_t>(start) * 8, row.source.pitch, pair);
        std::copy(std::begin(pair[0]), std::end(pair[0]), blocks.medians[low]);
        std::copy(std::begin(pair[1]), std::end(pair[1]), blocks.medians[top]);
        blocks.first[low] = start;
        blocks.first[top] = start;
    } else {
        blocks.first[diameter] = std::min(x, last);
        DeepNetworkDiscMedians(diameter, row.sourceRow + static_cast<std::ptrdiff_t>(blocks.first[diameter]) * 8,
                               row.source.pitch, blocks.medians[diameter]);
    }
}

// The medians of the disc of `diameter` around column x from the row's
// block of network medians of that diameter, found anew where the block
// does not cover x. False where the networks leave the chunk's medians of
// that diameter to other means, or the disc reaches the frame's edge.
bool NetworkMedians(const DeepRow& row, int diameter, int x, int* medians) {
    DeepNetworkBlocks& blocks = row.scratch.networkMedians;
    if (diameter < kDeepNetworkLeastServed || diameter > kDeepNetworkMostServed || !blocks.serves[diameter]) {
        return false;
    }
    int last = 0;
    if (!NetworkBlockFits(row, diameter, x, last)) return false;
    const int first = blocks.first[diameter];
    if (first < 0 || x < first || x >= first + kDeepNetworkMedianPixels) FindNetworkBlock(row, diameter, x, last);
    const std::uint64_t found = blocks.medians[diameter][x - blocks.first[diameter]];
    for (int channel = 0; channel < 3; ++channel) medians[channel] = DeepChannelOf(found, channel);
    return true;
}

void FindMedians(const DeepRow& row, int base, int diameter, int x, int* medians) {
    if (FromBase(base, diameter)) {
        MediansFromBase(row, base, diameter, x, medians);
    } else {
        DirectMedians(row, diameter, x, medians);
    }
}

// The pixel a median pixel becomes: its channels' medians, blended with the
// centre as the settings ask.
std::uint64_t BlendedMedian(const DeepRowPlan& plan, const int* medians, std::uint64_t centre) {
    if (plan.exactMedian) return PackDeepPixel(medians[2], medians[1], medians[0]);
#if PELK_KERNELS_USE_AVX2
    // The three channels' DeepBlend in the lanes of one register: the same
    // conversions, product and truncation, so the same bits.
    const __m128i centres = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&centre)));
    const __m128i differences = _mm_sub_epi32(_mm_setr_epi32(medians[0], medians[1], medians[2], 0), centres);
    const __m256d moved = _mm256_mul_pd(_mm256_cvtepi32_pd(differences), _mm256_set1_pd(plan.blendFactor));
    const __m128i blended = _mm_add_epi32(centres, _mm256_cvttpd_epi32(moved));
    std::uint64_t pixel;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&pixel), _mm_packus_epi32(blended, blended));
    return pixel & 0xffffffffffffu;
#else
    int blended[3];
    for (int channel = 0; channel < 3; ++channel) {
        blended[channel] = DeepBlend(DeepChannelOf(centre, channel), medians[channel], plan.blendFactor);
    }
    return PackDeepPixel(blended[2], blended[1], blended[0]);
#endif
}

std::uint64_t MedianPixel(const DeepRow& row, int base, int diameter, int x, std::uint64_t centre) {
    int medians[3];
    FindMedians(row, base, diameter, x, medians);
    return BlendedMedian(row.plan, medians, centre);
}

// Writes the medians of the chunk's waiting pixels that the networks serve,
// and keeps the other waiting pixels in s.waiting, in order, for the window
// and the gathered samples; returns how many are left. A pass of its own,
// so that the loop around the window's medians stays as small as it was
// before the networks.
int WriteNetworkMedians(const DeepRow& row, int first, int waiting, const std::uint8_t* centres,
                        std::uint8_t* chunkOutput) {
    DeepScratch& s = row.scratch;
    int left = 0;
    for (int next = 0; next < waiting; ++next) {
        const int k = s.waiting[next];
        const std::uint32_t deviation = s.deviation[k];
        int medians[3];
        if (s.plan.treatment[deviation] == PixelTreatment::median &&
            NetworkMedians(row, s.plan.diameter[deviation], first + k, medians)) {
            const std::uint64_t result = BlendedMedian(row.plan, medians, LoadAt(centres, k));
            std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 8, &result, sizeof result);
        } else {
            s.waiting[left++] = static_cast<std::uint16_t>(k);
        }
    }
    return left;
}

// Pixels of the chunk whose deviation is below `limit`, in vectorisable passes.
int CountBelow(const std::uint32_t* deviation, int pixels, std::uint32_t limit) {
    int count = 0;
    for (int k = 0; k < pixels; ++k) count += deviation[k] < limit ? 1 : 0;
    return count;
}

// What finding a median costs each way, in hundredths of a cycle of one
// thread, measured with the time stamp counter around every call on
// photographs 1 to 3 of the Gaussian set at 16 bits (16/16, 32/32 and auto's
// lines for coarse grain of 8 and fine grain of 16):
// - a block of network medians: 20 cycles a call and, for each exchange of
//   the diameter's network, 0.73 cycles on AVX2, 1.2 on SSE2 and 3.3 in the
//   portable copy's loops;
// - the window's histograms: 16.75 cycles for each row of the base's disc at
//   every column the window slides (through the chunk, whichever of its
//   pixels take their medians from it), and for each median 139 cycles
//   and 27 for each sample of the ring between its disc and the base's,
//   counted in and out again;
// - a median of the gathered samples: 470 cycles and 52 a sample, about 80
//   for 5 or 9 samples (their exchange networks).
constexpr std::int64_t kNetworkCallCost = 2000;
#if PELK_KERNELS_USE_AVX2
constexpr std::int64_t kNetworkExchangeCost = 73;
#elif PELK_KERNELS_USE_SSE2
constexpr std::int64_t kNetworkExchangeCost = 120;
#else
constexpr std::int64_t kNetworkExchangeCost = 330;
#endif
constexpr std::int64_t kWindowRowCost = 1675;
constexpr std::int64_t kWindowMedianCost = 13900;
constexpr std::int64_t kWindowSampleCost = 2700;
constexpr std::int64_t kGatheredMedianCost = 47000;
constexpr std::int64_t kGatheredSampleCost = 5200;
constexpr std::int64_t kSmallNetworkMedianCost = 8000;

struct NetworkBlockCosts {
    std::int64_t byDiameter[kDeepNetworkDiameters];
};

constexpr NetworkBlockCosts MakeNetworkBlockCosts() {
    NetworkBlockCosts costs{};
    for (int diameter = kDeepNetworkLeastServed; diameter <= kDeepNetworkMostServed; ++diameter) {
        costs.byDiameter[diameter] = kNetworkCallCost + kNetworkExchangeCost * BuildMedianNetwork(diameter).stepCount;
    }
    return costs;
}

constexpr NetworkBlockCosts kNetworkBlockCosts = MakeNetworkBlockCosts();

// One median of the disc of `diameter` found without the networks: from
// the window of `base`, its slide aside, where the ring between the discs
// is small enough, else on the gathered samples.
constexpr std::int64_t OtherMedianCost(int base, int diameter) {
    const int count = kDiscSampleCounts.byDiameter[diameter];
    if (FromBase(base, diameter)) {
        const int ring = kDiscSampleCounts.byDiameter[base] - count;
        return kWindowMedianCost + kWindowSampleCost * (ring < 0 ? -ring : ring);
    }
    if (count == 5 || count == 9) return kSmallNetworkMedianCost;
    return kGatheredMedianCost + kGatheredSampleCost * count;
}

// Whether a block of network medians costs no more than one median of
// gathered samples at every diameter the networks serve: then, where no
// window slides, they find every median they can without counting blocks.
constexpr bool BlocksPayWithoutWindow() {
    for (int diameter = kDeepNetworkLeastServed; diameter <= kDeepNetworkMostServed; ++diameter) {
        if (kNetworkBlockCosts.byDiameter[diameter] > OtherMedianCost(0, diameter)) return false;
    }
    return true;
}

// The most common diameter of `counts` from `least` on whose disc is large
// enough for a sliding histogram to pay; else 0.
int MostCommonDiameter(const int* counts, int least) {
    int base = 0;
    for (int diameter = least; diameter <= kMaxDiameter; ++diameter) {
        if (counts[diameter] > counts[base]) base = diameter;
    }
    return base != 0 && kDiscSampleCounts.byDiameter[base] > kDirectMedianCount ? base : 0;
}

// The network blocks `count` pixels of one diameter among a chunk's `pixels`
// need, as many as where they lie at random: each block, placed on the
// first pixel no block covers yet, takes the others of the next pixels.
int EstimateNetworkBlocks(int count, int pixels) {
    const int covered = pixels + (kDeepNetworkMedianPixels - 1) * count;
    return (count * pixels + covered - 1) / covered;
}

// The chunk's medians, `counts` of them by diameter among `pixels`, found
// with the window of `base` (0: none): what they cost, each diameter the
// networks serve taken by them where their blocks cost no more than the
// other way, noted in `serves`.
std::int64_t MedianRoutesCost(const int* counts, int pixels, int base, bool* serves) {
    std::int64_t cost = base != 0 ? kWindowRowCost * (2 * DiscReach(base) + 1) * pixels : 0;
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        if (counts[diameter] == 0) continue;
        const std::int64_t other = counts[diameter] * OtherMedianCost(base, diameter);
        if (diameter < kDeepNetworkLeastServed || diameter > kDeepNetworkMostServed) {
            cost += other;
            continue;
        }
        const std::int64_t networks =
            EstimateNetworkBlocks(counts[diameter], pixels) * kNetworkBlockCosts.byDiameter[diameter];
        serves[diameter] = networks <= other;
        cost += std::min(networks, other);
    }
    return cost;
}

// Which of the chunk's medians the networks find, diameter by diameter, and
// the diameter of the window the others come from (0: none, they are found
// on their gathered samples), whichever costs least: no window, the window
// of the most common diameter, or of the most common one the networks do
// not serve.
int ChooseMedianRoutes(const DeepRow& row, int pixels) {
    const DeepScratch& s = row.scratch;
    bool* serves = row.scratch.networkMedians.serves;
    std::fill(serves, serves + kDeepNetworkDiameters, true);
    // Uncounted, the chunk may have medians of every diameter the settings ask for.
    bool* present = row.scratch.networkMedians.present;
    for (int diameter = 0; diameter < kDeepNetworkDiameters; ++diameter) {
        present[diameter] = diameter <= row.plan.smoothingDiameter;
    }
    const bool slides = row.plan.slidesHistograms;
    if (!slides && BlocksPayWithoutWindow()) return 0;
    // Four sets of counters, so that a run of one diameter does not wait on
    // one counter; entry 0 counts the pixels that take no median.
    int partCounts[4][kMaxDiameter + 1] = {};
    for (int k = 0; k < pixels; ++k) {
        ++partCounts[k & 3][s.plan.medianDiameter[s.deviation[k]]];
    }
    int counts[kMaxDiameter + 1] = {};
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        counts[diameter] = partCounts[0][diameter] + partCounts[1][diameter] + partCounts[2][diameter] +
                           partCounts[3][diameter];
    }
    for (int diameter = 0; diameter < kDeepNetworkDiameters; ++diameter) present[diameter] = counts[diameter] > 0;
    // A window only where some median is of a disc larger than the networks
    // serve: where it would find only medians they can, it costs more than
    // the costs above say (on SSE2 at auto's line for fine grain of 16,
    // photographs 1 to 3: 300 ms a frame with such windows, 260 without).
    const int largestWindow = slides ? MostCommonDiameter(counts, kDeepNetworkMostServed + 1) : 0;
    if (largestWindow == 0 && BlocksPayWithoutWindow()) return 0;
    int best = 0;
    std::int64_t bestCost = MedianRoutesCost(counts, pixels, 0, serves);
    if (largestWindow == 0) return 0;
    const int bases[2] = {MostCommonDiameter(counts, kMinDiameter), largestWindow};
    for (const int base : bases) {
        if (base == 0 || base == best) continue;
        bool baseServes[kDeepNetworkDiameters] = {};
        const std::int64_t cost = MedianRoutesCost(counts, pixels, base, baseServes);
        if (cost < bestCost) {
            best = base;
            bestCost = cost;
            std::copy(std::begin(baseServes), std::end(baseServes), serves);
        }
    }
    return best;
}

// Writes the means of the waiting pixels whose disc enough of them share
// (kChunkMeansFrom) from that disc's means made for the whole chunk, and
// keeps the others in s.waiting, in order; returns how many are left.
// Without a branch on the pixels: every waiting pixel is written, and those
// kept are written again by the later passes.
int WriteChunkMeans(const DeepRow& row, int first, int pixels, int waiting, std::uint8_t* chunkOutput) {
    DeepScratch& s = row.scratch;
    // The diameter of each waiting pixel taking a mean, 0 for a median.
    std::uint8_t meanDiameter[kDeepChunk];
    int meansOf[kMaxDiameter + 1] = {};
    for (int next = 0; next < waiting; ++next) {
        const int k = s.waiting[next];
        // A product, not a choice, which the compiler would make a branch.
        const int mean = s.routes[k] == static_cast<std::uint8_t>(PixelRoute::mean) ? 1 : 0;
        meanDiameter[next] = static_cast<std::uint8_t>(s.plan.diameter[s.deviation[k]] * mean);
        ++meansOf[meanDiameter[next]];
    }
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        if (meansOf[diameter] < kChunkMeansFrom) continue;
        DiscMeans(row, diameter, first, pixels, s.chunkMeans);
        int left = 0;
        for (int next = 0; next < waiting; ++next) {
            const int k = s.waiting[next];
            const std::uint64_t mean = PackDeepPixel(s.chunkMeans[2][k], s.chunkMeans[1][k], s.chunkMeans[0][k]);
            std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 8, &mean, sizeof mean);
            s.waiting[left] = static_cast<std::uint16_t>(k);
            meanDiameter[left] = meanDiameter[next];
            left += meanDiameter[next] != diameter ? 1 : 0;
        }
        waiting = left;
    }
    return waiting;
}

// Lists the chunk's pixels whose routes need more work (a mean no sums
// were made for, or a median) in s.waiting, left to right as the sliding
// window needs them; returns how many.
int ListMoreWork(DeepScratch& s, int pixels) {
    int waiting = 0;
    int k = 0;
#if PELK_KERNELS_USE_SSE2
    // Sixteen routes at a time to a bit mask; most blocks have few bits. A
    // route is at least mean where the larger of the two is the route.
    const __m128i least = _mm_set1_epi8(static_cast<char>(PixelRoute::mean));
    for (; k + 16 <= pixels; k += 16) {
        const __m128i routes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.routes + k));
        const __m128i moreWork = _mm_cmpeq_epi8(_mm_max_epu8(routes, least), routes);
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(moreWork)); mask != 0;
             mask &= mask - 1) {
            s.waiting[waiting++] = static_cast<std::uint16_t>(k + __builtin_ctz(mask));
        }
    }
#endif
    for (; k < pixels; ++k) {
        s.waiting[waiting] = static_cast<std::uint16_t>(k);
        waiting += s.routes[k] >= static_cast<std::uint8_t>(PixelRoute::mean) ? 1 : 0;
    }
    return waiting;
}

// The sample of one channel a pixel of the given route takes: its own, or
// the detection or the base mean.
inline std::uint16_t ChosenSample(std::uint8_t route, std::uint16_t centre, std::uint16_t detectionMean,
                                  std::uint16_t baseMean) {
    const auto chosen = static_cast<PixelRoute>(route);
    return chosen == PixelRoute::detectionMean ? detectionMean : chosen == PixelRoute::baseMean ? baseMean : centre;
}

// Writes every pixel of the chunk that is kept or takes a mean already
// made (and the others for now as kept), the channels interleaved again
// and the unused sample 0. Chosen with masks rather than conditions: the
// routes change from pixel to pixel as noise does, which no branch
// predictor follows. The base's means are read whatever the route (zeros or
// an earlier chunk's where none were made).
void StoreKeptAndMeans(const DeepScratch& s, int pixels, std::uint8_t* output) {
    const std::uint16_t* centres[3] = {s.centre[0] + kMaxReach, s.centre[1] + kMaxReach, s.centre[2] + kMaxReach};
    int k = 0;
#if PELK_KERNELS_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i detectionRoute = _mm_set1_epi16(static_cast<short>(PixelRoute::detectionMean));
    const __m128i baseRoute = _mm_set1_epi16(static_cast<short>(PixelRoute::baseMean));
    for (; k + 8 <= pixels; k += 8) {
        const __m128i routes =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.routes + k)), zero);
        const __m128i detectionMask = _mm_cmpeq_epi16(routes, detectionRoute);
        const __m128i baseMask = _mm_cmpeq_epi16(routes, baseRoute);
        const __m128i keptMask = _mm_or_si128(detectionMask, baseMask);
        __m128i chosen[3];
        for (int channel = 0; channel < 3; ++channel) {
            auto load = [&](const std::uint16_t* samples) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
            };
            chosen[channel] = _mm_or_si128(
                _mm_andnot_si128(keptMask, load(centres[channel])),
                _mm_or_si128(_mm_and_si128(detectionMask, load(s.detectionMeans[channel])),
                             _mm_and_si128(baseMask, load(s.baseMeans[channel]))));
        }
        const __m128i blueGreen[2] = {_mm_unpacklo_epi16(chosen[0], chosen[1]),
                                      _mm_unpackhi_epi16(chosen[0], chosen[1])};
        const __m128i redUnused[2] = {_mm_unpacklo_epi16(chosen[2], zero), _mm_unpackhi_epi16(chosen[2], zero)};
        for (int half = 0; half < 2; ++half) {
            __m128i* pixelsOut = reinterpret_cast<__m128i*>(output + static_cast<std::ptrdiff_t>(k + 4 * half) * 8);
            _mm_storeu_si128(pixelsOut, _mm_unpacklo_epi32(blueGreen[half], redUnused[half]));
            _mm_storeu_si128(pixelsOut + 1, _mm_unpackhi_epi32(blueGreen[half], redUnused[half]));
        }
    }
#endif
    for (; k < pixels; ++k) {
        std::uint16_t chosen[3];
        for (int channel = 0; channel < 3; ++channel) {
            chosen[channel] = ChosenSample(s.routes[k], centres[channel][k], s.detectionMeans[channel][k],
                                           s.baseMeans[channel][k]);
        }
        const std::uint64_t pixel = PackDeepPixel(chosen[2], chosen[1], chosen[0]);
        std::memcpy(output + static_cast<std::ptrdiff_t>(k) * 8, &pixel, sizeof pixel);
    }
}

// Filters the chunk of `pixels` columns from `first` of the current row.
void FilterDeepChunk(const DeepRow& row, const DeepFrameView& output, int stripFirst, int stripPixels, int first,
                     int pixels) {
    DeepScratch& s = row.scratch;
    const DeepRowPlan& plan = row.plan;
    MakeBands(row, stripFirst, stripPixels, first, pixels);
    DetectChunk(row, first, pixels);
    std::uint8_t* chunkOutput = reinterpret_cast<std::uint8_t*>(output.pixels) + row.y * output.pitch +
                                static_cast<std::ptrdiff_t>(first) * 8;
    if (plan.debug) {
        for (int k = 0; k < pixels; ++k) {
            std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 8, &s.deepPlan.debugColour[s.deviation[k]], 8);
        }
        return;
    }
    // The base: the diameter of the smallest deviations' means, where enough
    // of the chunk's pixels ask for it that sums over the whole chunk pay.
    const int base = plan.baseDiameter != 0 && CountBelow(s.deviation, pixels, plan.baseEnd) * 16 >= pixels
                         ? plan.baseDiameter
                         : 0;
    if (base != 0) {
        DiscMeans(row, base, first, pixels, s.baseMeans);
    }
    const std::uint8_t* centres = row.sourceRow + static_cast<std::ptrdiff_t>(first) * 8;
    RoutePixels(s.deviation, pixels, base != 0 ? s.deepPlan.routesWithBase : s.deepPlan.routesWithoutBase, s.routes);
    const int waiting = ListMoreWork(s, pixels);
    StoreKeptAndMeans(s, pixels, chunkOutput);
    const int ownMeansLeft = waiting > 0 ? WriteChunkMeans(row, first, pixels, waiting, chunkOutput) : 0;
    const int medianBase = ownMeansLeft > 0 ? ChooseMedianRoutes(row, pixels) : 0;
    const int left = ownMeansLeft > 0 ? WriteNetworkMedians(row, first, ownMeansLeft, centres, chunkOutput) : 0;
    for (int next = 0; next < left; ++next) {
        const int k = s.waiting[next];
        const std::uint32_t deviation = s.deviation[k];
        const int diameter = s.plan.diameter[deviation];
        const std::uint64_t result = s.plan.treatment[deviation] == PixelTreatment::median
                                         ? MedianPixel(row, medianBase, diameter, first + k, LoadAt(centres, k))
                                         : MeanPixel(row, diameter, k, first + k);
        std::memcpy(chunkOutput + static_cast<std::ptrdiff_t>(k) * 8, &result, sizeof result);
    }
}

}  // namespace

void FilterDeepRows(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& clamped,
                    const WorkTables& tables, int firstRow, int endRow, DeepScratch& scratch) {
    const int maxSample = DeepMaxSample(source.bitDepth);
    MakeTreatmentPlan(clamped, tables, kDeepDeviations, scratch.plan);
    FillDeepPlan(scratch.plan, maxSample, scratch.deepPlan);
    const DeepRowPlan plan = MakeDeepRowPlan(clamped, maxSample, scratch.plan, scratch.deepPlan);
    PixelRoute route[kPixelKinds];
    RouteKinds(plan.detectionDiameter, plan.smoothingDiameter, 0, route);
    MakeRouteRuns(scratch.plan, route, scratch.deepPlan.routesWithoutBase);
    RouteKinds(plan.detectionDiameter, plan.smoothingDiameter, plan.baseDiameter, route);
    MakeRouteRuns(scratch.plan, route, scratch.deepPlan.routesWithBase);
    std::memset(scratch.baseMeans, 0, sizeof scratch.baseMeans);
    std::memset(scratch.zeroRow, 0, sizeof scratch.zeroRow);
    // The histograms start empty; the window keeps them so from then on.
    if (plan.slidesHistograms) {
        std::memset(&scratch.histograms, 0, sizeof scratch.histograms);
    }
    scratch.window = DeepWindow{-1, 0, 0};
    // Strip by strip of columns, each top to bottom, so that every source
    // row is split by channel once per strip (the ring).
    for (int stripFirst = 0; stripFirst < source.width; stripFirst += kDeepStrip) {
        const int stripPixels = std::min(kDeepStrip, source.width - stripFirst);
        std::fill(scratch.ringRow, scratch.ringRow + kDeepRingRows, -1);
        for (int y = firstRow; y < endRow; ++y) {
            const DeepRow row{source, plan, scratch, y, RowBytes(source, y)};
            CountRows(row);
            std::fill(std::begin(scratch.networkMedians.first), std::end(scratch.networkMedians.first), -1);
            for (int first = stripFirst; first < stripFirst + stripPixels; first += kDeepChunk) {
                const int pixels = std::min(kDeepChunk, stripFirst + stripPixels - first);
                FilterDeepChunk(row, output, stripFirst, stripPixels, first, pixels);
            }
        }
    }
}

}  // namespace PELK_KERNEL_NAMESPACE
