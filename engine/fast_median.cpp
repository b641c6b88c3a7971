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
#endif

// Samples of values[0 .. count - 1] below `limit` (0 ... 255).
int CountBelow(const std::uint8_t* values, int count, int limit) {
    int below = 0;
    int k = 0;
#if defined(__SSE2__)
    // limit - value saturates to 0 exactly where value >= limit.
    const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
    for (; k + 16 <= count; k += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        below += 16 - CountMarked(_mm_cmpeq_epi8(_mm_subs_epu8(limits, chunk), _mm_setzero_si128()));
    }
#endif
    for (; k < count; ++k) below += values[k] < limit;
    return below;
}

// Samples of values[0 .. count - 1] equal to `value` (0 ... 255).
int CountEqual(const std::uint8_t* values, int count, int value) {
    int equal = 0;
    int k = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    for (; k + 16 <= count; k += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        equal += CountMarked(_mm_cmpeq_epi8(chunk, wanted));
    }
#endif
    for (; k < count; ++k) equal += values[k] == value;
    return equal;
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
    int below = windowBelow + sign * CountBelow(ring, ringCount, value);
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

// The middle of five and of nine samples by fixed exchange networks: the
// common interior windows of diameters 3 and 4.
int MiddleOfFive(const std::uint8_t* samples) {
    int p0 = samples[0], p1 = samples[1], p2 = samples[2], p3 = samples[3], p4 = samples[4];
    Order(p0, p1);
    Order(p3, p4);
    Order(p0, p3);
    Order(p1, p4);
    Order(p1, p2);
    Order(p2, p3);
    Order(p1, p2);
    return p2;
}

int MiddleOfNine(const std::uint8_t* samples) {
    int p0 = samples[0], p1 = samples[1], p2 = samples[2], p3 = samples[3], p4 = samples[4];
    int p5 = samples[5], p6 = samples[6], p7 = samples[7], p8 = samples[8];
    Order(p1, p2);
    Order(p4, p5);
    Order(p7, p8);
    Order(p0, p1);
    Order(p3, p4);
    Order(p6, p7);
    Order(p1, p2);
    Order(p4, p5);
    Order(p7, p8);
    Order(p0, p3);
    Order(p5, p8);
    Order(p4, p7);
    Order(p3, p6);
    Order(p1, p4);
    Order(p2, p5);
    Order(p4, p7);
    Order(p4, p2);
    Order(p6, p4);
    Order(p4, p2);
    return p4;
}

}  // namespace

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
