#include "engine/analysis/noise_estimate.h"

#include <algorithm>
#include <cstdio>

#include "engine/format/rgb_view.h"

namespace {

constexpr int kBlockSize = 16;
// A block counts when at least this many of its 256 residuals could be read;
// where strong noise clips too much for that (a dark picture), a quarter.
constexpr int kLeastResiduals = kBlockSize * kBlockSize * 3 / 4;
constexpr int kLeastResidualsClipped = kBlockSize * kBlockSize / 4;
constexpr std::size_t kLeastBlocks = 4;
// A channel that shows no noise counts as clean when it was read on at
// least this share, in percent, of the picture's blocks.
constexpr std::size_t kLeastBlocksPercent = 12;
// No channel reads more than this many times the strongest other channel
// seen, plus kMostChannelExcess hundredths.
constexpr std::int64_t kMostChannelRatio = 2;
constexpr std::int64_t kMostChannelExcess = 100;
// The quietest sixteenth of the blocks: few enough that texture stays out,
// many enough that a noisy picture's blocks all look alike.
constexpr std::size_t kQuantileDenominator = 16;
// A block is noise-like when the sum of its steps (|right - left| +
// |below - above|) is at most this percentage of the sum of its absolute
// residuals: Gaussian noise gives about 47%, its quietest twentieth of
// blocks 41%; the quietest twentieth of the blocks of clean photographs
// give 60% to 210% (on the tuning photographs).
constexpr std::int64_t kNoiseStepsPercent = 60;

// A block where the mask cancels at least this share of the pixels, in
// percent, exactly is drawn, not photographed: flat areas and ramps between
// the edges of graphics. It reads as no noise. Grain of even 2 levels
// leaves an exact 0 at about 3% of the pixels.
constexpr int kDrawnZerosPercent = 25;

// A block's level is its mean absolute residual times kLevelScale. For
// Gaussian noise of deviation s the residual's deviation is 6 s and its mean
// absolute value 6 s sqrt(2 / pi); the quietest eighth lies below the mean
// of all blocks. Measured on pure Gaussian noise: strength in hundredths =
// level * kStrengthNumerator / (kStrengthDenominator * kLevelScale).
constexpr std::int64_t kLevelScale = 256;
constexpr std::int64_t kStrengthNumerator = 2403;
constexpr std::int64_t kStrengthDenominator = 100;

// Coarse grain (made at half size and doubled bilinearly) shows about 10% of
// its strength to the full-size measure and this much, in percent, to the
// half-size one (measured on pure grain); fine grain shows 100 to both.
constexpr std::int64_t kCoarseHalfPercent = 115;
// The full-size measure as a percentage of the half-size one, below which
// the noise counts as all coarse, and above which as none. Fine texture of
// a clean photograph reads higher at half size too, but not by as much as
// grain that is coarse: 32% or more on clean photographs, 27% or less from
// coarse grain of 2 levels up (on the tuning photographs). Between the two
// the share of the half-size measure grows smoothly.
constexpr std::int64_t kAllCoarsePercent = 18;
constexpr std::int64_t kNoneCoarsePercent = 32;

// How far, in percentage points, the grid at offset 0 must explain more of
// the steps than the best other offset for block edges to count, and from
// where they count in full.
constexpr std::int64_t kGridLeastLead = 8;
// Compression's block edges are steps of a few levels; a segment whose
// steps across the line are larger than this on average is an edge of the
// picture, as graphics draw them along the grid.
constexpr std::int64_t kMostBlockStep = 24;
constexpr std::int64_t kGridFullLead = 20;

// One channel as a plane of levels, -1 where the level is clipped.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> values;

    std::int32_t At(int x, int y) const {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

Plane ChannelPlane(const FrameView& frame, int channel) {
    Plane plane;
    plane.width = frame.width;
    plane.height = frame.height;
    plane.values.resize(static_cast<std::size_t>(frame.width) *
                        static_cast<std::size_t>(frame.height));
    std::size_t index = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const int level = PixelBytes(frame, x, y)[channel];
            plane.values[index++] = level == 0 || level == 255 ? -1 : level;
        }
    }
    return plane;
}

