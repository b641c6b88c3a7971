#include "engine/fast_median.h"

#include <algorithm>


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// How many bytes of a 16-byte mask are 0xff.
inline int CountMarked(__m128i mask) {
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(mask, _mm_set1_epi8(1)), _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// 0xff in the first `lanes` (1 ... 15) bytes, 0 in the others: the last,
// partial block of samples is counted in one go.
inline __m128i LanesBefore(int lanes) {
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(lanes)), lane);
}
#endif

// Samples of values[0 .. count - 1] equal to `value` (0 ... 255). The bytes
// up to the next multiple of 16 must be readable (their values do not matter).
int CountEqual(const std::uint8_t* values, int count, int value) {
    int equal = 0;
    int k = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    for (; k + 16 <= count; k += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        equal += CountMarked(_mm_cmpeq_epi8(chunk, wanted));
    }
    if (k < count) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        equal += CountMarked(_mm_and_si128(_mm_cmpeq_epi8(chunk, wanted), LanesBefore(count - k)));
    }
    return equal;
#else
    for (; k < count; ++k) equal += values[k] == value;
    return equal;
#endif
}

// Samples of values[0 .. count - 1] below and equal to `value` (0 ... 255),
// in one pass, with the same padding as CountEqual.
struct BelowAndEqual {
    int below;
    int equal;
};

BelowAndEqual CountBelowAndEqual(const std::uint8_t* values, int count, int value) {
#if defined(__SSE2__)
    // A mark is -1: subtracting it adds one to a byte counter (at most 50
    // blocks, so no counter overflows); one sum of the counters at the end.
    const __m128i limits = _mm_set1_epi8(static_cast<char>(value));
    __m128i notBelow = _mm_setzero_si128();
    __m128i equal = _mm_setzero_si128();
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        notBelow = _mm_sub_epi8(notBelow, _mm_cmpeq_epi8(_mm_subs_epu8(limits, chunk), _mm_setzero_si128()));
        equal = _mm_sub_epi8(equal, _mm_cmpeq_epi8(chunk, limits));
    }
    if (k < count) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        const __m128i lanes = LanesBefore(count - k);
        notBelow = _mm_sub_epi8(
            notBelow, _mm_and_si128(_mm_cmpeq_epi8(_mm_subs_epu8(limits, chunk), _mm_setzero_si128()), lanes));
        equal = _mm_sub_epi8(equal, _mm_and_si128(_mm_cmpeq_epi8(chunk, limits), lanes));
    }
    auto total = [](__m128i counters) {
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    };
    return {count - total(notBelow), total(equal)};
#else
    BelowAndEqual counts{0, 0};
    for (int k = 0; k < count; ++k) {
        counts.below += values[k] < value;
        counts.equal += values[k] == value;
    }
    return counts;
#endif
}

// Up to this many samples comparing every pair beats counting.
constexpr int kSmallSelection = 24;

}  // namespace

// How far from the candidate the median is looked for without a walk.
constexpr int kNearBelow = 3;
constexpr int kNearCount = 6;

int WindowRank(HistogramWindow& window, int channel, int rank) {
    const std::int32_t* histogram = window.histogram[channel];
    int value = window.candidate[channel];
    int below = window.below[channel];
    if (value >= kNearBelow && value + kNearCount - kNearBelow <= 256) {
        // The counts of the values next to the candidate, and the samples
        // below the first of them: if the median lies among them it is found
        // by counting, without a branch per value.
        const std::int32_t* near = histogram + value - kNearBelow;
        int first = below;
        for (int j = 0; j < kNearBelow; ++j) first -= near[j];
        int total = first;
        for (int j = 0; j < kNearCount; ++j) total += near[j];
        if (first <= rank && rank < total) {
            int through = first;
            int passed = 0;
            int belowMedian = first;
            for (int j = 0; j < kNearCount; ++j) {
                through += near[j];
                const int before = through <= rank;
                passed += before;
                belowMedian += before * near[j];
            }
            value += passed - kNearBelow;
            window.candidate[channel] = value;
            window.below[channel] = belowMedian;
            return value;
        }
    }
    while (below > rank) {
        --value;
        below -= histogram[value];
    }
    while (below + histogram[value] <= rank) {
        below += histogram[value];
        ++value;
    }
    window.candidate[channel] = value;
    window.below[channel] = below;
    return value;
}

int WindowRankWithRing(HistogramWindow& window, int channel, const std::uint8_t* ring, int ringCount,
                       bool ringInside, int rank) {
    const std::int32_t* histogram = window.histogram[channel];
    int value = window.candidate[channel];
    int windowBelow = window.below[channel];
    const int sign = ringInside ? -1 : 1;
    // Samples of the adjusted set below `value`, and at a value.
    const BelowAndEqual atCandidate = CountBelowAndEqual(ring, ringCount, value);
    int below = windowBelow + sign * atCandidate.below;
    if (below <= rank && rank < below + histogram[value] + sign * atCandidate.equal) {
        // The median stays: neighbouring pixels' discs share most samples.
        return value;
    }
    auto countAt = [&](int all, int at) {
        if (ringInside && all == 0) return 0;
        return all + sign * CountEqual(ring, ringCount, at);
    };
    while (below > rank) {
        --value;
        const int all = histogram[value];
        below -= countAt(all, value);
        windowBelow -= all;
    }
    for (;;) {
        const int all = histogram[value];
        const int here = countAt(all, value);
        if (below + here > rank) break;
        below += here;
        windowBelow += all;
        ++value;
    }
    window.candidate[channel] = value;
    window.below[channel] = windowBelow;
    return value;
}

