#include "engine/analysis/temporal_noise.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/analysis/integer_root.h"

namespace {

constexpr int kBlockSize = 16;
// How far a block may have moved between the two frames, in pixels each way.
constexpr int kSearchRadius = 6;
// Enough blocks for the quantile to be steady, few enough that the search
// stays cheap on large frames: a regular subset of the grid beyond this.
constexpr int kMostBlocks = 1600;
// A block's difference counts when this many of its samples are unclipped
// in both frames: where more are clipped, the level is so near an end that
// what is left of the grain is cut short too, and reads too weak.
constexpr int kLeastSamples = kBlockSize * kBlockSize * 9 / 10;
// A block whose unclipped samples, at least this many, are all the same in
// both frames has no grain at all, however much of it is clipped: the mark
// of clean graphics and still titles, which grain never leaves.
constexpr int kLeastSamplesStill = kBlockSize;
constexpr std::size_t kLeastBlocks = 8;
// The quietest quarter of the blocks: those that matched well and show only
// grain. For pure grain the variance there is this many thousandths of the
// mean variance (the quarter quantile of a block's sample variance, 255
// degrees of freedom).
constexpr std::size_t kQuantileDenominator = 4;
constexpr std::int64_t kQuietVariancePerMille = 940;
// The mean square step between neighbours of the difference, against twice
// its variance, in percent: 100 for grain independent from pixel to pixel,
// this for grain drawn at half size and doubled bilinearly (measured on
// such grain alone). Between them the coarseness grows in proportion.
constexpr std::int64_t kFineStepPercent = 100;
constexpr std::int64_t kCoarseStepPercent = 30;

bool Clipped(int level) { return level == 0 || level == 255; }

// A plane of r + 2g + b, what blocks are matched on.
std::vector<std::int32_t> MatchPlane(const FrameView& frame) {
    std::vector<std::int32_t> plane(static_cast<std::size_t>(frame.width) *
                                    static_cast<std::size_t>(frame.height));
    std::size_t index = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* bytes = PixelBytes(frame, x, y);
            plane[index++] = bytes[0] + 2 * bytes[1] + bytes[2];
        }
    }
    return plane;
}

// Where a block moved to, in half pixels each way: a pan moves the picture
// by fractions of a pixel too, and texture matched a half pixel off leaves
// much of itself in the difference. Half a pixel between two samples is
// their mean, between four theirs.
struct Displacement {
    int dx2 = 0;
    int dy2 = 0;
    std::int64_t cost = 0; // four times the sum of absolute differences of the match plane
};

// The samples a point `x2` half pixels from the left lies between: one, or two.
struct HalfStep {
    int first;
    int second;
    int count;
};

HalfStep Between(int x2) {
    if (x2 % 2 == 0) return {x2 / 2, x2 / 2, 1};
    return {(x2 - 1) / 2, (x2 + 1) / 2, 2};
}

// The displacement within the search radius where the block at (left, top)
// of `a` best matches `b`: the best whole one, then the half pixels around
// it. Of equal matches the first in the order (0, 0), then rows from the
// top, so that a still block stays where it is.
Displacement BestMatch(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                       int width, int left, int top) {
    const auto at = [width](const std::vector<std::int32_t>& plane, int x, int y) {
        return plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    };
    auto cost = [&](int dx2, int dy2, std::int64_t limit) {
        std::int64_t sum = 0;
        for (int y = 0; y < kBlockSize; ++y) {
            const HalfStep row = Between(2 * (top + y) + dy2);
            for (int x = 0; x < kBlockSize; ++x) {
                const HalfStep column = Between(2 * (left + x) + dx2);
                std::int32_t there = at(b, column.first, row.first) + at(b, column.second, row.first) +
                                     at(b, column.first, row.second) + at(b, column.second, row.second);
                const std::int32_t step = 4 * at(a, left + x, top + y) - there;
                sum += step < 0 ? -step : step;
            }
            if (sum >= limit) return sum;
        }
        return sum;
    };
    Displacement best;
    best.cost = cost(0, 0, INT64_MAX);
    for (int dy = -kSearchRadius; dy <= kSearchRadius && best.cost > 0; ++dy) {
        for (int dx = -kSearchRadius; dx <= kSearchRadius; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const std::int64_t c = cost(2 * dx, 2 * dy, best.cost);
            if (c < best.cost) best = {2 * dx, 2 * dy, c};
        }
    }
    // A mean of samples holds less grain than one sample, so on grain alone
    // a half pixel matches better by chance; each match is weighed by the
    // grain it would leave (sqrt((1 + 1/n) / 2) of a whole sample's, for
    // grain independent from pixel to pixel), so that only texture brought
    // into line makes a half pixel win.
    constexpr std::int64_t kWeightPerMille[5] = {0, 1000, 1155, 0, 1265};
    const Displacement whole = best;
    std::int64_t bestWeighed = best.cost * kWeightPerMille[1];
    for (int hy = -1; hy <= 1 && best.cost > 0; ++hy) {
        for (int hx = -1; hx <= 1; ++hx) {
            const int dx2 = whole.dx2 + hx;
            const int dy2 = whole.dy2 + hy;
            if ((hx == 0 && hy == 0) || dx2 < -2 * kSearchRadius || dx2 > 2 * kSearchRadius ||
                dy2 < -2 * kSearchRadius || dy2 > 2 * kSearchRadius) {
                continue;
            }
            const int samples = (hx != 0 ? 2 : 1) * (hy != 0 ? 2 : 1);
            const std::int64_t weight = kWeightPerMille[samples];
            const std::int64_t c = cost(dx2, dy2, bestWeighed / weight + 1);
            if (c * weight < bestWeighed) {
                best = {dx2, dy2, c};
                bestWeighed = c * weight;
            }
        }
    }
    return best;
}