// Sums of 2x2 levels, a plane half the size; clipped where any of the four is.
Plane HalfPlane(const Plane& full) {
    Plane half;
    half.width = full.width / 2;
    half.height = full.height / 2;
    half.values.resize(static_cast<std::size_t>(half.width) *
                       static_cast<std::size_t>(half.height));
    std::size_t index = 0;
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            const std::int32_t a = full.At(2 * x, 2 * y);
            const std::int32_t b = full.At(2 * x + 1, 2 * y);
            const std::int32_t c = full.At(2 * x, 2 * y + 1);
            const std::int32_t d = full.At(2 * x + 1, 2 * y + 1);
            half.values[index++] = a < 0 || b < 0 || c < 0 || d < 0 ? -1 : a + b + c + d;
        }
    }
    return half;
}

// The mask's response at (x, y) and the steps across it (right less left,
// below less above, as absolute values), or false when a level under it is
// clipped.
bool Residual(const Plane& plane, int x, int y, std::int32_t& residual, std::int32_t& steps) {
    std::int32_t around[3][3];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const std::int32_t value = plane.At(x + dx, y + dy);
            if (value < 0) return false;
            around[dy + 1][dx + 1] = value;
        }
    }
    residual = 4 * around[1][1] -
               2 * (around[0][1] + around[2][1] + around[1][0] + around[1][2]) +
               (around[0][0] + around[0][2] + around[2][0] + around[2][2]);
    const std::int32_t across = around[1][2] - around[1][0];
    const std::int32_t down = around[2][1] - around[0][1];
    steps = (across < 0 ? -across : across) + (down < 0 ? -down : down);
    return true;
}

struct BlockLevel {
    std::int64_t level;
    // The block's steps are no larger against its residuals than noise
    // alone makes them: the mask passes little of what varies slowly, the
    // steps pass it all, so texture and edges show in the steps first. A
    // drawn block counts too, as a reading of no noise.
    bool noiseLike;
};

// The level of each block of the plane's inside (its border has no
// residual) that has enough readable residuals.
std::vector<BlockLevel> BlockLevels(const Plane& plane, int leastResiduals) {
    std::vector<BlockLevel> levels;
    for (int top = 1; top + kBlockSize <= plane.height - 1; top += kBlockSize) {
        for (int left = 1; left + kBlockSize <= plane.width - 1; left += kBlockSize) {
            std::int64_t sum = 0;
            std::int64_t stepSum = 0;
            int count = 0;
            int zeros = 0;
            for (int y = top; y < top + kBlockSize; ++y) {
                for (int x = left; x < left + kBlockSize; ++x) {
                    std::int32_t residual = 0;
                    std::int32_t steps = 0;
                    if (!Residual(plane, x, y, residual, steps)) continue;
                    sum += residual < 0 ? -residual : residual;
                    stepSum += steps;
                    zeros += residual == 0 ? 1 : 0;
                    ++count;
                }
            }
            if (count < leastResiduals) continue;
            if (zeros * 100 >= count * kDrawnZerosPercent) {
                levels.push_back({0, true});
                continue;
            }
            levels.push_back({sum * kLevelScale / count,
                              stepSum * 100 <= sum * kNoiseStepsPercent});
        }
    }
    return levels;
}

std::int64_t QuantileLevel(std::vector<std::int64_t>& levels) {
    const auto quantile = levels.begin() + static_cast<std::ptrdiff_t>(
                                               levels.size() / kQuantileDenominator);
    std::nth_element(levels.begin(), quantile, levels.end());
    return *quantile;
}

struct QuietLevels {
    std::int64_t all;       // hundredths, from every block; -1 when too few
    std::int64_t noiseLike; // hundredths, from the noise-like blocks only
    std::size_t blocks;     // how many blocks could be read
    // As many noise-like blocks as the quantile takes of all: the reading
    // is the noise's own, not one scaled down for want of noise-like area.
    bool evident;
};