namespace {

// Puts the smaller of two samples (0 ... 255) in `low`, the larger in
// `high`, without a branch: the samples are random, a branch would miss half
// the time.
inline void Order(int& low, int& high) {
    const int difference = high - low;
    const int swap = difference & -static_cast<int>(static_cast<unsigned>(difference) >> 31);
    low += swap;
    high -= swap;
}

// The middle of five and of nine values by fixed exchange networks: the
// common interior windows of diameters 3 and 4. `order(low, high)` puts the
// smaller value in low; values are samples, or pixels whose bytes are
// ordered one by one.
template <typename Value, typename OrderValues>
Value MiddleOfFive(Value p0, Value p1, Value p2, Value p3, Value p4, OrderValues order) {
    order(p0, p1);
    order(p3, p4);
    order(p0, p3);
    order(p1, p4);
    order(p1, p2);
    order(p2, p3);
    order(p1, p2);
    return p2;
}

template <typename Value, typename OrderValues>
Value MiddleOfNine(const Value* p, OrderValues order) {
    Value p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3], p4 = p[4], p5 = p[5], p6 = p[6], p7 = p[7],
          p8 = p[8];
    order(p1, p2);
    order(p4, p5);
    order(p7, p8);
    order(p0, p1);
    order(p3, p4);
    order(p6, p7);
    order(p1, p2);
    order(p4, p5);
    order(p7, p8);
    order(p0, p3);
    order(p5, p8);
    order(p4, p7);
    order(p3, p6);
    order(p1, p4);
    order(p2, p5);
    order(p4, p7);
    order(p4, p2);
    order(p6, p4);
    order(p4, p2);
    return p4;
}

int MiddleOfFive(const std::uint8_t* samples) {
    return MiddleOfFive<int>(samples[0], samples[1], samples[2], samples[3], samples[4], Order);
}

int MiddleOfNine(const std::uint8_t* samples) {
    const int values[9] = {samples[0], samples[1], samples[2], samples[3], samples[4],
                           samples[5], samples[6], samples[7], samples[8]};
    return MiddleOfNine(values, Order);
}

#if defined(__SSE2__)
inline void OrderBytes(__m128i& low, __m128i& high) {
    const __m128i smaller = _mm_min_epu8(low, high);
    high = _mm_max_epu8(low, high);
    low = smaller;
}

inline __m128i PixelLane(std::uint32_t pixel) { return _mm_cvtsi32_si128(static_cast<int>(pixel)); }
#endif

}  // namespace

std::uint32_t MiddleOfFivePixels(const std::uint32_t* pixels) {
#if defined(__SSE2__)
    const __m128i middle = MiddleOfFive(PixelLane(pixels[0]), PixelLane(pixels[1]), PixelLane(pixels[2]),
                                        PixelLane(pixels[3]), PixelLane(pixels[4]), OrderBytes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(middle)) & 0xffffffu;
#else
    std::uint32_t result = 0;
    for (int channel = 0; channel < 3; ++channel) {
        auto sample = [&](int k) { return static_cast<int>(pixels[k] >> (8 * channel) & 0xffu); };
        const int middle = MiddleOfFive<int>(sample(0), sample(1), sample(2), sample(3), sample(4), Order);
        result |= static_cast<std::uint32_t>(middle) << (8 * channel);
    }
    return result;
#endif
}

std::uint32_t MiddleOfNinePixels(const std::uint32_t* pixels) {
#if defined(__SSE2__)
    __m128i lanes[9];
    for (int k = 0; k < 9; ++k) lanes[k] = PixelLane(pixels[k]);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(MiddleOfNine(lanes, OrderBytes))) & 0xffffffu;
#else
    std::uint32_t result = 0;
    for (int channel = 0; channel < 3; ++channel) {
        int samples[9];
        for (int k = 0; k < 9; ++k) samples[k] = static_cast<int>(pixels[k] >> (8 * channel) & 0xffu);
        result |= static_cast<std::uint32_t>(MiddleOfNine(samples, Order)) << (8 * channel);
    }
    return result;
#endif
}

int SelectRank(const std::uint8_t* samples, int count, int rank, std::uint16_t* counts) {
    if (count == 9 && rank == 4) return MiddleOfNine(samples);
    if (count == 5 && rank == 2) return MiddleOfFive(samples);
    if (count <= kSmallSelection) {
        // The sample with `rank` smaller ones, or with fewer smaller and
        // enough equal ones: every comparison runs, none is branched on.
        for (int k = 0; k < count; ++k) {
            const int value = samples[k];
            int smaller = 0;
            int notLarger = 0;
            for (int j = 0; j < count; ++j) {
                smaller += samples[j] < value;
                notLarger += samples[j] <= value;
            }
            if (smaller <= rank && rank < notLarger) return value;
        }
        return samples[0];  // not reached: some sample holds every rank
    }
    // Counting, with 16 coarse bins to find the right run of fine ones fast.
    std::uint16_t* coarse = counts + 256;
    for (int k = 0; k < count; ++k) {
        ++counts[samples[k]];
        ++coarse[samples[k] >> 4];
    }
    int bin = 0;
    int below = 0;
    while (below + coarse[bin] <= rank) below += coarse[bin++];
    int value = bin * 16;
    while (below + counts[value] <= rank) below += counts[value++];
    for (int k = 0; k < count; ++k) {
        counts[samples[k]] = 0;
        coarse[samples[k] >> 4] = 0;
    }
    return value;
}