// One channel's difference over one matched block.
struct BlockDifference {
    // Of the difference, in 1/256 of a level squared, as it would be were
    // the neighbour's samples taken whole: a mean of n samples holds 1/n of
    // their grain's variance, so the difference holds 1 + 1/n of one frame's.
    std::int64_t variance = 0;
    std::int64_t stepSquares = 0; // sum of squared steps between neighbours, scaled alike
    std::int64_t steps = 0;       // how many
};

bool DifferenceOf(const FrameView& a, const FrameView& b, int channel, int left, int top,
                  const Displacement& move, BlockDifference& difference) {
    // n times the difference, n the samples the neighbour's point lies between.
    std::int32_t values[kBlockSize][kBlockSize];
    bool valid[kBlockSize][kBlockSize];
    std::int64_t count = 0;
    std::int64_t sum = 0;
    std::int64_t squares = 0;
    std::int64_t samples = 1;
    for (int y = 0; y < kBlockSize; ++y) {
        const HalfStep row = Between(2 * (top + y) + move.dy2);
        for (int x = 0; x < kBlockSize; ++x) {
            const HalfStep column = Between(2 * (left + x) + move.dx2);
            samples = row.count * column.count;
            const int here = PixelBytes(a, left + x, top + y)[channel];
            bool clipped = Clipped(here);
            std::int32_t there = 0;
            for (int k = 0; k < row.count; ++k) {
                for (int j = 0; j < column.count; ++j) {
                    const int level = PixelBytes(b, j == 0 ? column.first : column.second,
                                                 k == 0 ? row.first : row.second)[channel];
                    clipped = clipped || Clipped(level);
                    there += level;
                }
            }
            valid[y][x] = !clipped;
            values[y][x] = static_cast<std::int32_t>(samples) * here - there;
            if (!valid[y][x]) continue;
            ++count;
            sum += values[y][x];
            squares += static_cast<std::int64_t>(values[y][x]) * values[y][x];
        }
    }
    if (count >= kLeastSamplesStill && squares == 0) {
        difference = BlockDifference{};
        return true;
    }
    if (count < kLeastSamples) return false;
    // Less the block's mean difference, so that a change of light between
    // the frames does not count as noise. The difference of whole samples
    // holds twice one frame's variance, that of a mean of n 1 + 1/n times:
    // scaled by 2n / (n + 1), and by 1 / n^2 for the n times the values hold.
    const std::int64_t scale = samples * samples * (samples + 1);
    difference.variance = (count * squares - sum * sum) * 256 * 2 * samples /
                          (count * (count - 1) * scale);
    std::int64_t stepSquares = 0;
    difference.steps = 0;
    for (int y = 0; y < kBlockSize; ++y) {
        for (int x = 0; x < kBlockSize; ++x) {
            if (!valid[y][x]) continue;
            if (x + 1 < kBlockSize && valid[y][x + 1]) {
                const std::int64_t step = values[y][x + 1] - values[y][x];
                stepSquares += step * step;
                ++difference.steps;
            }
            if (y + 1 < kBlockSize && valid[y + 1][x]) {
                const std::int64_t step = values[y + 1][x] - values[y][x];
                stepSquares += step * step;
                ++difference.steps;
            }
        }
    }
    difference.stepSquares = stepSquares * 2 * samples / scale;
    return true;
}

struct ChannelReading {
    bool measured = false;
    std::int64_t strength = 0;   // hundredths of a level
    std::int64_t coarseness = 0; // percent
};

