#include "engine/fast_windows.h"

void FillHalfWidthTable(HalfWidthTable& table) {
    for (int diameter = kMinDiameter; diameter <= kMaxDiameter; ++diameter) {
        const int reach = DiscReach(diameter);
        for (int dy = -kMaxReach; dy <= kMaxReach; ++dy) {
            const int distance = dy < 0 ? -dy : dy;
            table.halfWidth[diameter - kMinDiameter][dy + kMaxReach] =
                static_cast<std::int8_t>(distance <= reach ? DiscHalfWidth(diameter, distance) : -1);
        }
    }
}

void PrepareDiscRows(const FrameView& source, int y, int diameter, const HalfWidthTable& halfWidths,
                     DiscRows& disc) {
    const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(source.pixels);
    const int reach = DiscReach(diameter);
    disc.diameter = diameter;
    disc.reach = reach;
    disc.interiorCount = 0;
    disc.rowCount = 0;
    const int firstDy = std::max(-reach, -y);
    const int lastDy = std::min(reach, source.height - 1 - y);
    for (int dy = firstDy; dy <= lastDy; ++dy) {
        const int i = disc.rowCount++;
        disc.slot[i] = dy + kMaxReach;
        disc.halfWidth[i] = halfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
        disc.row[i] = base + static_cast<std::ptrdiff_t>(y + dy) * source.pitch;
        disc.interiorCount += 2 * disc.halfWidth[i] + 1;
    }
}

int CountInFrame(const DiscRows& disc, int x, int width) {
    if (ColumnsInside(disc, x, width)) return disc.interiorCount;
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

// The window's counters held in locals while a move runs, so that the
// compiler keeps them in registers between histogram updates.
struct HistogramUpdate {
    std::uint16_t (&histogram)[3][256];
    int candidate[3];
    int below[3];

    explicit HistogramUpdate(HistogramWindow& window)
        : histogram(window.histogram),
          candidate{window.candidate[0], window.candidate[1], window.candidate[2]},
          below{window.below[0], window.below[1], window.below[2]} {}

    void Add(std::uint32_t pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(pixel, channel);
            ++histogram[channel][value];
            below[channel] += value < candidate[channel];
        }
    }
    void Remove(std::uint32_t pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            const int value = ChannelOf(pixel, channel);
            --histogram[channel][value];
            below[channel] -= value < candidate[channel];
        }
    }
    void Finish(HistogramWindow& window) const {
        for (int channel = 0; channel < 3; ++channel) window.below[channel] = below[channel];
    }
};

// Rough cost, in samples, of clearing the histograms before a fresh gather.
constexpr int kClearCost = 48;

}  // namespace

void MoveHistogramWindow(HistogramWindow& window, const DiscRows& disc, int x, int width) {
    const int from = window.centre;
    if (from == x) return;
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
    update.Finish(window);
    window.centre = x;
}
