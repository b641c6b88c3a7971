#include "engine/filter/kernels/fast_median.h"

#include <algorithm>
#include <cstring>

#if PELK_KERNELS_USE_AVX2
#include <immintrin.h>
#elif PELK_KERNELS_USE_SSE2
#include <emmintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {

namespace {

#if PELK_KERNELS_USE_SSE2
// 0xff in the first `lanes` (1 ... 15) bytes, 0 in the others: the last,
// partial block is counted in one go.
inline __m128i LanesBefore(int lanes) {
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(lanes)), lane);
}
#endif

// Up to this many samples comparing every pair beats counting.
constexpr int kSmallSelection = 24;

}  // namespace

// How far from the candidate the median is looked for without a walk.
#if PELK_KERNELS_USE_SSE2
constexpr int kNearBelow = 4;
constexpr int kNearCount = 8;
#else
constexpr int kNearBelow = 3;
constexpr int kNearCount = 6;
#endif

namespace {

#if PELK_KERNELS_USE_SSE2
inline int LastLane(__m128i lanes) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(lanes, 0xff)); }
#endif

// The value at sorted position `rank` of one channel of the window.
inline int WindowRank(HistogramWindow& window, int channel, int rank) {
    const std::int32_t* histogram = window.histogram[channel];
    int value = window.candidate[channel];
    int below = window.below[channel];
#if PELK_KERNELS_USE_SSE2
    if (value >= kNearBelow && value + kNearCount - kNearBelow <= 256) {
        // The counts of the eight values from kNearBelow below the candidate,
        // and their running totals, in two registers: the median is among
        // them when the rank falls inside the totals, and then the values
        // whose running total does not pass the rank are the ones below it.
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(histogram + value - kNearBelow));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(histogram + value - kNearBelow + 4));
        __m128i lowTotals = _mm_add_epi32(low, _mm_slli_si128(low, 4));
        lowTotals = _mm_add_epi32(lowTotals, _mm_slli_si128(lowTotals, 8));
        __m128i highTotals = _mm_add_epi32(high, _mm_slli_si128(high, 4));
        highTotals = _mm_add_epi32(highTotals, _mm_slli_si128(highTotals, 8));
        highTotals = _mm_add_epi32(highTotals, _mm_shuffle_epi32(lowTotals, 0xff));
        const int first = below - LastLane(lowTotals);  // samples below the first of the eight
        const int limit = rank - first;
        if (limit >= 0 && limit < LastLane(highTotals)) {
            const __m128i bound = _mm_set1_epi32(limit + 1);
            const __m128i lowPassed = _mm_cmpgt_epi32(bound, lowTotals);
            const __m128i highPassed = _mm_cmpgt_epi32(bound, highTotals);
            // Running totals only grow, so the passed values come first, and
            // the last of the eight never passes.
            const unsigned passedMask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(lowPassed)) |
                                                              _mm_movemask_ps(_mm_castsi128_ps(highPassed)) << 4);
            const int passed = __builtin_ctz(~passedMask);
            __m128i counted = _mm_add_epi32(_mm_and_si128(lowPassed, low), _mm_and_si128(highPassed, high));
            counted = _mm_add_epi32(counted, _mm_shuffle_epi32(counted, 0x4e));
            counted = _mm_add_epi32(counted, _mm_shuffle_epi32(counted, 0xb1));
            value += passed - kNearBelow;
            window.candidate[channel] = value;
            window.below[channel] = first + _mm_cvtsi128_si32(counted);
            return value;
        }
    }
#else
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
#endif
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

}  // namespace

void WindowRanks(HistogramWindow& window, int rank, int* values) {
    for (int channel = 0; channel < 3; ++channel) values[channel] = WindowRank(window, channel, rank);
}