ChannelReading ReadChannel(std::vector<BlockDifference>& blocks) {
    ChannelReading reading;
    if (blocks.size() < kLeastBlocks) return reading;
    const auto quantile = blocks.begin() + static_cast<std::ptrdiff_t>(
                                               blocks.size() / kQuantileDenominator);
    std::nth_element(blocks.begin(), quantile, blocks.end(),
                     [](const BlockDifference& x, const BlockDifference& y) {
                         return x.variance < y.variance;
                     });
    const std::int64_t quiet = quantile->variance;
    // The difference holds two frames' grain: half its variance is one's.
    // In hundredths of a level: sqrt(variance / 256) * 100.
    const std::int64_t variance = quiet * 1000 / (2 * kQuietVariancePerMille);
    reading.strength = IntegerRoot(variance * 10000 / 256);
    reading.measured = true;
    // The steps of the quiet blocks against their variance tell how coarse the grain is.
    std::int64_t stepSquares = 0;
    std::int64_t steps = 0;
    std::int64_t varianceSum = 0;
    std::int64_t quietBlocks = 0;
    for (auto block = blocks.begin(); block <= quantile; ++block) {
        stepSquares += block->stepSquares;
        steps += block->steps;
        varianceSum += block->variance;
        ++quietBlocks;
    }
    if (steps == 0 || varianceSum == 0) return reading;
    // Mean square step (in 1/256 of a level squared) against twice the mean variance.
    const std::int64_t stepPercent =
        stepSquares * 256 * 100 * quietBlocks / (steps * 2 * varianceSum);
    reading.coarseness =
        std::clamp<std::int64_t>((kFineStepPercent - stepPercent) * 100 /
                                     (kFineStepPercent - kCoarseStepPercent),
                                 0, 100);
    return reading;
}

} // namespace

FramePairReading EstimateNoiseAcrossFrames(const FrameView& frame, const FrameView& neighbour,
                                           NoiseEstimate& estimate) {
    estimate = NoiseEstimate{{0, 0, 0}, 0, 0, false};
    if (frame.width != neighbour.width || frame.height != neighbour.height) {
        return FramePairReading::Unmatched;
    }
    const int width = frame.width;
    const int height = frame.height;
    const int columns = (width - 2 * kSearchRadius) / kBlockSize;
    const int rows = (height - 2 * kSearchRadius) / kBlockSize;
    if (columns <= 0 || rows <= 0) return FramePairReading::Unmatched;
    // Every `stride`-th block of the grid in each direction.
    int stride = 1;
    while (static_cast<std::int64_t>((columns + stride - 1) / stride) *
               ((rows + stride - 1) / stride) >
           kMostBlocks) {
        ++stride;
    }
    const std::vector<std::int32_t> a = MatchPlane(frame);
    const std::vector<std::int32_t> b = MatchPlane(neighbour);
    std::vector<BlockDifference> channels[3];
    bool identical = true;
    for (int row = 0; row < rows; row += stride) {
        for (int column = 0; column < columns; column += stride) {
            const int left = kSearchRadius + column * kBlockSize;
            const int top = kSearchRadius + row * kBlockSize;
            const Displacement move = BestMatch(a, b, width, left, top);
            if (move.cost != 0 || move.dx2 != 0 || move.dy2 != 0) identical = false;
            for (int channel = 0; channel < 3; ++channel) {
                BlockDifference difference;
                // Red is byte 2, blue byte 0.
                if (DifferenceOf(frame, neighbour, 2 - channel, left, top, move, difference)) {
                    channels[channel].push_back(difference);
                }
            }
        }
    }
    if (identical) return FramePairReading::Duplicate;
    ChannelReading readings[3];
    std::int64_t measuredSum = 0;
    std::int64_t coarseness = 0;
    int measured = 0;
    for (int channel = 0; channel < 3; ++channel) {
        readings[channel] = ReadChannel(channels[channel]);
        if (!readings[channel].measured) continue;
        measuredSum += readings[channel].strength;
        coarseness += readings[channel].coarseness;
        ++measured;
    }
    if (measured == 0) return FramePairReading::Unmatched;
    // A channel clipped too much to be read takes the strength the others show.
    for (int channel = 0; channel < 3; ++channel) {
        const std::int64_t strength =
            readings[channel].measured ? readings[channel].strength : measuredSum / measured;
        estimate.strength[channel] =
            static_cast<std::int32_t>(std::min<std::int64_t>(strength, 25500));
    }
    estimate.coarseness = static_cast<std::int32_t>(coarseness / measured);
    estimate.measured = true;
    return FramePairReading::Measured;
}
