// Filtering a folder of spoilt pictures with many settings at once, on
// several threads, and scoring each result against the clean pictures.
#pragma once

#include <vector>

#include "bench/quality/quality_set.h"
#include "engine/settings/filter_config.h"

struct TrialScore {
    FilterConfig config{};
    std::vector<double> psnr; // per picture
    std::vector<double> ssim; // per picture, when asked for
    double meanPsnr = 0;
    double meanSsim = 0;
    double worstGain = 0; // the least PSNR gain over the spoilt picture, in dB
    int losses = 0;       // pictures it makes worse than the spoilt one (PSNR)
};

// Scores already made pictures (the spoilt ones themselves, another
// filter's output) against `clean`; `inputPsnr` is the spoilt pictures'
// PSNR the gains are counted from.
TrialScore ScorePictures(const PictureFolder& pictures, const PictureFolder& clean,
                         const std::vector<double>& inputPsnr);

// Fills in the means, the least gain and the losses from the per-picture figures.
void SummariseScore(TrialScore& score, const std::vector<double>& inputPsnr);

// Filters every picture of `spoilt` with each of `configs` and scores the
// results. Needs the shared work tables. `threads` at least 1.
std::vector<TrialScore> ScoreConfigs(const std::vector<FilterConfig>& configs,
                                     const PictureFolder& spoilt, const PictureFolder& clean,
                                     const std::vector<double>& inputPsnr, int threads,
                                     bool withSsim);

// Filters picture i of `spoilt` with perPicture[i] and scores the results,
// as ScoreConfigs does for one setting.
TrialScore ScorePerPicture(const std::vector<FilterConfig>& perPicture, const PictureFolder& spoilt,
                           const PictureFolder& clean, const std::vector<double>& inputPsnr,
                           int threads);

// The selection rule: a setting that loses on no picture ranks above one
// that loses on some; otherwise the higher mean PSNR ranks higher.
bool RanksAbove(const TrialScore& a, const TrialScore& b);
