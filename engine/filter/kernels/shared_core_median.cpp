#include "engine/filter/kernels/shared_core_median.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/filter/disc_windows.h"

#if PELK_KERNELS_USE_AVX2
#include <immintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {

#if PELK_KERNELS_USE_AVX2
namespace {

// Below this diameter the sliding histograms are as fast: their steps are
// few, and a small core leaves most of each disc to the fringe.
constexpr int kLeastSharedDiameter = 16;
// Pixels ask for the smoothing diameter scaled down by their deviation, so
// on a grainy picture most of them ask for one to a few less, the more the
// larger the diameter: a group serves diameter / kDiametersPerShared of them
// (2 at diameter 16, 4 at 32). Each one more adds to every pixel's fringe
// and widens the range its median is looked for in.
constexpr int kDiametersPerShared = 8;
// A chunk's group runs where at least all but 1 / kLeastWantedPart of its
// interior pixels ask for its medians.
constexpr int kLeastWantedPart = 4;

// Half-width of the disc of `diameter` on row dy from its centre, -1 where
// the row lies outside it.
int HalfWidthAt(int diameter, int dy) {
    if (dy < -kMaxReach || dy > kMaxReach) return -1;
    return discRowHalfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
}

int DiscCount(int diameter) {
    int count = 0;
    for (int dy = -kMaxReach; dy <= kMaxReach; ++dy) {
        const int h = HalfWidthAt(diameter, dy);
        if (h >= 0) count += 2 * h + 1;
    }
    return count;
}

// Core and fringes for discs of diameters low ... high; false where the
// discs do not nest, a fringe is too large for byte counters, or the core
// is too small to bound every median.
bool LayOutCore(int low, int high, std::ptrdiff_t pitch, SharedCore& core) {
    core.lowDiameter = low;
    core.highDiameter = high;
    core.reach = DiscReach(high);
    for (int diameter = low; diameter < high; ++diameter) {
        for (int dy = -kMaxReach; dy <= kMaxReach; ++dy) {
            if (HalfWidthAt(diameter, dy) > HalfWidthAt(diameter + 1, dy)) return false;
        }
    }
    // On each row the narrowest of the group's discs of the low diameter.
    auto coreHalfWidth = [&](int dy) {
        int narrowest = kMaxReach;
        for (int j = 0; j < kCoreRows; ++j) narrowest = std::min(narrowest, HalfWidthAt(low, dy - j));
        return narrowest;
    };
    core.coreRowCount = 0;
    core.coreCount = 0;
    for (int dy = -kMaxReach; dy <= kMaxReach + kCoreRows - 1; ++dy) {
        const int h = coreHalfWidth(dy);
        if (h < 0) continue;
        core.coreDy[core.coreRowCount] = dy;
        core.coreHalfWidth[core.coreRowCount] = h;
        ++core.coreRowCount;
        core.coreCount += 2 * h + 1;
    }
    // Every median of diameter d has rank r = N / 2 among the N samples of
    // its disc, and F = N - coreCount of them lie in the fringe: it is at
    // least the core's sample of rank r - F and at most that of rank r.
    core.lowRank = core.coreCount;
    core.highRank = 0;
    std::fill(core.rankPlusOne, core.rankPlusOne + kMaxDiameter + 1, 0);
    for (int diameter = low; diameter <= high; ++diameter) {
        const int count = DiscCount(diameter);
        const int rank = count / 2;
        core.rankPlusOne[diameter] = rank + 1;
        core.lowRank = std::min(core.lowRank, rank - (count - core.coreCount));
        core.highRank = std::max(core.highRank, rank);
    }
    if (core.lowRank < 0 || core.highRank >= core.coreCount) return false;
    for (int j = 0; j < kCoreRows; ++j) {
        int count = 0;
        for (int diameter = low; diameter <= high; ++diameter) {
            core.fringeFirst[j][diameter - low] = count;
            for (int dy = -kMaxReach; dy <= kMaxReach; ++dy) {
                const int h = HalfWidthAt(diameter, dy);
                // Samples already counted: the core's, or the disc's one diameter less.
                const int held = diameter == low ? coreHalfWidth(dy + j) : HalfWidthAt(diameter - 1, dy);
                for (int dx = -h; dx <= h; ++dx) {
                    if (std::abs(dx) <= held) continue;
                    if (count == kCoreFringeSize) return false;
                    core.fringe[j][count++] = static_cast<std::ptrdiff_t>(dy + j) * pitch + dx * 4;
                }
            }
        }
        core.fringeFirst[j][high - low + 1] = count;
    }
    return true;
}

}  // namespace
#endif