namespace {

// Per channel, the ring's samples below that channel's limit, and equal
// to the value just below it, to it and to the one just above it (these
// two wrap around at 0 and 255).
struct RingCounts {
    int below[3];
    int equalBelow[3];
    int equal[3];
    int equalAbove[3];
};

#if PELK_KERNELS_USE_SSE2
// 0xff in the bytes of the first `pixels` (1 ... 3) of a block of four.
inline __m128i PixelsBefore(int pixels) { return LanesBefore(4 * pixels); }

// Adds up byte counters by channel: byte 4 k + c counts for channel c.
inline void AddByChannel(__m128i counters, int* totals) {
    const __m128i zero = _mm_setzero_si128();
    __m128i words = _mm_add_epi16(_mm_unpacklo_epi8(counters, zero), _mm_unpackhi_epi8(counters, zero));
    words = _mm_add_epi16(words, _mm_srli_si128(words, 8));
    totals[0] = _mm_extract_epi16(words, 0);
    totals[1] = _mm_extract_epi16(words, 1);
    totals[2] = _mm_extract_epi16(words, 2);
}
#endif

// The pixels are read in blocks of four: `ring` must stay readable up to
// the next multiple of four (what lies there does not count).
RingCounts CountRing(const std::uint32_t* ring, int count, const int* limits) {
    RingCounts counts{};
#if PELK_KERNELS_USE_SSE2
    // A mark is -1: subtracting it adds one to a byte counter. A ring holds
    // fewer than 4 * 255 pixels, so no counter overflows.
    const __m128i limit = _mm_set1_epi32(limits[0] | limits[1] << 8 | limits[2] << 16);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i limitBelow = _mm_sub_epi8(limit, one);
    const __m128i limitAbove = _mm_add_epi8(limit, one);
    __m128i notBelow = _mm_setzero_si128();
    __m128i equalBelow = _mm_setzero_si128();
    __m128i equal = _mm_setzero_si128();
    __m128i equalAbove = _mm_setzero_si128();
    auto countBlock = [&](const std::uint32_t* block, __m128i valid) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        notBelow = _mm_sub_epi8(
            notBelow, _mm_and_si128(_mm_cmpeq_epi8(_mm_subs_epu8(limit, pixels), _mm_setzero_si128()), valid));
        equalBelow = _mm_sub_epi8(equalBelow, _mm_and_si128(_mm_cmpeq_epi8(pixels, limitBelow), valid));
        equal = _mm_sub_epi8(equal, _mm_and_si128(_mm_cmpeq_epi8(pixels, limit), valid));
        equalAbove = _mm_sub_epi8(equalAbove, _mm_and_si128(_mm_cmpeq_epi8(pixels, limitAbove), valid));
    };
    const __m128i all = _mm_set1_epi8(-1);
    int k = 0;
    for (; k + 4 <= count; k += 4) countBlock(ring + k, all);
    if (k < count) countBlock(ring + k, PixelsBefore(count - k));
    int notBelowTotals[3];
    AddByChannel(notBelow, notBelowTotals);
    AddByChannel(equalBelow, counts.equalBelow);
    AddByChannel(equal, counts.equal);
    AddByChannel(equalAbove, counts.equalAbove);
    for (int channel = 0; channel < 3; ++channel) counts.below[channel] = count - notBelowTotals[channel];
#else
    for (int k = 0; k < count; ++k) {
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(ring[k], channel);
            const int limit = limits[channel];
            counts.below[channel] += value < limit;
            counts.equalBelow[channel] += value == ((limit - 1) & 0xff);
            counts.equal[channel] += value == limit;
            counts.equalAbove[channel] += value == ((limit + 1) & 0xff);
        }
    }
#endif
    return counts;
}

// Samples of values[0 .. count - 1] equal to `value` (0 ... 255). The bytes
// up to the next multiple of 16 must be readable (their values do not matter).
int CountEqual(const std::uint8_t* values, int count, int value) {
    int equal = 0;
    int k = 0;
#if PELK_KERNELS_USE_SSE2
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    __m128i counters = _mm_setzero_si128();
    for (; k + 16 <= count; k += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, wanted));
    }
    if (k < count) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        counters = _mm_sub_epi8(counters, _mm_and_si128(_mm_cmpeq_epi8(chunk, wanted), LanesBefore(count - k)));
    }
    // At most 50 blocks: no byte counter overflows.
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    equal = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#else
    for (; k < count; ++k) equal += values[k] == value;
#endif
    return equal;
}

// Byte `channel` of pixels[0 .. count - 1] into samples, in blocks of 16:
// both must stay readable and writable up to the next multiple of 16.
void SplitChannel(const std::uint32_t* pixels, int count, int channel, std::uint8_t* samples) {
#if PELK_KERNELS_USE_SSE2
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i shift = _mm_cvtsi32_si128(8 * channel);
    auto channelOf = [&](const std::uint32_t* four) {
        const __m128i pixel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        return _mm_and_si128(_mm_srl_epi32(pixel, shift), low);
    };
    for (int k = 0; k < count; k += 16) {
        const __m128i first = _mm_packs_epi32(channelOf(pixels + k), channelOf(pixels + k + 4));
        const __m128i second = _mm_packs_epi32(channelOf(pixels + k + 8), channelOf(pixels + k + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + k), _mm_packus_epi16(first, second));
    }
#else
    for (int k = 0; k < count; ++k) samples[k] = static_cast<std::uint8_t>(ChannelOf(pixels[k], channel));
#endif
}

}  // namespace

