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
constexpr int kNetworkMaxChain = 4;

// One exchange: the smaller of wires a and b to a, the larger to b. Where
// only one of the two results is read again, the other is harmless.
struct NetworkStep {
    std::uint8_t a;
    std::uint8_t b;
};

// Wire k starts as the sample at (dx[k], dy[k]) from the centre; after the
// steps, wire `median` holds the sample at sorted position inputCount / 2.
// A chain network also leaves the medians of discs nested in its own on
// wires of their own.
struct MedianNetwork {
    int diameter;
    // The discs, nested and ascending, whose medians the network finds, the
    // last of `diameter`, and the wires left with their medians.
    // Chain disc i's median is on its wire after the first chainStepEnd[i]
    // steps; later steps may move it.
    int chainLength;
    int chainDiameter[kNetworkMaxChain];
    int chainMedian[kNetworkMaxChain];
    int chainStepEnd[kNetworkMaxChain];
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
    bool sorted;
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
    // Samples still in play, and the sorted positions among them that a
    // median sought may have.
    int remaining;
    int rankLow;
    int rankHigh;
    WireList lists[kDiscRowSlots];  // one per column of the disc at first
    int listCount;
    int chainRawEnd[kNetworkMaxChain];  // the raw steps made when each chain disc's median is found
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

// Drops from a sorted list the samples that cannot be of a rank in the
// window rankLow ... rankHigh: one with more than rankHigh samples at or
// below it lies above the window; one with at least remaining - rankLow
// samples at or above it lies below, and leaving it out moves the window
// one place down.
constexpr void DropOutsiders(Builder& builder, WireList& list) {
    for (bool dropped = true; dropped;) {
        dropped = false;
        if (list.length > builder.rankHigh + 1) {
            builder.remaining -= list.length - (builder.rankHigh + 1);
            list.length = builder.rankHigh + 1;
            dropped = true;
        }
        const int low = list.length - (builder.remaining - builder.rankLow);
        if (low > 0) {
            for (int p = low; p < list.length; ++p) list.wire[p - low] = list.wire[p];
            list.length -= low;
            builder.remaining -= low;
            builder.rankLow -= low;
            builder.rankHigh -= low;
            dropped = true;
        }
    }
}

// Whether each raw step's results are read on the way to a median wire:
// walking back from the medians, a step counts where either wire it writes
// is still to be read, and then both wires it reads are.
constexpr int MarkStepsReachingMedians(const Builder& builder, const MedianNetwork& network, bool* reaches) {
    bool live[kNetworkMaxInputs] = {};
    int count = 0;
    for (int k = builder.rawCount - 1; k >= 0; --k) {
        // A chain disc's median is read once its own discs are merged.
        for (int i = 0; i < network.chainLength; ++i) {
            if (builder.chainRawEnd[i] == k + 1) live[network.chainMedian[i]] = true;
        }
        const NetworkStep step = builder.raw[k];
        reaches[k] = live[step.a] || live[step.b];
        if (!reaches[k]) continue;
        live[step.a] = true;
        live[step.b] = true;
        ++count;
    }
    return count;
}

// Keeps the exchanges whose results are read on the way to the median wires.
constexpr void KeepStepsReachingMedian(const Builder& builder, MedianNetwork& network) {
    bool reaches[kMaxRawSteps] = {};
    network.stepCount = MarkStepsReachingMedians(builder, network, reaches);
    int next = 0;
    for (int k = 0; k < builder.rawCount; ++k) {
        for (int i = 0; i < network.chainLength; ++i) {
            if (builder.chainRawEnd[i] == k) network.chainStepEnd[i] = next;
        }
        if (reaches[k]) network.steps[next++] = builder.raw[k];
    }
    for (int i = 0; i < network.chainLength; ++i) {
        if (builder.chainRawEnd[i] == builder.rawCount) network.chainStepEnd[i] = next;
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

// Sorts each list, then merges the two shortest lists until one is left,
// dropping after every step the samples outside the window of ranks.
constexpr void MergeAllLists(Builder& builder) {
    for (int c = 0; c < builder.listCount; ++c) {
        if (builder.lists[c].sorted) continue;
        SortList(builder, builder.lists[c]);
        builder.lists[c].sorted = true;
        DropOutsiders(builder, builder.lists[c]);
    }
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
}

constexpr bool InDisc(int diameter, int dx, int dy) {
    if (diameter < kMinDiameter) return false;
    const int reach = DiscReach(diameter);
    if (dy < -reach || dy > reach) return false;
    const int halfWidth = kDiscHalfWidths[diameter - kMinDiameter][dy < 0 ? -dy : dy];
    return halfWidth >= (dx < 0 ? -dx : dx);
}

// One list per column of the disc of `diameter`, of its samples outside
// the disc of `inner` (none: 0), wires numbered column by column from `wires`.
constexpr int AddColumnLists(Builder& builder, MedianNetwork& network, int diameter, int inner, int wires) {
    const int reach = DiscReach(diameter);
    for (int dx = -reach; dx <= reach; ++dx) {
        WireList column{};
        for (int dy = -reach; dy <= reach; ++dy) {
            if (!InDisc(diameter, dx, dy) || InDisc(inner, dx, dy)) continue;
            network.dx[wires] = static_cast<std::int8_t>(dx);
            network.dy[wires] = static_cast<std::int8_t>(dy);
            column.wire[column.length++] = wires++;
        }
        if (column.length > 0) builder.lists[builder.listCount++] = column;
    }
    return wires;
}

// The samples of the disc of `diameter`.
constexpr int DiscCount(int diameter) {
    int count = 0;
    const int reach = DiscReach(diameter);
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) count += InDisc(diameter, dx, dy);
    }
    return count;
}

// The network of the disc of the largest of `diameters` (ascending, each
// disc nested in the next) that also leaves the median of every smaller one
// on a wire of its own. The discs are merged from the innermost out, each
// ring's columns into what is left of the disc inside it, keeping of every
// disc only the ranks a median may still take: with e samples of the discs
// outside it, the outermost median lies among its ranks outer - e ... outer,
// which hold the medians of every disc between.
constexpr MedianNetwork BuildChainNetwork(const int* diameters, int diameterCount) {
    MedianNetwork network{};
    Builder builder{};
    const int outer = diameters[diameterCount - 1];
    const int outerCount = DiscCount(outer);
    const int outerRank = outerCount / 2;
    network.diameter = outer;
    network.chainLength = diameterCount;
    int wires = 0;
    int droppedBelow = 0;  // samples left out below every window so far
    for (int i = 0; i < diameterCount; ++i) {
        const int diameter = diameters[i];
        const int inner = i > 0 ? diameters[i - 1] : 0;
        const int firstWire = wires;
        wires = AddColumnLists(builder, network, diameter, inner, wires);
        const int count = DiscCount(diameter);
        const int windowLow = outerRank - (outerCount - count) > 0 ? outerRank - (outerCount - count) : 0;
        const int windowHigh = outerRank < count - 1 ? outerRank : count - 1;
        builder.remaining += wires - firstWire;
        builder.rankLow = windowLow - droppedBelow;
        builder.rankHigh = windowHigh - droppedBelow;
        const int rankLowBefore = builder.rankLow;
        MergeAllLists(builder);
        droppedBelow += rankLowBefore - builder.rankLow;
        network.chainDiameter[i] = diameter;
        network.chainMedian[i] = builder.lists[0].wire[count / 2 - droppedBelow];
        builder.chainRawEnd[i] = builder.rawCount;
    }
    network.inputCount = wires;
    network.median = network.chainMedian[diameterCount - 1];
    KeepStepsReachingMedian(builder, network);
    return network;
}

}  // namespace median_network_building

// The network of a diameter from kNetworkLowDiameter to kNetworkHighDiameter.
constexpr MedianNetwork BuildMedianNetwork(int diameter) {
    const int diameters[] = {diameter};
    return median_network_building::BuildChainNetwork(diameters, 1);
}

// The network of the disc of the largest of `diameters` (ascending, each
// disc nested in the next) that also finds the medians of the smaller
// ones: about as cheap as the largest's own network.
constexpr MedianNetwork BuildChainMedianNetwork(const int* diameters, int diameterCount) {
    return median_network_building::BuildChainNetwork(diameters, diameterCount);
}
