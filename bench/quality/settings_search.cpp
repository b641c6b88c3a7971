/*
 * Looks for the filter settings that bring a set of spoilt pictures closest to their clean ones.
 * Grid configurations are reduced to points of five numbers and scored, and the best of them then
 * climb step by step to better neighbours. One map from point to score serves the grid and every
 * climb, so a point is filtered once at most, however often it is reached. The grid has to be
 * scored before the climbs begin, as they start from its leaders and look up their scores in the
 * map.
 */
#include "bench/quality/settings_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "engine/settings/setting_table.h"

namespace {

using Point = std::array<int, 5>; // detection, smoothing, range, threshold, amount

// The threshold is only compared, so 0 ... 255 covers every distinct choice.
constexpr int kLowest[5] = {kMinDiameter, kMinDiameter, 1, 0, 0};
constexpr int kHighest[5] = {kMaxDiameter, kMaxDiameter, 255, 255, 255};

// Settings outside the five coordinates come from the defaults, and a caller's own values for them
// are lost on the way through PointOf. allowLarger follows from the diameters: 8 leaves it 0, 9
// sets it to 1.
FilterConfig ConfigAt(const Point& point) {
    FilterConfig config{};
    SetDefaultConfig(config);
    for (int k = 0; k < 5; ++k) ConfigField(config, k) = point[k];
    config.allowLarger = point[0] > 8 || point[1] > 8 ? 1 : 0;
    return config;
}

Point PointOf(const FilterConfig& config) {
    Point point{};
    for (int k = 0; k < 5; ++k) point[k] = ConfigField(config, k);
    return point;
}

// With the threshold at or above the range every smoothed pixel takes the
// mean, so the amount cannot matter.
bool MedianUnused(const Point& point) { return point[3] >= point[2]; }

// Scores the points not scored yet and files them in `scored`.
void ScoreNew(const std::vector<Point>& points, std::map<Point, TrialScore>& scored,
              const PictureFolder& spoilt, const PictureFolder& clean,
              const std::vector<double>& inputPsnr, int threads, int& trials) {
    std::vector<FilterConfig> configs;
    for (const Point& point : points) {
        if (scored.count(point) == 0) configs.push_back(ConfigAt(point));
    }
    // std::unique removes only adjacent equals, hence the sort; a point listed twice would
    // otherwise be filtered and counted twice.
    std::sort(configs.begin(), configs.end(), [](const FilterConfig& a, const FilterConfig& b) {
        return PointOf(a) < PointOf(b);
    });
    configs.erase(std::unique(configs.begin(), configs.end()), configs.end());
    // The last argument turns SSIM off, so scores filed here have an empty ssim list and a
    // meanSsim of 0.
    for (TrialScore& score : ScoreConfigs(configs, spoilt, clean, inputPsnr, threads, false)) {
        scored[PointOf(score.config)] = std::move(score);
    }
    trials += static_cast<int>(configs.size());
}

// Moves from `current` to the best-ranked neighbour while one ranks higher,
// first in coarse steps, then in finer ones; every point tried stays in `scored`.
void Refine(Point current, int mostDiameter, std::map<Point, TrialScore>& scored, const PictureFolder& spoilt,
             const PictureFolder& clean, const std::vector<double>& inputPsnr, int threads,
             int& trials) {
    // Steps of the diameters, the range, the threshold and the amount.
    constexpr int kSteps[3][5] = {{2, 2, 16, 8, 32}, {1, 1, 4, 2, 8}, {1, 1, 1, 1, 2}};
    for (const auto& steps : kSteps) {
        for (;;) {
            std::vector<Point> neighbours;
            for (int k = 0; k < 5; ++k) {
                for (int sign : {-1, 1}) {
                    Point next = current;
                    const int highest = k < 2 ? std::min(kHighest[k], mostDiameter) : kHighest[k];
                    // Only the moved coordinate is clamped. An amount of 255 raised by 32 comes
                    // back as 255 and is dropped as no move, while a threshold of 4 lowered by 8
                    // becomes 0 and is tried. mostDiameter must not be below kMinDiameter, since
                    // std::clamp needs its bounds in order.
                    next[k] = std::clamp(next[k] + sign * steps[k], kLowest[k], highest);
                    if (next != current) neighbours.push_back(next);
                }
            }
            ScoreNew(neighbours, scored, spoilt, clean, inputPsnr, threads, trials);
            Point best = current;
            for (const Point& next : neighbours) {
                // at() throws for a missing key, so the starting point must already be scored. A
                // tie does not move the walk, which therefore cannot circle between equal points.
                if (RanksAbove(scored.at(next), scored.at(best))) best = next;
            }
            if (best == current) break;
            current = best;
        }
    }
}

} // namespace