void PlanSharedCore(int smoothingDiameter, std::ptrdiff_t pitch, SharedCore& core) {
    core.usable = false;
#if PELK_KERNELS_USE_AVX2
    if (smoothingDiameter < kLeastSharedDiameter) return;
    const int high = smoothingDiameter;
    for (int low = std::max(kMinDiameter, high - high / kDiametersPerShared + 1); low <= high; ++low) {
        if (LayOutCore(low, high, pitch, core)) {
            core.usable = true;
            return;
        }
    }
#else
    static_cast<void>(smoothingDiameter);
    static_cast<void>(pitch);
#endif
}

bool GroupRowsInside(const SharedCore& core, int y0, int height) {
    return core.usable && y0 >= core.reach && y0 + kCoreRows - 1 + core.reach < height;
}

#if PELK_KERNELS_USE_AVX2
namespace {

// Running totals of the eight 32-bit lanes: lane i gets lanes 0 ... i.
inline __m256i PrefixSums(__m256i x) {
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i low = _mm256_shuffle_epi32(x, 0xff);
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(low, low, 0x08));
}

// Lane i gets lanes i ... 7.
inline __m256i SuffixSums(__m256i x) {
    x = _mm256_add_epi32(x, _mm256_srli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_srli_si256(x, 8));
    const __m256i high = _mm256_shuffle_epi32(x, 0x00);
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(high, high, 0x81));
}

inline unsigned LanesBelow(__m256i limit, __m256i values) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, values))));
}

// Moves `value` to the histogram's sample of rank `rank`, with `below` the
// samples under it: sixteen counts around it at once, a walk only when it
// moved eight or more.
void FindRank(const std::int32_t* histogram, int& value, int& below, int rank) {
    if (value >= 8 && value <= 247) {
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(histogram + value - 8));
        const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(histogram + value));
        const __m256i start = _mm256_set1_epi32(below);
        const __m256i belowLow = _mm256_sub_epi32(start, SuffixSums(before));  // below value - 8 + i
        const __m256i belowHigh = _mm256_add_epi32(start, PrefixSums(from));   // below value + 1 + i
        const __m256i limit = _mm256_set1_epi32(rank + 1);
        const unsigned low = LanesBelow(limit, belowLow);
        const unsigned high = LanesBelow(limit, belowHigh);
        alignas(32) std::int32_t totals[8];
        if (low == 0xffu && below <= rank && high != 0xffu) {
            const int up = __builtin_popcount(high);
            if (up > 0) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(totals), belowHigh);
                below = totals[up - 1];
            }
            value += up;
            return;
        }
        if (low != 0 && below > rank) {
            const int next = __builtin_popcount(low) - 1;
            _mm256_store_si256(reinterpret_cast<__m256i*>(totals), belowLow);
            value += next - 8;
            below = totals[next];
            return;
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
}

// counts[i] = samples below value + i for i = 1 ... spread + 1, where
// value + spread is the sample of rank `rank`; returns the spread, or
// kCoreWindow where it is that or more.
int FillWindow(const std::int32_t* histogram, int value, int below, int rank, std::int32_t* counts) {
    counts[0] = below;
    int running = below;
    for (int start = 0; start < kCoreWindow && value + start <= 248; start += 8) {
        const __m256i totals = _mm256_add_epi32(
            _mm256_set1_epi32(running),
            PrefixSums(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(histogram + value + start))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + start + 1), totals);
        const unsigned atMost = LanesBelow(_mm256_set1_epi32(rank + 1), totals);
        if (atMost != 0xffu) return start + __builtin_popcount(atMost);
        running = counts[start + 8];
    }
    // Near the top of the range, or wide: value by value.
    int i = 0;
    running = below;
    while (i < kCoreWindow && value + i <= 255 && running + histogram[value + i] <= rank) {
        running += histogram[value + i];
        counts[++i] = running;
    }
    if (i < kCoreWindow && value + i <= 255) counts[i + 1] = running + histogram[value + i];
    return i;
}

