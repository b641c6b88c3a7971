// Exchange networks that find the median of a whole disc (diameters 3 to 16)
// with no branch on the samples, for the kernels to run one output pixel per
// vector lane. Each network sorts the disc's columns, merges the sorted
// columns pairwise (Batcher's odd-even merge), drops after every merge the
// samples that can no longer be the median, and keeps only the exchanges
// whose results reach the median. Built at compile time: the kernels unroll
// a network into straight code, its wires in registers.
#pragma once

#include <cstdint>

#include "engine/filter/disc_windows.h"

// The diameters the networks are built for.
constexpr int kNetworkLowDiameter = 3;
constexpr int kNetworkHighDiameter = 16;
constexpr int kNetworkMaxInputs = 193;  // the samples of the disc of diameter 16
constexpr int kNetworkMaxSteps = 2560;

// One exchange: the smaller of wires a and b to a, the larger to b. Where
// only one of the two results is read again, the other is harmless.
struct NetworkStep {
    std::uint8_t a;
    std::uint8_t b;
};

// Wire k starts as the sample at (dx[k], dy[k]) from the centre; after the
// steps, wire `median` holds the sample at sorted position inputCount / 2.
struct MedianNetwork {
    int diameter;
    int inputCount;
    std::int8_t dx[kNetworkMaxInputs];
    std::int8_t dy[kNetworkMaxInputs];
    int stepCount;
    NetworkStep steps[kNetworkMaxSteps];
    int median;
};