// The strength, in hundredths, that the quiet blocks of the plane show
// (levels of a half-size plane hold twice the deviation of fine noise, so
// `levelsPerLevel` is 2 there), from all blocks and from the noise-like
// ones. Fewer noise-like blocks than the quantile's share of all of them
// scale that figure down in proportion (none at all give 0): a picture
// with little area that looks like noise has little noise to show.
QuietLevels QuietStrength(const Plane& plane, std::int64_t levelsPerLevel) {
    std::vector<BlockLevel> blocks = BlockLevels(plane, kLeastResiduals);
    // At half size a level is clipped where any of its four is, so grain
    // near a clipped level (a dark forest floor) takes far more of the
    // plane's blocks than at full size; the few left are the busiest
    // texture, and their quietest reads as strong coarse grain. Too few of
    // them are read as a clipped picture's are.
    const std::size_t positions = static_cast<std::size_t>((plane.width - 2) / kBlockSize) *
                                  static_cast<std::size_t>((plane.height - 2) / kBlockSize);
    const bool fewAtHalfSize =
        levelsPerLevel == 2 && blocks.size() * 100 < positions * kLeastBlocksPercent;
    if (blocks.size() < kLeastBlocks || fewAtHalfSize) {
        blocks = BlockLevels(plane, kLeastResidualsClipped);
    }
    if (blocks.size() < kLeastBlocks) return {-1, -1, blocks.size(), false};
    std::vector<std::int64_t> levels;
    std::vector<std::int64_t> noiseLevels;
    for (const BlockLevel& block : blocks) {
        levels.push_back(block.level);
        if (block.noiseLike) noiseLevels.push_back(block.level);
    }
    const std::int64_t scale = kStrengthDenominator * kLevelScale * levelsPerLevel;
    const std::int64_t all = QuantileLevel(levels) * kStrengthNumerator / scale;
    if (noiseLevels.size() < kLeastBlocks) return {all, 0, blocks.size(), false};
    const std::int64_t share = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(blocks.size() / kQuantileDenominator));
    const std::int64_t found = std::min<std::int64_t>(
        share, static_cast<std::int64_t>(noiseLevels.size()));
    return {all, QuantileLevel(noiseLevels) * kStrengthNumerator * found / (scale * share),
            blocks.size(), found == share};
}

struct ChannelNoise {
    std::int64_t strength; // hundredths, or -1 when not measured
    std::int64_t coarseness; // percent
    bool bothSizes; // measured at half size too, so that coarse grain shows
    std::size_t blocks; // blocks read at full size
    bool evident;       // with enough noise-like area to read the noise itself
};

// From the two measures: fine grain reads the same in both, coarse grain
// far less at full size. Their ratio says how coarse the grain is, and the
// strength follows the measure that sees that kind, mixed in proportion so
// that it changes smoothly with the ratio.
ChannelNoise MeasureChannel(const FrameView& frame, int channel) {
    const Plane full = ChannelPlane(frame, channel);
    const QuietLevels fullLevels = QuietStrength(full, 1);
    if (fullLevels.all < 0) return {-1, 0, false, 0, false};
    // The ratio of the sizes takes every block, as coarse grain has no
    // noise-like blocks at full size; the fine strength only noise-like ones.
    const std::int64_t fine = fullLevels.all;
    // Every block's level bounds its noise from above; the noise-like ones
    // measure it.
    const std::int64_t fineNoise = std::min(fullLevels.all, fullLevels.noiseLike);
    const std::int64_t half = QuietStrength(HalfPlane(full), 2).all;
    // A quantile of 0 is of flat or drawn blocks, which no grain leaves.
    if (fine == 0 || half <= 0 || fine >= half) {
        return {fineNoise, 0, half >= 0, fullLevels.blocks, fullLevels.evident};
    }
    // The full-size measure as a percentage of the half-size one: 100 for
    // fine grain, about 9 for coarse grain alone.
    const std::int64_t ratio = fine * 100 / half;
    const std::int64_t coarseness = std::clamp<std::int64_t>(
        (kNoneCoarsePercent - ratio) * 100 / (kNoneCoarsePercent - kAllCoarsePercent), 0, 100);
    const std::int64_t coarse = half * 100 / kCoarseHalfPercent;
    // Coarse grain shows no noise-like blocks at full size; at half size it
    // is read from every block.
    return {(fineNoise * (100 - coarseness) + coarse * coarseness) / 100, coarseness, true,
            fullLevels.blocks, fullLevels.evident || coarseness >= 50};
}

