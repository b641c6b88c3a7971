/*
 * Keeps counting histograms of the blue, green and red samples under a disc as its centre moves
 * along a frame row. The half-width table gives each diameter's shape, PrepareDiscRows turns one
 * shape into byte offsets for the rows inside the frame, and MoveHistogramWindow uses these to
 * step, slide or gather afresh. Between calls below[c] is the number of counted samples smaller
 * than candidate[c], so histogram and below have to change together.
 */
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
    disc.pitch = source.pitch;
    disc.frame = base;
    disc.diameter = diameter;
    disc.reach = reach;
    disc.interiorCount = 0;
    disc.rowCount = 0;
    // Rows above or below the frame are dropped: with y = 1 and reach 3, dy starts at -1.
    const int firstDy = std::max(-reach, -y);
    const int lastDy = std::min(reach, source.height - 1 - y);
    for (int dy = firstDy; dy <= lastDy; ++dy) {
        const int i = disc.rowCount++;
        disc.slot[i] = dy + kMaxReach;
        disc.halfWidth[i] = halfWidths.halfWidth[diameter - kMinDiameter][dy + kMaxReach];
        const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(y + dy) * source.pitch;
        disc.row[i] = base + rowOffset;
        // Both offsets are for centre column 0, so that adding 4 * x gives column x + h, the right
        // end of the row at the new centre, and x - h - 1, the left end of the row at centre x -
        // 1.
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
        // Counting goes on past the full list, so that an overflow shows as a count of
        // kRingListSize + 1 while nothing is written beyond the array.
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
        // With h = 5 and inner = 2 the two loops give dx -5 ... -3 and 3 ... 5, six samples.
        for (int dx = -h; dx < -inner; ++dx) add(dy, dx);
        for (int dx = inner + 1; dx <= h; ++dx) add(dy, dx);
    }
    list.count = std::min(count, kRingListSize + 1);
}

int CountClippedInFrame(const DiscRows& disc, int x, int width) {
    int count = 0;
    for (int i = 0; i < disc.rowCount; ++i) {
        const int h = disc.halfWidth[i];
        // At x = 1, h = 3 and width 10 a row counts columns 0 ... 4, five samples; a centre inside
        // the frame keeps each row's count at 1 or more.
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
    // 3 - 5 is -2, whose top bit is set as an unsigned number, giving 1; equal values give 0.
    return static_cast<int>(static_cast<unsigned>(value - limit) >> 31);
}

// The window's counters held in locals while a move runs, so that the
// compiler keeps them in registers between histogram updates.
struct HistogramUpdate {
    // Histogram counters are changed directly in the window, but below only in the local copy, so
    // a move that skips Finish leaves the two out of step.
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

// One step right with no disc row touching a frame edge: per disc row one
// sample enters and one leaves, for each of the three channels.
void StepHistograms(HistogramWindow& window, const DiscRows& disc, int x) {
    std::int32_t* blue = window.histogram[0];
    std::int32_t* green = window.histogram[1];
    std::int32_t* red = window.histogram[2];
    const int blueCandidate = window.candidate[0];
    const int greenCandidate = window.candidate[1];
    const int redCandidate = window.candidate[2];
    int blueBelow = window.below[0];
    int greenBelow = window.below[1];
    int redBelow = window.below[2];
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(x) * 4;
    for (int i = 0; i < disc.rowCount; ++i) {
        const std::uint32_t enter = LoadStepPixel(disc, disc.enter[i], step);
        const std::uint32_t leave = LoadStepPixel(disc, disc.leave[i], step);
        const int enterBlue = static_cast<int>(enter & 0xffu);
        const int enterGreen = static_cast<int>(enter >> 8 & 0xffu);
        const int enterRed = static_cast<int>(enter >> 16 & 0xffu);
        const int leaveBlue = static_cast<int>(leave & 0xffu);
        const int leaveGreen = static_cast<int>(leave >> 8 & 0xffu);
        const int leaveRed = static_cast<int>(leave >> 16 & 0xffu);
        ++blue[enterBlue];
        --blue[leaveBlue];
        ++green[enterGreen];
        --green[leaveGreen];
        ++red[enterRed];
        --red[leaveRed];
        blueBelow += IsBelow(enterBlue, blueCandidate) - IsBelow(leaveBlue, blueCandidate);
        greenBelow += IsBelow(enterGreen, greenCandidate) - IsBelow(leaveGreen, greenCandidate);
        redBelow += IsBelow(enterRed, redCandidate) - IsBelow(leaveRed, redCandidate);
    }
    window.below[0] = blueBelow;
    window.below[1] = greenBelow;
    window.below[2] = redBelow;
}

// Rough cost, in samples, of clearing the histograms before a fresh gather.
constexpr int kClearCost = 48;

}  // namespace

void MoveHistogramWindow(HistogramWindow& window, const DiscRows& disc, int x, int width) {
    const int from = window.centre;
    // Only the column is compared: after a change of row or disc the centre has to be negative
    // again, or samples of the old place stay counted.
    if (from == x) return;
    // The leaving samples belong to the disc at from and the entering ones to the disc at x, so
    // both must lie clear of the side edges for the unclipped step.
    if (x == from + 1 && ColumnsInside(disc, from, width) && ColumnsInside(disc, x, width)) {
        StepHistograms(window, disc, x);
        window.centre = x;
        return;
    }
    // A slide costs about two samples per row and column moved, capped at the disc's width, beyond
    // which nothing overlaps. For 7 rows, 37 samples and reach 3, moving 6 columns costs 84
    // against 85 and slides; moving 7 costs 98 and gathers afresh.
    const bool fresh =
        from < 0 || 2 * std::min(x - from, 2 * disc.reach + 1) * disc.rowCount >
                        disc.interiorCount + kClearCost;
    if (fresh) {
        std::memset(window.histogram, 0, sizeof window.histogram);
        for (int channel = 0; channel < 3; ++channel) window.below[channel] = 0;
    }
    // Copies below from the window, so it has to come after the clearing above.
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
