#include "engine/filter/kernels/fast_column_sums.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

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

// Bands of the run over `columns` columns from their first in-frame one:
// each new band is the band before it (`previous`, ignored when the first
// new band is band 0, the centre row alone) plus two rows. `rows` holds the
// rows the new bands add, in order, from that first column (rows outside the
// frame read zeros). All new bands in one pass: each row is read once, the
// running sums stay in registers.
template <bool fromCentre, std::size_t... band>
void MakeBands(const std::uint8_t* const* rows, const std::uint32_t* __restrict previous, int columns,
               std::uint32_t* __restrict made, std::index_sequence<band...>) {
    constexpr std::size_t kRows = 2 * sizeof...(band) - (fromCentre ? 1 : 0);
    // The bands never overlap the frame; saying so lets compilers vectorise.
    const std::uint8_t* __restrict pixels[kRows];
    for (std::size_t j = 0; j < kRows; ++j) pixels[j] = rows[j];
    for (int k = 0; k < columns; ++k) {
        std::uint32_t redBlue = fromCentre ? 0 : previous[k];
        std::uint32_t green = fromCentre ? 0 : previous[k + kBandGreen];
        auto addRow = [&](std::size_t j) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels[j] + static_cast<std::ptrdiff_t>(k) * 4, sizeof pixel);
            redBlue += pixel & 0xff00ffu;
            green += pixel & 0xff00u;
        };
        auto makeBand = [&](std::size_t b) {
            if (!fromCentre || b > 0) addRow(2 * b - (fromCentre ? 1 : 0));
            addRow(2 * b + (fromCentre ? 0 : 1));
            made[b * kBandSpan + k] = redBlue;
            made[b * kBandSpan + kBandGreen + k] = green;
        };
        (makeBand(band), ...);
    }
}

template <bool fromCentre>
void MakeBandBatch(int newBands, const std::uint8_t* const* rows, const std::uint32_t* previous, int columns,
                   std::uint32_t* made) {
    // Four bands only from the centre: seven rows, where six rows and the band before fill the registers.
    if constexpr (fromCentre) {
        if (newBands == 4) return MakeBands<true>(rows, previous, columns, made, std::make_index_sequence<4>());
    }
    switch (newBands) {
    case 3: MakeBands<fromCentre>(rows, previous, columns, made, std::make_index_sequence<3>()); break;
    case 2: MakeBands<fromCentre>(rows, previous, columns, made, std::make_index_sequence<2>()); break;
    default: MakeBands<fromCentre>(rows, previous, columns, made, std::make_index_sequence<1>()); break;
    }
}

// Makes the run's bands up to `reach` from the rows of `disc`, which reaches that far.
void MakeBandsUpTo(const DiscRows& disc, int reach, int first, int pixels, int width, RowBands& bands) {
    const int base = first - kBandReach;
    const int span = pixels + 2 * kBandReach;
    const int columnFirst = std::max(base, 0);
    const int columnEnd = std::min(base + span, width);
    const int offset = columnFirst - base;
    const int columns = columnEnd - columnFirst;
    // The disc's in-frame rows are consecutive, from dy = topDy.
    const int topDy = disc.slot[0] - kMaxReach;
    auto rowAt = [&](int dy) {
        const int i = dy - topDy;
        if (i < 0 || i >= disc.rowCount) return reinterpret_cast<const std::uint8_t*>(bands.zeros);
        return disc.row[i] + static_cast<std::ptrdiff_t>(columnFirst) * 4;
    };
    for (int t = bands.count; t <= reach; ++t) {
        // Columns outside the frame hold no samples.
        std::uint32_t* redBlue = bands.columns + t * kBandSpan;
        for (std::uint32_t* sums : {redBlue, redBlue + kBandGreen}) {
            std::fill(sums, sums + offset, 0u);
            std::fill(sums + offset + columns, sums + span, 0u);
        }
    }
    // Four bands from the centre (seven rows), three after them (six rows)
    // a pass: about as many rows as the registers hold.
    for (int t = bands.count; t <= reach;) {
        const bool fromCentre = t == 0;
        const int newBands = std::min(reach - t + 1, fromCentre ? 4 : 3);
        const std::uint8_t* rows[7];
        int rowCount = 0;
        for (int band = t; band < t + newBands; ++band) {
            if (band > 0) rows[rowCount++] = rowAt(-band);
            rows[rowCount++] = rowAt(band);
        }
        std::uint32_t* made = bands.columns + t * kBandSpan + offset;
        if (fromCentre) {
            MakeBandBatch<true>(newBands, rows, nullptr, columns, made);
        } else {
            MakeBandBatch<false>(newBands, rows, made - kBandSpan, columns, made);
        }
        t += newBands;
    }
    bands.count = std::max(bands.count, reach + 1);
}

