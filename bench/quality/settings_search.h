// The search for the best settings for one kind of damage: a coarse grid
// over the five numeric settings, then a local refinement of its leaders,
// both ranked by RanksAbove.
#pragma once

#include <vector>

#include "bench/quality/trial_scores.h"

struct SearchResult {
    std::vector<TrialScore> ranked; // every setting tried, best first
    int gridTrials = 0;
    int refinementTrials = 0;
};

// Needs the shared work tables. `threads` at least 1. Scores `grid`
// (CoarseGrid() unless given), then refines its `starts` best with
// diameters up to `mostDiameter` (kMaxDiameter unless given).
SearchResult SearchSettings(const PictureFolder& spoilt, const PictureFolder& clean,
                            const std::vector<double>& inputPsnr, int threads);
SearchResult SearchSettings(const PictureFolder& spoilt, const PictureFolder& clean,
                            const std::vector<double>& inputPsnr, int threads,
                            const std::vector<FilterConfig>& grid, std::size_t starts,
                            int mostDiameter);

// The coarse grid: every combination of a few values of each setting, with
// the combinations that cannot differ (the median amount when the median is
// never used) tried once. Diameters above 8 set allowLarger, as the dialog
// needs it to show them.
std::vector<FilterConfig> CoarseGrid();

// A smaller grid for the many strengths of the ladders, around the presets,
// with the setting that keeps every pixel (threshold -1, amount 0) in it so
// that nothing that makes a picture worse can rank above it.
std::vector<FilterConfig> LadderGrid();