std::vector<FilterConfig> CoarseGrid() {
    const int detections[] = {3, 5, 7, 9, 12, 16};
    const int smoothings[] = {3, 4, 5, 6, 8, 11, 16};
    const int ranges[] = {10, 20, 35, 60, 100, 160, 255};
    const int thresholds[] = {0, 8, 16, 32, 64, 255};
    const int amounts[] = {64, 128, 192, 255};
    std::vector<FilterConfig> grid;
    for (int detection : detections) {
        for (int smoothing : smoothings) {
            for (int range : ranges) {
                for (int threshold : thresholds) {
                    for (int amount : amounts) {
                        const Point point{detection, smoothing, range, threshold, amount};
                        // Range 10 keeps thresholds 0 and 8 with four amounts each and 255 with
                        // one, 9 points in all. 255 can stand in for the others because it is at
                        // or above every range listed.
                        if (MedianUnused(point) && amount != amounts[0]) continue;
                        // One stand-in for all the thresholds that never use the median.
                        if (MedianUnused(point) && threshold != 255) continue;
                        grid.push_back(ConfigAt(point));
                    }
                }
            }
        }
    }
    return grid;
}

std::vector<FilterConfig> LadderGrid() {
    const int detections[] = {3, 5, 7, 10};
    const int smoothings[] = {3, 4, 6, 9};
    const int ranges[] = {6, 12, 24, 48, 96, 200};
    const int thresholds[] = {0, 8, 24, 255};
    const int amounts[] = {128, 255};
    std::vector<FilterConfig> grid;
    for (int detection : detections) {
        for (int smoothing : smoothings) {
            for (int range : ranges) {
                for (int threshold : thresholds) {
                    for (int amount : amounts) {
                        const Point point{detection, smoothing, range, threshold, amount};
                        // Unlike in CoarseGrid, only the amounts are merged: range 12 gives
                        // thresholds 0 and 8 two amounts each, 24 and 255 one each, so 6 points.
                        if (MedianUnused(point) && amount != amounts[0]) continue;
                        grid.push_back(ConfigAt(point));
                    }
                }
            }
        }
    }
    // Threshold -1 lies below kLowest, so no refinement step on the threshold can lead to it.
    grid.push_back(ConfigAt(Point{3, 3, 1, -1, 0}));
    return grid;
}

SearchResult SearchSettings(const PictureFolder& spoilt, const PictureFolder& clean,
                            const std::vector<double>& inputPsnr, int threads) {
    return SearchSettings(spoilt, clean, inputPsnr, threads, CoarseGrid(), 4, kMaxDiameter);
}

SearchResult SearchSettings(const PictureFolder& spoilt, const PictureFolder& clean,
                            const std::vector<double>& inputPsnr, int threads,
                            const std::vector<FilterConfig>& gridConfigs, std::size_t starts,
                            int mostDiameter) {
    SearchResult result;
    std::map<Point, TrialScore> scored;
    std::vector<Point> grid;
    for (const FilterConfig& config : gridConfigs) grid.push_back(PointOf(config));
    ScoreNew(grid, scored, spoilt, clean, inputPsnr, threads, result.gridTrials);

    std::vector<TrialScore> leaders;
    for (const auto& entry : scored) leaders.push_back(entry.second);
    std::sort(leaders.begin(), leaders.end(), RanksAbove);
    // The few best grid points, each refined on its own: the best of the
    // grid need not lie nearest the best setting.
    for (std::size_t s = 0; s < std::min(starts, leaders.size()); ++s) {
        Refine(PointOf(leaders[s].config), mostDiameter, scored, spoilt, clean, inputPsnr, threads,
               result.refinementTrials);
    }

    for (const auto& entry : scored) result.ranked.push_back(entry.second);
    // The map is walked in ascending order of points and the sort is stable, so settings of equal
    // rank keep that order.
    std::stable_sort(result.ranked.begin(), result.ranked.end(), RanksAbove);
    return result;
}
