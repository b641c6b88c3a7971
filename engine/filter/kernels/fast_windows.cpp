#include "engine/filter/kernels/fast_windows.h"

#if PELK_KERNELS_USE_SSE2
#include <emmintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {

void PrepareDiscRows(const FrameView& source, int y, int diameter, DiscRows& disc) {
    const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(source.pixels);
    const int reach = DiscReach(diameter);
    disc.pitch = source.pitch;
    disc.frame = base;
    disc.diameter = diameter;
    disc.reach = reach;
    disc.interiorCount = 0;
    disc.rowCount = 0;
    const int firstDy = std::max(-reach, -y);
    const int lastDy = std::min(reach, source.height - 1 - y);
    for (int dy = firstDy; dy <= lastDy; ++dy) {
        const int i = disc.rowCount++;
        disc.slot[i] = dy + kMaxReach;
        disc.halfWidth[i] = discRowHalfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
        const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(y + dy) * source.pitch;
        disc.row[i] = base + rowOffset;
        disc.enter[i] = rowOffset + 4 * disc.halfWidth[i];
        disc.leave[i] = rowOffset - 4 * (disc.halfWidth[i] + 1);
        disc.interiorCount += 2 * disc.halfWidth[i] + 1;
    }
}

void ListRing(const DiscRows& rows, const std::int8_t* outerHalfWidths,
              const std::int8_t* innerHalfWidths, RingList& list) {
    int count = 0;
    auto add = [&](int dy, int dx) {
        if (count < kRingListSize) {
            list.offsets[count] = static_cast<std::ptrdiff_t>(dy) * rows.pitch + dx * 4;
        }
        ++count;
    };
    for (int i = 0; i < rows.rowCount; ++i) {
        const int dy = rows.slot[i] - kMaxReach;
        const int h = outerHalfWidths[rows.slot[i]];
        const int inner = innerHalfWidths[rows.slot[i]];
        if (inner == h) continue;
        if (inner < 0) {
            for (int dx = -h; dx <= h; ++dx) add(dy, dx);
            continue;
        }
        for (int dx = -h; dx < -inner; ++dx) add(dy, dx);
        for (int dx = inner + 1; dx <= h; ++dx) add(dy, dx);
    }
    list.count = std::min(count, kRingListSize + 1);
}

int CountClippedInFrame(const DiscRows& disc, int x, int width) {
    int count = 0;
    for (int i = 0; i < disc.rowCount; ++i) {
        const int h = disc.halfWidth[i];
        count += std::min(x + h, width - 1) - std::max(x - h, 0) + 1;
    }
    return count;
}

void StartHistogramWindow(HistogramWindow& window) {
    window.centre = -1;
    for (int channel = 0; channel < 3; ++channel) {
        window.candidate[channel] = 128;
        window.below[channel] = 0;
    }
    std::memset(window.histogram, 0, sizeof window.histogram);
}

namespace {

// 1 when value < limit, else 0, for values and limits in 0 ... 255, without
// a comparison the compiler might turn into a flag-to-register sequence.
inline int IsBelow(int value, int limit) {
    return static_cast<int>(static_cast<unsigned>(value - limit) >> 31);
}

// The window's counters held in locals while a move runs, so that the
// compiler keeps them in registers between histogram updates.
struct HistogramUpdate {
    HistogramWindow& window;
    int candidate[3];
    int below[3];

    explicit HistogramUpdate(HistogramWindow& target)
        : window(target),
          candidate{target.candidate[0], target.candidate[1], target.candidate[2]},
          below{target.below[0], target.below[1], target.below[2]} {}

    void Add(std::uint32_t pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(pixel, channel);
            ++window.histogram[channel][value];
            below[channel] += IsBelow(value, candidate[channel]);
        }
    }
    void Remove(std::uint32_t pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(pixel, channel);
            --window.histogram[channel][value];
            below[channel] -= IsBelow(value, candidate[channel]);
        }
    }
    void Finish() const {
        for (int channel = 0; channel < 3; ++channel) window.below[channel] = below[channel];
    }
};

// Counts, for the three channels at once, the entering and the leaving
// samples of a step that lie below the window's candidates.
#if PELK_KERNELS_USE_SSE2
// The entering and the leaving pixel side by side in 16-bit lanes (blue,
// green, red, alpha, then the same for the leaving one); a lane compare with
// the candidates gives -1 where a sample lies below.
struct BelowCounter {
    __m128i limits;
    __m128i below = _mm_setzero_si128();

    explicit BelowCounter(const int* candidate)
        : limits(_mm_setr_epi16(static_cast<short>(candidate[0]), static_cast<short>(candidate[1]),
                                static_cast<short>(candidate[2]), 0, static_cast<short>(candidate[0]),
                                static_cast<short>(candidate[1]), static_cast<short>(candidate[2]), 0)) {}

