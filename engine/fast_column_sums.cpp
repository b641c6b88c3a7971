#include "engine/fast_column_sums.h"

#include <algorithm>
#include <cstring>

#if PELK_KERNELS_USE_SSE2
#include <emmintrin.h>
#endif

namespace PELK_KERNEL_NAMESPACE {

namespace {

inline std::uint64_t PackColumn(std::uint32_t redBlue, std::uint32_t green) {
    return (redBlue & 0xffffu) | static_cast<std::uint64_t>(green) << (kSumChannelBits - 8) |
           static_cast<std::uint64_t>(redBlue >> 16) << (2 * kSumChannelBits);
}

// Adds the red-blue and green words of rows[j][first ... end - 1], j = 0
// ... count - 1, to the column sums starting at redBlue[0], green[0]; with
// `assign`, stores them instead. Several rows at once: fewer passes over
// the column sums.
template <int count, bool assign = false>
void AddRows(const std::uint8_t* const* rows, int first, int end, std::uint32_t* __restrict redBlue,
             std::uint32_t* __restrict green) {
    // The sums never overlap the frame; saying so lets compilers vectorise.
    const std::uint8_t* __restrict pixels[count];
    for (int j = 0; j < count; ++j) pixels[j] = rows[j] + static_cast<std::ptrdiff_t>(first) * 4;
    for (int k = 0; k < end - first; ++k) {
        std::uint32_t rowsRedBlue = assign ? 0 : redBlue[k];
        std::uint32_t rowsGreen = assign ? 0 : green[k];
        for (int j = 0; j < count; ++j) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels[j] + static_cast<std::ptrdiff_t>(k) * 4, sizeof pixel);
            rowsRedBlue += pixel & 0xff00ffu;
            rowsGreen += pixel & 0xff00u;
        }
        redBlue[k] = rowsRedBlue;
        green[k] = rowsGreen;
    }
}

template <int count>
void AddOrStoreRows(const std::uint8_t* const* rows, int first, int end, std::uint32_t* redBlue,
                    std::uint32_t* green, bool assign) {
    if (assign) {
        AddRows<count, true>(rows, first, end, redBlue, green);
    } else {
        AddRows<count>(rows, first, end, redBlue, green);
    }
}

// AddRows for any number of rows, three at a time; with `assign` the
// first pass stores.
void AddRowGroup(const std::uint8_t* const* rows, int count, int first, int end, std::uint32_t* redBlue,
                 std::uint32_t* green, bool assign) {
    int done = 0;
    for (; count - done >= 3; done += 3, assign = false) {
        AddOrStoreRows<3>(rows + done, first, end, redBlue, green, assign);
    }
    if (count - done == 2) AddOrStoreRows<2>(rows + done, first, end, redBlue, green, assign);
    if (count - done == 1) AddOrStoreRows<1>(rows + done, first, end, redBlue, green, assign);
}

// Column sums of one group of the disc's rows (those with half-width
// disc.halfWidth[i]) over columns base ... base + span - 1; columns outside
// the frame stay zero. Marks the group's rows in `done`.
void SumGroupColumns(const DiscRows& disc, int i, int base, int span, int width, ColumnSums& work,
                     bool* done) {
    const int columnFirst = std::max(base, 0);
    const int columnEnd = std::min(base + span, width);
    std::fill(work.redBlue, work.redBlue + span, 0u);
    std::fill(work.green, work.green + span, 0u);
    // At most 31 samples of 255 fit each 16-bit field.
    for (int j = i; j < disc.rowCount; ++j) {
        if (done[j] || disc.halfWidth[j] != disc.halfWidth[i]) continue;
        done[j] = true;
        AddRows<1>(&disc.row[j], columnFirst, columnEnd, work.redBlue + (columnFirst - base),
                   work.green + (columnFirst - base));
    }
}