namespace median_network_building {

// A sorted list of wires, smallest first.
constexpr int kMaxListLength = 256;

struct WireList {
    int length;
    int wire[kMaxListLength];
};

// A padding position: larger than every sample, so exchanges with it are
// settled while the network is built and cost nothing.
constexpr int kPad = -1;

// Exchanges as Batcher's networks order them, before the ones that never
// reach the median are dropped.
constexpr int kMaxRawSteps = 4 * kNetworkMaxSteps;

struct Builder {
    int rawCount;
    NetworkStep raw[kMaxRawSteps];
    // Positions of the list being sorted or merged, each a wire or kPad.
    int position[2 * kMaxListLength];
    // Samples still in play, and the sorted position the median has among them.
    int remaining;
    int rank;
    WireList lists[kDiscRowSlots];  // one per column of the disc at first
    int listCount;
};

// Orders positions p < q: the smaller value to p.
constexpr void Exchange(Builder& builder, int p, int q) {
    const int low = builder.position[p];
    const int high = builder.position[q];
    if (high == kPad) return;
    if (low == kPad) {
        builder.position[p] = high;
        builder.position[q] = low;
        return;
    }
    builder.raw[builder.rawCount++] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
}

// Batcher's odd-even merge of positions lo ... hi (a power of two of them,
// both halves sorted), comparing elements r apart.
constexpr void OddEvenMerge(Builder& builder, int lo, int hi, int r) {
    const int step = 2 * r;
    if (step < hi - lo) {
        OddEvenMerge(builder, lo, hi, step);
        OddEvenMerge(builder, lo + r, hi, step);
        for (int p = lo + r; p < hi - r; p += step) Exchange(builder, p, p + r);
    } else {
        Exchange(builder, lo, lo + r);
    }
}

constexpr void OddEvenMergeSort(Builder& builder, int lo, int hi) {
    if (hi - lo < 1) return;
    const int middle = lo + (hi - lo) / 2;
    OddEvenMergeSort(builder, lo, middle);
    OddEvenMergeSort(builder, middle + 1, hi);
    OddEvenMerge(builder, lo, hi, 1);
}

constexpr int PowerOfTwoAtLeast(int length) {
    int power = 1;
    while (power < length) power *= 2;
    return power;
}

constexpr void SortList(Builder& builder, WireList& list) {
    const int padded = PowerOfTwoAtLeast(list.length);
    for (int p = 0; p < padded; ++p) builder.position[p] = p < list.length ? list.wire[p] : kPad;
    OddEvenMergeSort(builder, 0, padded - 1);
    for (int p = 0; p < list.length; ++p) list.wire[p] = builder.position[p];
}

// Merges `from` into `into`, both sorted.
constexpr void MergeLists(Builder& builder, WireList& into, const WireList& from) {
    const int half = PowerOfTwoAtLeast(into.length > from.length ? into.length : from.length);
    for (int p = 0; p < half; ++p) {
        builder.position[p] = p < into.length ? into.wire[p] : kPad;
        builder.position[half + p] = p < from.length ? from.wire[p] : kPad;
    }
    OddEvenMerge(builder, 0, 2 * half - 1, 1);
    into.length += from.length;
    for (int p = 0; p < into.length; ++p) into.wire[p] = builder.position[p];
}

// Drops from a sorted list the samples that cannot be the median: one with
// more than `rank` samples at or below it lies above the median; one with
// at least remaining - rank samples at or above it lies below, and leaving
// it out moves the median one place down.
constexpr void DropOutsiders(Builder& builder, WireList& list) {
    for (bool dropped = true; dropped;) {
        dropped = false;
        if (list.length > builder.rank + 1) {
            builder.remaining -= list.length - (builder.rank + 1);
            list.length = builder.rank + 1;
            dropped = true;
        }
        const int low = list.length - (builder.remaining - builder.rank);
        if (low > 0) {
            for (int p = low; p < list.length; ++p) list.wire[p - low] = list.wire[p];
            list.length -= low;
            builder.remaining -= low;
            builder.rank -= low;
            dropped = true;
        }
    }
}

// Whether each raw step's results are read on the way to the median wire:
// walking back from the median, a step counts where either wire it writes
// is still to be read, and then both wires it reads are.
constexpr int MarkStepsReachingMedian(const Builder& builder, int median, bool* reaches) {
    bool live[kNetworkMaxInputs] = {};
    live[median] = true;
    int count = 0;
    for (int k = builder.rawCount - 1; k >= 0; --k) {
        const NetworkStep step = builder.raw[k];
        reaches[k] = live[step.a] || live[step.b];
        if (!reaches[k]) continue;
        live[step.a] = true;
        live[step.b] = true;
        ++count;
    }
    return count;
}

// Keeps the exchanges whose results are read on the way to the median wire.
constexpr void KeepStepsReachingMedian(const Builder& builder, MedianNetwork& network) {
    bool reaches[kMaxRawSteps] = {};
    network.stepCount = MarkStepsReachingMedian(builder, network.median, reaches);
    int next = 0;
    for (int k = 0; k < builder.rawCount; ++k) {
        if (reaches[k]) network.steps[next++] = builder.raw[k];
    }
}

// The index of the shortest list other than `other` (-1: none).
constexpr int ShortestList(const Builder& builder, int other) {
    int shortest = -1;
    for (int c = 0; c < builder.listCount; ++c) {
        if (c != other && (shortest < 0 || builder.lists[c].length < builder.lists[shortest].length)) shortest = c;
    }
    return shortest;
}

constexpr MedianNetwork BuildMedianNetwork(int diameter) {
    MedianNetwork network{};
    Builder builder{};
    network.diameter = diameter;
    const int reach = DiscReach(diameter);
    // One list per column, wires numbered column by column.
    int wires = 0;
    for (int dx = -reach; dx <= reach; ++dx) {
        WireList& column = builder.lists[builder.listCount++];
        for (int dy = -reach; dy <= reach; ++dy) {
            const int halfWidth = kDiscHalfWidths[diameter - kMinDiameter][dy < 0 ? -dy : dy];
            if (halfWidth < (dx < 0 ? -dx : dx)) continue;
            network.dx[wires] = static_cast<std::int8_t>(dx);
            network.dy[wires] = static_cast<std::int8_t>(dy);
            column.wire[column.length++] = wires++;
        }
    }
    network.inputCount = wires;
    builder.remaining = wires;
    builder.rank = wires / 2;
    for (int c = 0; c < builder.listCount; ++c) {
        SortList(builder, builder.lists[c]);
        DropOutsiders(builder, builder.lists[c]);
    }
    // Merge the two shortest lists until one is left.
    while (builder.listCount > 1) {
        const int first = ShortestList(builder, -1);
        const int second = ShortestList(builder, first);
        const int into = first < second ? first : second;
        const int from = first < second ? second : first;
        MergeLists(builder, builder.lists[into], builder.lists[from]);
        DropOutsiders(builder, builder.lists[into]);
        for (int c = from + 1; c < builder.listCount; ++c) builder.lists[c - 1] = builder.lists[c];
        --builder.listCount;
    }
    network.median = builder.lists[0].wire[builder.rank];
    KeepStepsReachingMedian(builder, network);
    return network;
}

}  // namespace median_network_building

// The network of a diameter from kNetworkLowDiameter to kNetworkHighDiameter.
constexpr MedianNetwork BuildMedianNetwork(int diameter) {
    return median_network_building::BuildMedianNetwork(diameter);
}