    void Count(std::uint32_t entering, std::uint32_t leaving) {
        const __m128i pair = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(entering)),
                                                _mm_cvtsi32_si128(static_cast<int>(leaving)));
        below = _mm_sub_epi16(below, _mm_cmpgt_epi16(limits, _mm_unpacklo_epi8(pair, _mm_setzero_si128())));
    }
    int Change(int channel) const {
        alignas(16) std::int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), below);
        return lanes[channel] - lanes[channel + 4];
    }
};
#else
// In 16-bit fields of a word (blue 0-15, red 16-31, green 32-47, where the
// pixel keeps blue and red): candidate + 255 - sample has bit 8 set exactly
// when the sample is below the candidate, and adding those bits counts them
// (at most 31, which fits the field).
inline std::uint64_t SpreadChannels(std::uint32_t pixel) {
    const std::uint64_t wide = pixel;
    return (wide | wide << 24) & 0x000000ff00ff00ffu;
}

struct BelowCounter {
    static constexpr std::uint64_t kFieldBit8 = 0x0000010001000100u;
    std::uint64_t limits;
    std::uint64_t entersBelow = 0;
    std::uint64_t leavesBelow = 0;

    explicit BelowCounter(const int* candidate)
        : limits(SpreadChannels(static_cast<std::uint32_t>(candidate[0] | candidate[1] << 8 | candidate[2] << 16)) +
                 0x000000ff00ff00ffu) {}

    void Count(std::uint32_t entering, std::uint32_t leaving) {
        entersBelow += (limits - SpreadChannels(entering)) & kFieldBit8;
        leavesBelow += (limits - SpreadChannels(leaving)) & kFieldBit8;
    }
    int Change(int channel) const {
        constexpr int kField[3] = {0, 2, 1};
        const int shift = 16 * kField[channel] + 8;
        return static_cast<int>(entersBelow >> shift & 0xffu) - static_cast<int>(leavesBelow >> shift & 0xffu);
    }
};
#endif

// Counts the entering pixel's three channels in and the leaving one's out.
// Each pixel is loaded once and split in registers: the step is bound by
// its loads more than by its arithmetic.
inline void MoveSampleCounts(std::int32_t* __restrict blue, std::int32_t* __restrict green,
                             std::int32_t* __restrict red, std::uint32_t entering, std::uint32_t leaving) {
    ++blue[entering & 0xffu];
    --blue[leaving & 0xffu];
    ++green[entering >> 8 & 0xffu];
    --green[leaving >> 8 & 0xffu];
    ++red[entering >> 16 & 0xffu];
    --red[leaving >> 16 & 0xffu];
}

// One step right with no disc row touching a frame edge: per disc row one
// sample enters and one leaves, for each of the three channels.
void StepHistograms(HistogramWindow& window, const DiscRows& disc, int x) {
    std::int32_t* __restrict blue = window.histogram[0];
    std::int32_t* __restrict green = window.histogram[1];
    std::int32_t* __restrict red = window.histogram[2];
    // Held in locals: the histogram updates could otherwise be taken to change them.
    const std::uint8_t* const frame = disc.frame + static_cast<std::ptrdiff_t>(x) * 4;
    const std::ptrdiff_t* const enterOffsets = disc.enter;
    const std::ptrdiff_t* const leaveOffsets = disc.leave;
    const int rowCount = disc.rowCount;
    BelowCounter below(window.candidate);
    for (int i = 0; i < rowCount; ++i) {
        std::uint32_t enter;
        std::uint32_t leave;
        std::memcpy(&enter, frame + enterOffsets[i], sizeof enter);
        std::memcpy(&leave, frame + leaveOffsets[i], sizeof leave);
        MoveSampleCounts(blue, green, red, enter, leave);
        below.Count(enter, leave);
    }
    for (int channel = 0; channel < 3; ++channel) window.below[channel] += below.Change(channel);
}

// Rough cost, in samples, of clearing the histograms before a fresh gather.
constexpr int kClearCost = 48;

}  // namespace

void MoveHistogramWindow(HistogramWindow& window, const DiscRows& disc, int x, int width) {
    const int from = window.centre;
    if (from == x) return;
    if (x == from + 1 && ColumnsInside(disc, from, width) && ColumnsInside(disc, x, width)) {
        StepHistograms(window, disc, x);
        window.centre = x;
        return;
    }
    const bool fresh =
        from < 0 || 2 * std::min(x - from, 2 * disc.reach + 1) * disc.rowCount >
                        disc.interiorCount + kClearCost;
    if (fresh) {
        std::memset(window.histogram, 0, sizeof window.histogram);
        for (int channel = 0; channel < 3; ++channel) window.below[channel] = 0;
    }
    HistogramUpdate update(window);
    if (fresh) {
        VisitDisc(disc, x, width, [&](std::uint32_t pixel) { update.Add(pixel); });
    } else {
        VisitMove(disc, from, x, width, [&](std::uint32_t pixel) { update.Add(pixel); },
                  [&](std::uint32_t pixel) { update.Remove(pixel); });
    }
    update.Finish();
    window.centre = x;
}

}  // namespace PELK_KERNEL_NAMESPACE