void WindowRanksWithRing(HistogramWindow& window, const std::uint32_t* ring, int ringCount, bool ringInside,
                         int rank, int* values, std::uint8_t* samples) {
    const RingCounts atCandidates = CountRing(ring, ringCount, window.candidate);
    const int sign = ringInside ? -1 : 1;
    for (int channel = 0; channel < 3; ++channel) {
        const std::int32_t* histogram = window.histogram[channel];
        int value = window.candidate[channel];
        int windowBelow = window.below[channel];
        // Samples of the adjusted set below `value`.
        int below = windowBelow + sign * atCandidates.below[channel];
        if (value >= 1 && value <= 254) {
            // Neighbouring pixels' discs share most samples: the median mostly
            // stays or moves by one, which is settled without a branch.
            const int atValue = histogram[value] + sign * atCandidates.equal[channel];
            const int justBelow = histogram[value - 1] + sign * atCandidates.equalBelow[channel];
            const int justAbove = histogram[value + 1] + sign * atCandidates.equalAbove[channel];
            const int down = (rank < below) & (below - justBelow <= rank);
            const int stays = (below <= rank) & (rank < below + atValue);
            const int up = (below + atValue <= rank) & (rank < below + atValue + justAbove);
            if (down | stays | up) {
                value += up - down;
                window.candidate[channel] = value;
                window.below[channel] = windowBelow - down * histogram[value] + up * histogram[value - 1];
                values[channel] = value;
                continue;
            }
        } else if (below <= rank && rank < below + histogram[value] + sign * atCandidates.equal[channel]) {
            values[channel] = value;
            continue;
        }
        // The median moves: the ring's samples of this channel on their own,
        // to count them at each value the walk passes.
        SplitChannel(ring, ringCount, channel, samples);
        auto countAt = [&](int all, int at) {
            if (ringInside && all == 0) return 0;
            return all + sign * CountEqual(samples, ringCount, at);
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
        values[channel] = value;
    }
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

#if PELK_KERNELS_USE_SSE2
inline void OrderBytes(__m128i& low, __m128i& high) {
    const __m128i smaller = _mm_min_epu8(low, high);
    high = _mm_max_epu8(low, high);
    low = smaller;
}

inline __m128i PixelLane(std::uint32_t pixel) { return _mm_cvtsi32_si128(static_cast<int>(pixel)); }
#endif

#if PELK_KERNELS_USE_AVX2
using PixelBlock = __m256i;

inline void OrderBlocks(__m256i& low, __m256i& high) {
    const __m256i smaller = _mm256_min_epu8(low, high);
    high = _mm256_max_epu8(low, high);
    low = smaller;
}

inline __m256i LoadBlock(const std::uint8_t* pixels) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

inline void StoreColours(__m256i block, std::uint32_t* pixels) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_and_si256(block, _mm256_set1_epi32(0xffffff)));
}
#elif PELK_KERNELS_USE_SSE2
using PixelBlock = __m128i;

inline void OrderBlocks(__m128i& low, __m128i& high) { OrderBytes(low, high); }

inline __m128i LoadBlock(const std::uint8_t* pixels) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
}

inline void StoreColours(__m128i block, std::uint32_t* pixels) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_and_si128(block, _mm_set1_epi32(0xffffff)));
}
#endif

}  // namespace

std::uint32_t MiddleOfFivePixels(const std::uint32_t* pixels) {
#if PELK_KERNELS_USE_SSE2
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
#if PELK_KERNELS_USE_SSE2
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

void SmallDiscMedians(const std::uint8_t* centre, std::ptrdiff_t pitch, bool square, std::uint32_t* medians) {
#if PELK_KERNELS_USE_SSE2
    // Byte lane 4 k + c holds channel c of pixel k: the networks order every
    // channel of every pixel of the block at once.
    auto at = [&](int dy, int dx) { return LoadBlock(centre + dy * pitch + 4 * dx); };
    if (square) {
        PixelBlock values[9];
        for (int k = 0; k < 9; ++k) values[k] = at(k / 3 - 1, k % 3 - 1);
        StoreColours(MiddleOfNine(values, OrderBlocks), medians);
    } else {
        StoreColours(MiddleOfFive(at(-1, 0), at(0, -1), at(0, 0), at(0, 1), at(1, 0), OrderBlocks), medians);
    }
#else
    auto at = [&](int dy, int dx) {
        std::uint32_t pixel;
        std::memcpy(&pixel, centre + dy * pitch + 4 * dx, sizeof pixel);
        return pixel;
    };
    std::uint32_t pixels[9];
    if (square) {
        for (int k = 0; k < 9; ++k) pixels[k] = at(k / 3 - 1, k % 3 - 1);
        medians[0] = MiddleOfNinePixels(pixels);
    } else {
        const std::uint32_t cross[5] = {at(-1, 0), at(0, -1), at(0, 0), at(0, 1), at(1, 0)};
        medians[0] = MiddleOfFivePixels(cross);
    }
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

}  // namespace PELK_KERNEL_NAMESPACE