// The core's histogram sliding along the group's rows, the candidates
// kept at the least rank any median can take.
struct CoreSlide {
    SharedCore& core;
    const std::uint8_t* rows[kDiscRowSlots];
    int column;
    int value[3];
    int below[3];

    void Gather(int x) {
        std::memset(core.histogram, 0, sizeof core.histogram);
        for (int channel = 0; channel < 3; ++channel) {
            value[channel] = 128;
            below[channel] = 0;
        }
        for (int i = 0; i < core.coreRowCount; ++i) {
            const int h = core.coreHalfWidth[i];
            for (int dx = -h; dx <= h; ++dx) {
                const std::uint8_t* sample = rows[i] + 4 * static_cast<std::ptrdiff_t>(x + dx);
                for (int channel = 0; channel < 3; ++channel) {
                    ++core.histogram[channel][sample[channel]];
                    below[channel] += sample[channel] < value[channel];
                }
            }
        }
        column = x;
    }

    // The window of the current column, to slot `slot`.
    void ReadWindow(int slot) {
        for (int channel = 0; channel < 3; ++channel) {
            FindRank(core.histogram[channel], value[channel], below[channel], core.lowRank);
            const int spread = FillWindow(core.histogram[channel], value[channel], below[channel], core.highRank,
                                          core.windows[slot].below[channel]);
            core.base[4 * slot + channel] = static_cast<std::uint8_t>(value[channel]);
            core.spread[4 * slot + channel] = static_cast<std::uint8_t>(spread < kCoreWindow ? spread : 255);
        }
        core.base[4 * slot + 3] = 0;
        core.spread[4 * slot + 3] = 0;
    }

    // Steps right up to column end - 1, reading the window of every column
    // it reaches to slot column - firstSlotColumn. The samples below the
    // candidates are counted eight steps at a time by vector compares of the
    // samples entering and leaving; the counters themselves one by one.
    void SlideTo(int end, int firstSlotColumn) {
        const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
        while (column + 1 < end) {
            const int x = column + 1;
            const int steps = std::min(8, end - x);
            const __m256i lanes =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(steps), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __m256i threshold =
                _mm256_xor_si256(_mm256_set1_epi32(value[0] | value[1] << 8 | value[2] << 16), flip);
            __m256i change = _mm256_setzero_si256();
            for (int i = 0; i < core.coreRowCount; ++i) {
                const int h = core.coreHalfWidth[i];
                const std::uint8_t* row = rows[i] + 4 * static_cast<std::ptrdiff_t>(x);
                const auto* entering = reinterpret_cast<const int*>(row + 4 * h);
                const auto* leaving = reinterpret_cast<const int*>(row - 4 * (h + 1));
                const __m256i in = _mm256_xor_si256(_mm256_maskload_epi32(entering, lanes), flip);
                const __m256i out = _mm256_xor_si256(_mm256_maskload_epi32(leaving, lanes), flip);
                change = _mm256_sub_epi8(change, _mm256_cmpgt_epi8(threshold, in));
                change = _mm256_add_epi8(change, _mm256_cmpgt_epi8(threshold, out));
            }
            alignas(32) std::int8_t changes[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(changes), change);
            const int candidate[3] = {value[0], value[1], value[2]};
            int running[3] = {below[0], below[1], below[2]};
            for (int step = 0; step < steps; ++step) {
                const int at = x + step;
                for (int i = 0; i < core.coreRowCount; ++i) {
                    const int h = core.coreHalfWidth[i];
                    const std::uint8_t* in = rows[i] + 4 * static_cast<std::ptrdiff_t>(at + h);
                    const std::uint8_t* out = rows[i] + 4 * static_cast<std::ptrdiff_t>(at - 1 - h);
                    for (int channel = 0; channel < 3; ++channel) {
                        ++core.histogram[channel][in[channel]];
                        --core.histogram[channel][out[channel]];
                    }
                }
                for (int channel = 0; channel < 3; ++channel) {
                    running[channel] += changes[4 * step + channel];
                    value[channel] = candidate[channel];
                    below[channel] = running[channel];
                }
                column = at;
                ReadWindow(at - firstSlotColumn);
            }
        }
    }
};

