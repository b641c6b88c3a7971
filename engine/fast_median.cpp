#include "engine/fast_median.h"

#include <algorithm>

namespace {

int CountBelow(const std::uint8_t* values, int count, int limit) {
    int below = 0;
    for (int k = 0; k < count; ++k) below += values[k] < limit;
    return below;
}

int CountEqual(const std::uint8_t* values, int count, int value) {
    int equal = 0;
    for (int k = 0; k < count; ++k) equal += values[k] == value;
    return equal;
}

// Up to this many samples a selection in place beats counting.
constexpr int kSmallSelection = 48;

}  // namespace

int WindowRank(HistogramWindow& window, int channel, int rank) {
    const std::uint16_t* histogram = window.histogram[channel];
    int value = window.candidate[channel];
    int below = window.below[channel];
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

int WindowRankExcluding(HistogramWindow& window, int channel, int rank, const std::uint8_t* excluded,
                        int excludedCount) {
    const std::uint16_t* histogram = window.histogram[channel];
    int value = window.candidate[channel];
    int windowBelow = window.below[channel];
    // Samples of the smaller set below `value`.
    int below = windowBelow - CountBelow(excluded, excludedCount, value);
    // The histogram counts at `value` without the excluded samples there.
    auto remaining = [&](int at) {
        const int all = histogram[at];
        return all == 0 ? 0 : all - CountEqual(excluded, excludedCount, at);
    };
    while (below > rank) {
        --value;
        below -= remaining(value);
        windowBelow -= histogram[value];
    }
    for (;;) {
        const int here = remaining(value);
        if (below + here > rank) break;
        below += here;
        windowBelow += histogram[value];
        ++value;
    }
    window.candidate[channel] = value;
    window.below[channel] = windowBelow;
    return value;
}

int SelectRank(std::uint8_t* samples, int count, int rank, std::uint16_t* counts) {
    if (count <= kSmallSelection) {
        std::nth_element(samples, samples + rank, samples + count);
        return samples[rank];
    }
    for (int k = 0; k < count; ++k) ++counts[samples[k]];
    int value = 0;
    int below = 0;
    while (below + counts[value] <= rank) {
        below += counts[value];
        ++value;
    }
    for (int k = 0; k < count; ++k) counts[samples[k]] = 0;
    return value;
}