// How often the 8x8 grid at `offset` (0: counted from the top left)
// explains the steps of a channel: of the segments of 8 steps across the
// grid's lines, in both directions, the share, in percent, whose steps
// across the line are larger than those just beside it (between the line's
// pixels and their other neighbours) by more than the rounding of 8-bit
// levels, and no larger than compression's steps are (kMostBlockStep). Compression's blocks do that along most of a frame's lines, and
// at offset 0 only; the sharp edges of graphics on the grid along few, and
// grain, texture and edges off the grid by chance as often at any offset.
std::int64_t GridSharePercent(const FrameView& frame, int channel, int offset) {
    std::int64_t explained = 0;
    std::int64_t segments = 0;
    auto level = [&](int x, int y) { return static_cast<int>(PixelBytes(frame, x, y)[channel]); };
    auto step = [](int a, int b) { return a > b ? a - b : b - a; };
    // Lines between column x - 1 and x, x = 8k + offset.
    for (int x = offset == 0 ? 8 : offset; x + 1 < frame.width; x += 8) {
        if (x < 2) continue;
        for (int top = 0; top + 8 <= frame.height; top += 8) {
            std::int64_t across = 0;
            std::int64_t beside = 0;
            for (int y = top; y < top + 8; ++y) {
                across += 2 * step(level(x - 1, y), level(x, y));
                beside += step(level(x - 2, y), level(x - 1, y)) + step(level(x, y), level(x + 1, y));
            }
            ++segments;
            if (across > beside + 16 && across <= kMostBlockStep * 16) ++explained;
        }
    }
    for (int y = offset == 0 ? 8 : offset; y + 1 < frame.height; y += 8) {
        if (y < 2) continue;
        for (int left = 0; left + 8 <= frame.width; left += 8) {
            std::int64_t across = 0;
            std::int64_t beside = 0;
            for (int x = left; x < left + 8; ++x) {
                across += 2 * step(level(x, y - 1), level(x, y));
                beside += step(level(x, y - 2), level(x, y - 1)) + step(level(x, y), level(x, y + 1));
            }
            ++segments;
            if (across > beside + 16 && across <= kMostBlockStep * 16) ++explained;
        }
    }
    return segments == 0 ? 0 : explained * 100 / segments;
}

// The mean step between horizontal or vertical neighbours across the edges
// of 8x8 blocks less that across the odd columns and rows inside them, in
// hundredths of a level. Odd against odd, so that grain doubled in size,
// whose steps fall on odd columns, does not look like blocks.
std::int64_t BlockEdgeExcess(const FrameView& frame, int channel) {
    std::int64_t edgeSum = 0;
    std::int64_t edgeCount = 0;
    std::int64_t insideSum = 0;
    std::int64_t insideCount = 0;
    auto add = [&](int position, int a, int b) {
        const int step = a > b ? a - b : b - a;
        if (position % 8 == 7) {
            edgeSum += step;
            ++edgeCount;
        } else if (position % 2 == 1) {
            insideSum += step;
            ++insideCount;
        }
    };
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const int level = PixelBytes(frame, x, y)[channel];
            if (x + 1 < frame.width) add(x, level, PixelBytes(frame, x + 1, y)[channel]);
            if (y + 1 < frame.height) add(y, level, PixelBytes(frame, x, y + 1)[channel]);
        }
    }
    if (edgeCount == 0 || insideCount == 0) return 0;
    return edgeSum * 100 / edgeCount - insideSum * 100 / insideCount;
}