// The medians of row j of the group for the eight columns from x, whose
// windows lie in slots from `slot`; lanes found go to core.medians and
// core.served where their columns lie in wanted ... wantedEnd - 1 (chunk
// columns from `first`).
void SearchBlock(SharedCore& core, const std::uint8_t* groupRow, int j, int x, int slot, int first, int wantedFirst,
                 int wantedEnd) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i one = _mm256_set1_epi8(1);
    int diameters[8];
    alignas(32) std::int32_t laneDiameters[8];
    alignas(32) std::int32_t ranks[8];
    int wanted = 0;
    for (int lane = 0; lane < 8; ++lane) {
        const int column = x + lane;
        const bool inChunk = column >= wantedFirst && column < wantedEnd;
        diameters[lane] = inChunk ? core.laneDiameter[j][column - first] : 0;
        wanted |= diameters[lane];
        // Lanes nobody asked for count as discs of the high diameter.
        const int diameter = diameters[lane] != 0 ? diameters[lane] : core.highDiameter;
        laneDiameters[lane] = diameter * 0x010101;
        ranks[lane] = core.rankPlusOne[diameter];
    }
    if (wanted == 0) return;
    const __m256i laneDiameter = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneDiameters));
    const __m256i rankPlusOne = _mm256_load_si256(reinterpret_cast<const __m256i*>(ranks));
    const __m256i base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(core.base + 4 * slot));
    const __m256i spread = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(core.spread + 4 * slot));
    const __m256i wide = _mm256_cmpeq_epi8(spread, _mm256_set1_epi8(static_cast<char>(0xff)));
    constexpr int kWindowStride = static_cast<int>(sizeof(CoreWindow) / sizeof(std::int32_t));
    const __m256i laneStart =
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(kWindowStride));
    const auto* windows = reinterpret_cast<const int*>(&core.windows[slot].below[0][0]);
    const std::uint8_t* centre = groupRow + 4 * static_cast<std::ptrdiff_t>(x);
    const std::ptrdiff_t* fringe = core.fringe[j];
    const int* fringeFirst = core.fringeFirst[j];
    const int groups = core.highDiameter - core.lowDiameter + 1;
    auto countBelow = [&](__m256i candidate, int from, int to) {
        __m256i counts = _mm256_setzero_si256();
        for (int q = from; q < to; ++q) {
            const __m256i samples =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + fringe[q])), flip);
            counts = _mm256_sub_epi8(counts, _mm256_cmpgt_epi8(candidate, samples));
        }
        return counts;
    };
    // Each lane's median lies in base + lo ... base + hi.
    __m256i lo = _mm256_setzero_si256();
    __m256i hi = _mm256_andnot_si256(wide, spread);
    for (;;) {
        const __m256i open = _mm256_xor_si256(_mm256_cmpeq_epi8(lo, hi), _mm256_set1_epi8(-1));
        if (_mm256_testz_si256(open, open)) break;
        const __m256i mid = _mm256_sub_epi8(_mm256_avg_epu8(lo, hi), _mm256_and_si256(_mm256_xor_si256(lo, hi), one));
        // Fringe samples at most base + mid: below base + mid + 1, which
        // stays at most 255 in every open lane.
        const __m256i candidate = _mm256_xor_si256(_mm256_add_epi8(_mm256_add_epi8(base, mid), one), flip);
        __m256i counts = countBelow(candidate, fringeFirst[0], fringeFirst[1]);
        for (int group = 1; group < groups; ++group) {
            // Lanes whose diameter is at least the group's hold its samples.
            const auto leastBelow = static_cast<char>(core.lowDiameter + group - 1);
            const __m256i holds = _mm256_cmpgt_epi8(laneDiameter, _mm256_set1_epi8(leastBelow));
            const __m256i groupCounts = countBelow(candidate, fringeFirst[group], fringeFirst[group + 1]);
            counts = _mm256_add_epi8(counts, _mm256_and_si256(holds, groupCounts));
        }
        // The fringe samples the median needs to be at most base + mid: its
        // rank plus one less the core's samples at most base + mid.
        __m256i need = _mm256_setzero_si256();
        for (int channel = 0; channel < 3; ++channel) {
            const __m256i offset = _mm256_and_si256(_mm256_srli_epi32(mid, 8 * channel), _mm256_set1_epi32(0xff));
            const __m256i channelStart = _mm256_set1_epi32(channel * (kCoreWindow + 2) + 1);
            const __m256i index = _mm256_add_epi32(_mm256_add_epi32(laneStart, channelStart), offset);
            const __m256i coreCounts = _mm256_i32gather_epi32(windows, index, 4);
            __m256i part = _mm256_sub_epi32(rankPlusOne, coreCounts);
            part = _mm256_min_epi32(_mm256_max_epi32(part, _mm256_setzero_si256()), _mm256_set1_epi32(255));
            need = _mm256_or_si256(need, _mm256_slli_epi32(part, 8 * channel));
        }
        const __m256i atMost = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(counts, need), counts), open);
        hi = _mm256_blendv_epi8(hi, mid, atMost);
        lo = _mm256_blendv_epi8(lo, _mm256_add_epi8(mid, one), _mm256_andnot_si256(atMost, open));
    }
    alignas(32) std::uint32_t medians[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(medians), _mm256_add_epi8(base, lo));
    const auto wideLanes = static_cast<unsigned>(_mm256_movemask_epi8(wide));
    for (int lane = 0; lane < 8; ++lane) {
        if (diameters[lane] == 0 || (wideLanes >> (4 * lane) & 0x7u) != 0) continue;
        const int k = x + lane - first;
        core.served[j][k] = 1;
        core.medians[j][k] = medians[lane] & 0xffffffu;
    }
}

}  // namespace
#endif

