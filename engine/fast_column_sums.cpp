#include "engine/fast_column_sums.h"

#include <algorithm>
#include <cstring>

namespace {

inline std::uint64_t PackColumn(std::uint32_t redBlue, std::uint32_t green) {
    return (redBlue & 0xffffu) | static_cast<std::uint64_t>(green) << (kSumChannelBits - 8) |
           static_cast<std::uint64_t>(redBlue >> 16) << (2 * kSumChannelBits);
}

}  // namespace

void ColumnSumDiscs(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    std::uint64_t* sums) {
    const int reach = disc.reach;
    // Columns base ... base + span - 1; those outside the frame stay zero.
    const int base = first - reach;
    const int span = pixels + 2 * reach;
    const int columnFirst = std::max(base, 0);
    const int columnEnd = std::min(base + span, width);
    for (int k = 0; k < pixels; ++k) sums[k] = 0;
    bool done[kDiscRowSlots] = {};
    for (int i = 0; i < disc.rowCount; ++i) {
        if (done[i]) continue;
        const int halfWidth = disc.halfWidth[i];
        std::fill(work.redBlue, work.redBlue + span, 0u);
        std::fill(work.green, work.green + span, 0u);
        // Every in-frame row with this half-width belongs to the group; at
        // most 31 samples of 255 fit each 16-bit field.
        for (int j = i; j < disc.rowCount; ++j) {
            if (done[j] || disc.halfWidth[j] != halfWidth) continue;
            done[j] = true;
            // The sums never overlap the frame; saying so lets compilers vectorise.
            const std::uint8_t* __restrict row = disc.row[j] + static_cast<std::ptrdiff_t>(columnFirst) * 4;
            std::uint32_t* __restrict redBlue = work.redBlue + (columnFirst - base);
            std::uint32_t* __restrict green = work.green + (columnFirst - base);
            for (int k = 0; k < columnEnd - columnFirst; ++k) {
                std::uint32_t pixel;
                std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(k) * 4, sizeof pixel);
                redBlue[k] += pixel & 0xff00ffu;
                green[k] += pixel & 0xff00u;
            }
        }
        std::uint64_t running = 0;
        work.prefix[0] = 0;
        for (int c = 0; c < span; ++c) {
            running += PackColumn(work.redBlue[c], work.green[c]);
            work.prefix[c + 1] = running;
        }
        // Pixel first + k covers columns first + k - h ... first + k + h,
        // prefix indices k + reach - h ... k + reach + h + 1.
        const std::uint64_t* low = work.prefix + reach - halfWidth;
        const std::uint64_t* high = work.prefix + reach + halfWidth + 1;
        for (int k = 0; k < pixels; ++k) sums[k] += high[k] - low[k];
    }
}