// A narrow disc's sum at pixel k is the sum over dx = -reach ... reach of the
// column sums, at column k + dx, of the rows whose half-width is at least
// |dx|. Going from the widest rows inwards, one set of column sums gains the
// rows of half-width m and then gives the sums of columns k - m and k + m:
// every step is a plain loop over arrays, which compilers vectorise.
void NarrowDiscSums(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    ChunkSums& sums) {
    const int reach = disc.reach;
    const int base = first - reach;
    const int span = pixels + 2 * reach;
    const int columnFirst = std::max(base, 0);
    const int columnEnd = std::min(base + span, width);
    std::uint32_t* __restrict columnRedBlue = work.redBlue;
    std::uint32_t* __restrict columnGreen = work.green;
    std::uint32_t* __restrict discRedBlue = work.discRedBlue;
    std::uint32_t* __restrict discGreen = work.discGreen;
    // Columns outside the frame stay zero; the others are first stored by
    // the widest rows (the centre row is always among them), then added to.
    std::fill(columnRedBlue, columnRedBlue + (columnFirst - base), 0u);
    std::fill(columnGreen, columnGreen + (columnFirst - base), 0u);
    std::fill(columnRedBlue + (columnEnd - base), columnRedBlue + span, 0u);
    std::fill(columnGreen + (columnEnd - base), columnGreen + span, 0u);
    bool columnsStored = false;
    for (int m = reach; m >= 0; --m) {
        std::uint32_t* redBlueInFrame = columnRedBlue + (columnFirst - base);
        std::uint32_t* greenInFrame = columnGreen + (columnFirst - base);
        const std::uint8_t* group[kDiscRowSlots];
        int groupCount = 0;
        for (int i = 0; i < disc.rowCount; ++i) {
            if (disc.halfWidth[i] == m) group[groupCount++] = disc.row[i];
        }
        AddRowGroup(group, groupCount, columnFirst, columnEnd, redBlueInFrame, greenInFrame, !columnsStored);
        columnsStored = columnsStored || groupCount > 0;
        // The widest rows start the disc sums (reach is at least 1).
        const bool first = m == reach;
        const std::uint32_t* __restrict rightRedBlue = columnRedBlue + reach + m;
        const std::uint32_t* __restrict rightGreen = columnGreen + reach + m;
        if (m == 0) {
            // The centre column ends the sums, which go out split by channel.
            for (int k = 0; k < pixels; ++k) {
                const std::uint32_t redBlue = discRedBlue[k] + rightRedBlue[k];
                sums.blue[k] = redBlue & 0xffffu;
                sums.red[k] = redBlue >> 16;
                sums.green[k] = (discGreen[k] + rightGreen[k]) >> 8;
            }
            return;
        }
        const std::uint32_t* __restrict leftRedBlue = columnRedBlue + reach - m;
        const std::uint32_t* __restrict leftGreen = columnGreen + reach - m;
        if (first) {
            for (int k = 0; k < pixels; ++k) {
                discRedBlue[k] = rightRedBlue[k] + leftRedBlue[k];
                discGreen[k] = rightGreen[k] + leftGreen[k];
            }
            continue;
        }
        for (int k = 0; k < pixels; ++k) {
            discRedBlue[k] += rightRedBlue[k] + leftRedBlue[k];
            discGreen[k] += rightGreen[k] + leftGreen[k];
        }
    }
}

void WideDiscSums(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                  ChunkSums& sums) {
    const int reach = disc.reach;
    const int base = first - reach;
    const int span = pixels + 2 * reach;
    std::uint64_t* discSums = work.discSums;
    std::fill(discSums, discSums + pixels, std::uint64_t{0});
    bool done[kDiscRowSlots] = {};
    for (int i = 0; i < disc.rowCount; ++i) {
        if (done[i]) continue;
        SumGroupColumns(disc, i, base, span, width, work, done);
        std::uint64_t running = 0;
        work.prefix[0] = 0;
        for (int c = 0; c < span; ++c) {
            running += PackColumn(work.redBlue[c], work.green[c]);
            work.prefix[c + 1] = running;
        }
        const int halfWidth = disc.halfWidth[i];
        const std::uint64_t* low = work.prefix + reach - halfWidth;
        const std::uint64_t* high = work.prefix + reach + halfWidth + 1;
        for (int k = 0; k < pixels; ++k) discSums[k] += high[k] - low[k];
    }
    for (int k = 0; k < pixels; ++k) {
        sums.blue[k] = static_cast<std::uint32_t>(SumOfChannel(discSums[k], 0));
        sums.green[k] = static_cast<std::uint32_t>(SumOfChannel(discSums[k], 1));
        sums.red[k] = static_cast<std::uint32_t>(SumOfChannel(discSums[k], 2));
    }
}

}  // namespace

void ColumnSumDiscs(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    ChunkSums& sums) {
    if (disc.interiorCount <= kNarrowSumCount) {
        NarrowDiscSums(disc, first, pixels, width, work, sums);
    } else {
        WideDiscSums(disc, first, pixels, width, work, sums);
    }
}

}  // namespace PELK_KERNEL_NAMESPACE