void SharedCoreMedians(const FrameView& source, int y0, int first, int pixels, SharedCore& core) {
    std::memset(core.served, 0, sizeof core.served);
#if PELK_KERNELS_USE_AVX2
    // Interior columns of the chunk, and from where the core slides: blocks
    // of eight columns, the last one moved left to end at the last column.
    const int wantedFirst = std::max(first, core.reach);
    const int wantedEnd = std::min(first + pixels, source.width - core.reach);
    const int start = std::min(wantedFirst, wantedEnd - 8);
    if (start < core.reach) return;
    // The slide costs about as much as the sliding histograms' steps along
    // all the rows: it pays only where most pixels take its medians.
    int wanted = 0;
    for (int j = 0; j < kCoreRows; ++j) {
        for (int x = wantedFirst; x < wantedEnd; ++x) wanted += core.laneDiameter[j][x - first] != 0;
    }
    if (wanted * kLeastWantedPart < (kLeastWantedPart - 1) * kCoreRows * (wantedEnd - wantedFirst)) return;
    const std::uint8_t* groupRow = PixelBytes(source, 0, y0);
    CoreSlide slide{core, {}, 0, {}, {}};
    for (int i = 0; i < core.coreRowCount; ++i) slide.rows[i] = groupRow + core.coreDy[i] * source.pitch;
    slide.Gather(start);
    // Parts of at most kCoreColumns columns, of nearly equal length so that
    // each holds a block of eight.
    const int length = wantedEnd - start;
    const int parts = (length + kCoreColumns - 1) / kCoreColumns;
    for (int part = 0; part < parts; ++part) {
        const int partFirst = start + part * length / parts;
        const int partEnd = start + (part + 1) * length / parts;
        if (part == 0) slide.ReadWindow(0);
        slide.SlideTo(partEnd, partFirst);
        for (int j = 0; j < kCoreRows; ++j) {
            for (int x = partFirst; x < partEnd; x += 8) {
                const int block = std::min(x, partEnd - 8);
                SearchBlock(core, groupRow, j, block, block - partFirst, first, wantedFirst, wantedEnd);
            }
        }
    }
#else
    static_cast<void>(source);
    static_cast<void>(y0);
    static_cast<void>(first);
    static_cast<void>(pixels);
#endif
}

}  // namespace PELK_KERNEL_NAMESPACE