// The block edges of compression: the excess of the steps across the grid,
// counted only as far as the grid at offset 0 explains the frame's steps
// and no other offset does as well.
std::int64_t CompressionBlockEdges(const FrameView& frame, int channel) {
    const std::int64_t atZero = GridSharePercent(frame, channel, 0);
    std::int64_t elsewhere = 0;
    for (int offset = 1; offset < 8; ++offset) {
        elsewhere = std::max(elsewhere, GridSharePercent(frame, channel, offset));
    }
    const std::int64_t lead = atZero - elsewhere;
    if (lead <= kGridLeastLead) return 0;
    const std::int64_t excess = BlockEdgeExcess(frame, channel);
    if (lead >= kGridFullLead) return excess;
    return excess * (lead - kGridLeastLead) / (kGridFullLead - kGridLeastLead);
}

std::int32_t Median(std::vector<std::int32_t> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // Of an even count, the lower of the middle two: an integer, and never
    // above what most frames showed.
    return values.size() % 2 == 1 ? values[middle] : values[middle - 1];
}

} // namespace

NoiseEstimate EstimateNoise(const FrameView& frame) {
    const NoiseEstimate unmeasured{{0, 0, 0}, 0, 0, false};
    if (frame.width < 3 || frame.height < 3) return unmeasured;
    NoiseEstimate estimate = unmeasured;
    std::int64_t coarseness = 0;
    std::int64_t blockiness = 0;
    // A channel clipped nearly everywhere (a bright sky in one colour under
    // strong grain) cannot show its noise, and one clipped too much to be
    // measured at half size cannot show coarse grain; such a channel takes
    // the mean of those measured at both sizes, or else of those measured at
    // all, so that the picture is measured as long as one channel can be.
    ChannelNoise noise[3];
    // Red is byte 2, blue byte 0.
    for (int channel = 0; channel < 3; ++channel) {
        noise[channel] = MeasureChannel(frame, 2 - channel);
        blockiness += CompressionBlockEdges(frame, 2 - channel);
    }
    bool trusted[3];
    const bool anyBothSizes =
        noise[0].bothSizes || noise[1].bothSizes || noise[2].bothSizes;
    std::int64_t measuredSum = 0;
    int measuredChannels = 0;
    for (int channel = 0; channel < 3; ++channel) {
        trusted[channel] = anyBothSizes ? noise[channel].bothSizes : noise[channel].strength >= 0;
        if (!trusted[channel]) continue;
        coarseness += noise[channel].coarseness;
        ++measuredChannels;
    }
    if (measuredChannels == 0) return unmeasured;
    // A channel that can be read on a small part of the picture only (a
    // saturated colour, most of it at or next to a clipped level) and shows
    // no noise there takes the mean of the channels that show theirs
    // plainly: what little it has lies along the edges of its clipped
    // areas, and its 0 would say that it is clean when it was not seen.
    const std::size_t positions = static_cast<std::size_t>((frame.width - 2) / kBlockSize) *
                                  static_cast<std::size_t>((frame.height - 2) / kBlockSize);
    bool unseen[3];
    for (int channel = 0; channel < 3; ++channel) {
        unseen[channel] = trusted[channel] && !noise[channel].evident &&
                          noise[channel].blocks * 100 < positions * kLeastBlocksPercent;
    }
    // Grain is of about one strength in every channel (up to twice as strong
    // in one, as a sensor's blue): a channel read as coarse grain far above
    // every other channel seen reads texture, as fine detail of one colour
    // over the whole frame does at half size. It is held to what the others
    // allow.
    for (int channel = 0; channel < 3; ++channel) {
        if (!trusted[channel] || unseen[channel] || noise[channel].coarseness < 50) continue;
        std::int64_t others = -1;
        for (int other = 0; other < 3; ++other) {
            if (other == channel || !trusted[other] || unseen[other]) continue;
            others = std::max(others, noise[other].strength);
        }
        if (others < 0) continue;
        const std::int64_t most = others * kMostChannelRatio + kMostChannelExcess;
        if (noise[channel].strength > most) {
            noise[channel].strength = most;
            noise[channel].evident = false;
        }
    }
    std::int64_t evidentSum = 0;
    int evidentChannels = 0;
    for (int channel = 0; channel < 3; ++channel) {
        if (!trusted[channel] || !noise[channel].evident) continue;
        evidentSum += noise[channel].strength;
        ++evidentChannels;
    }
    // No channel seen over enough of the picture to say anything, 0 included.
    if (!((trusted[0] && !unseen[0]) || (trusted[1] && !unseen[1]) ||
          (trusted[2] && !unseen[2]))) {
        return unmeasured;
    }
    for (int channel = 0; channel < 3; ++channel) {
        if (trusted[channel]) measuredSum += noise[channel].strength;
    }
    for (int channel = 0; channel < 3; ++channel) {
        std::int64_t strength = measuredSum / measuredChannels;
        if (trusted[channel]) {
            strength = unseen[channel] && evidentChannels > 0 ? evidentSum / evidentChannels
                                                               : noise[channel].strength;
        }
        estimate.strength[channel] = static_cast<std::int32_t>(std::min<std::int64_t>(strength, 25500));
    }
    estimate.coarseness = static_cast<std::int32_t>(coarseness / measuredChannels);
    estimate.blockiness = static_cast<std::int32_t>(std::clamp<std::int64_t>(blockiness / 3, 0, 25500));
    estimate.measured = true;
    return estimate;
}