// Adds to the disc sums the band columns at terms[j][k], j = 0 ... count - 1,
// for pixels k = 0 ... pixels - 1 (terms point at red-blue sums, green lies
// kBandGreen further on). `start`: the sums begin here; `finish`: they end
// here and go out split by channel.
template <int count, bool start, bool finish>
void AddBandColumns(const std::uint32_t* const* terms, int pixels, std::uint32_t* __restrict discRedBlue,
                    std::uint32_t* __restrict discGreen, std::uint32_t* __restrict blue,
                    std::uint32_t* __restrict green, std::uint32_t* __restrict red) {
    const std::uint32_t* __restrict columns[count];
    for (int j = 0; j < count; ++j) columns[j] = terms[j];
    for (int k = 0; k < pixels; ++k) {
        std::uint32_t redBlue = start ? 0 : discRedBlue[k];
        std::uint32_t greenSum = start ? 0 : discGreen[k];
        for (int j = 0; j < count; ++j) {
            redBlue += columns[j][k];
            greenSum += columns[j][k + kBandGreen];
        }
        if (finish) {
            blue[k] = redBlue & 0xffffu;
            red[k] = redBlue >> 16;
            green[k] = greenSum >> 8;
        } else {
            discRedBlue[k] = redBlue;
            discGreen[k] = greenSum;
        }
    }
}

template <int count>
void AddBandColumnBatch(const std::uint32_t* const* terms, bool start, bool finish, int pixels, ColumnSums& work,
                        ChunkSums& sums) {
    auto add = [&](auto startHere, auto finishHere) {
        AddBandColumns<count, decltype(startHere)::value, decltype(finishHere)::value>(
            terms, pixels, work.discRedBlue, work.discGreen, sums.blue, sums.green, sums.red);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (start && finish) {
        add(Yes{}, Yes{});
    } else if (start) {
        add(Yes{}, No{});
    } else if (finish) {
        add(No{}, Yes{});
    } else {
        add(No{}, No{});
    }
}

// A disc of reach up to kBandReach: at column offset dx it covers the rows
// at least |dx| wide, and since half-widths never grow away from the centre
// row those are the band of the farthest such row.
void BandDiscSums(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work, ChunkSums& sums) {
    RowBands& bands = work.bands;
    if (bands.count <= disc.reach) MakeBandsUpTo(disc, disc.reach, first, pixels, width, bands);
    const std::int8_t* halfWidths = discRowHalfWidths.halfWidth[disc.diameter - kMinDiameter] + kMaxReach;
    // bandAt[m]: the farthest row at least m wide, found going outwards in m.
    int bandAt[kBandReach + 1];
    for (int m = 0, band = disc.reach; m <= disc.reach; ++m) {
        while (halfWidths[band] < m) --band;
        bandAt[m] = band;
    }
    const std::uint32_t* terms[2 * kBandReach + 1];
    int termCount = 0;
    for (int dx = -disc.reach; dx <= disc.reach; ++dx) {
        terms[termCount++] = bands.columns + bandAt[std::abs(dx)] * kBandSpan + kBandReach + dx;
    }
    // Up to seven columns a pass: discs of reach up to 3 take one.
    for (int done = 0; done < termCount;) {
        const int batch = std::min(termCount - done, 7);
        const bool start = done == 0;
        const bool finish = done + batch == termCount;
        const std::uint32_t* const* batchTerms = terms + done;
        switch (batch) {
        case 7: AddBandColumnBatch<7>(batchTerms, start, finish, pixels, work, sums); break;
        case 6: AddBandColumnBatch<6>(batchTerms, start, finish, pixels, work, sums); break;
        case 5: AddBandColumnBatch<5>(batchTerms, start, finish, pixels, work, sums); break;
        case 4: AddBandColumnBatch<4>(batchTerms, start, finish, pixels, work, sums); break;
        case 3: AddBandColumnBatch<3>(batchTerms, start, finish, pixels, work, sums); break;
        case 2: AddBandColumnBatch<2>(batchTerms, start, finish, pixels, work, sums); break;
        default: AddBandColumnBatch<1>(batchTerms, start, finish, pixels, work, sums); break;
        }
        done += batch;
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

void StartColumnSums(ColumnSums& work) {
    work.bands.count = 0;
    std::fill(std::begin(work.bands.zeros), std::end(work.bands.zeros), 0u);
}

void ForgetRowBands(ColumnSums& work) { work.bands.count = 0; }

void ColumnSumDiscs(const DiscRows& disc, int first, int pixels, int width, ColumnSums& work,
                    ChunkSums& sums) {
    if (disc.reach <= kBandReach) {
        BandDiscSums(disc, first, pixels, width, work, sums);
    } else if (disc.interiorCount <= kNarrowSumCount) {
        NarrowDiscSums(disc, first, pixels, width, work, sums);
    } else {
        WideDiscSums(disc, first, pixels, width, work, sums);
    }
}

}  // namespace PELK_KERNEL_NAMESPACE