NoiseEstimate CombineEstimates(const std::vector<NoiseEstimate>& estimates) {
    std::vector<std::int32_t> figures[5];
    for (const NoiseEstimate& estimate : estimates) {
        if (!estimate.measured) continue;
        for (int channel = 0; channel < 3; ++channel) {
            figures[channel].push_back(estimate.strength[channel]);
        }
        figures[3].push_back(estimate.coarseness);
        figures[4].push_back(estimate.blockiness);
    }
    NoiseEstimate combined{{0, 0, 0}, 0, 0, false};
    if (figures[3].empty()) return combined;
    for (int channel = 0; channel < 3; ++channel) {
        combined.strength[channel] = Median(figures[channel]);
    }
    combined.coarseness = Median(figures[3]);
    combined.blockiness = Median(figures[4]);
    combined.measured = true;
    return combined;
}

std::int32_t OverallStrength(const NoiseEstimate& estimate) {
    return (estimate.strength[0] + estimate.strength[1] + estimate.strength[2]) / 3;
}

std::string DescribeNoise(const NoiseEstimate& estimate) {
    if (!estimate.measured) return "noise not measured (no unclipped area)";
    auto levels = [](std::int32_t hundredths) {
        char text[16];
        std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
        return std::string(text);
    };
    const char* kind = estimate.coarseness < 34   ? "fine grain"
                       : estimate.coarseness < 67 ? "fine and coarse grain"
                                                  : "coarse grain";
    return "noise " + levels(OverallStrength(estimate)) + " levels (red " +
           levels(estimate.strength[0]) + ", green " + levels(estimate.strength[1]) +
           ", blue " + levels(estimate.strength[2]) + "), " + kind + ", block edges " +
           levels(estimate.blockiness) + " levels";
}

NoiseEstimate EstimateNoiseOfView(const RgbView& view, std::vector<std::uint32_t>& eightBit) {
    if (view.bitDepth == 8) return EstimateNoise(EightBitFrameView(view));
    eightBit.resize(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    EightBitPixels(view, eightBit.data());
    return EstimateNoise(MakeFrameView(eightBit.data(), view.width, view.height));
}
