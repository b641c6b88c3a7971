/*
 * Filters spoilt pictures with given settings, measures the results against the clean pictures and
 * condenses the figures into one score. Threads draw job numbers from an atomic counter, filter
 * into buffers of their own and write to elements no other thread touches. Once they are joined,
 * SummariseScore turns the figures per picture into means, worst gain and losses, from which
 * RanksAbove decides the order. Entry i of the spoilt set, the clean set and inputPsnr must belong
 * to the same picture.
 */
#include "bench/quality/trial_scores.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "bench/quality/picture_quality.h"
#include "engine/filter/frame_filter.h"

namespace {

// The view borrows the pixels, so the picture must outlive it.
PictureView ViewOf(const Picture& picture) {
    return {picture.pixels.data(), picture.width, picture.height};
}

} // namespace

void SummariseScore(TrialScore& score, const std::vector<double>& inputPsnr) {
    const double count = static_cast<double>(score.psnr.size());
    score.meanPsnr = 0;
    score.meanSsim = 0;
    // Starts from the first real gain rather than 0, so that a set in which every picture improves
    // reports its smallest improvement.
    score.worstGain = score.psnr.empty() ? 0 : score.psnr[0] - inputPsnr[0];
    score.losses = 0;
    for (std::size_t i = 0; i < score.psnr.size(); ++i) {
        score.meanPsnr += score.psnr[i] / count;
        const double gain = score.psnr[i] - inputPsnr[i];
        score.worstGain = std::min(score.worstGain, gain);
        // A gain of exactly 0 is no loss. Results of 30 and 34 against inputs of 29 and 35 give a
        // mean of 32, a worst gain of -1 and one loss.
        if (gain < 0) ++score.losses;
    }
    // The ssim list is either empty, which leaves the mean at 0, or as long as psnr, whose count
    // divides it.
    for (double ssim : score.ssim) score.meanSsim += ssim / count;
}

TrialScore ScorePictures(const PictureFolder& pictures, const PictureFolder& clean,
                         const std::vector<double>& inputPsnr) {
    TrialScore score;
    for (std::size_t i = 0; i < clean.pictures.size(); ++i) {
        score.psnr.push_back(PicturePsnr(ViewOf(pictures.pictures[i]), ViewOf(clean.pictures[i])));
        score.ssim.push_back(PictureSsim(ViewOf(pictures.pictures[i]), ViewOf(clean.pictures[i])));
    }
    SummariseScore(score, inputPsnr);
    return score;
}

std::vector<TrialScore> ScoreConfigs(const std::vector<FilterConfig>& configs,
                                     const PictureFolder& spoilt, const PictureFolder& clean,
                                     const std::vector<double>& inputPsnr, int threads,
                                     bool withSsim) {
    const std::size_t pictureCount = spoilt.pictures.size();
    std::vector<TrialScore> scores(configs.size());
    for (std::size_t k = 0; k < configs.size(); ++k) {
        scores[k].config = configs[k];
        // The slots exist before the threads start, so these can write without a lock; growing a
        // list later would move elements under them.
        scores[k].psnr.assign(pictureCount, 0);
        if (withSsim) scores[k].ssim.assign(pictureCount, 0);
    }
    // One job is one setting on one picture, so that a handful of settings
    // still keeps every thread busy.
    const std::size_t jobCount = configs.size() * pictureCount;
    std::atomic<std::size_t> nextJob{0};
    auto work = [&] {
        auto scratch = std::make_unique<FilterScratch>();
        std::vector<std::uint32_t> output;
        for (std::size_t job = nextJob++; job < jobCount; job = nextJob++) {
            // With 4 pictures, job 7 is setting 1 on picture 3. Without pictures there are no
            // jobs, so the division never meets a 0.
            const std::size_t k = job / pictureCount;
            const std::size_t i = job % pictureCount;
            const Picture& source = spoilt.pictures[i];
            output.resize(source.pixels.size());
            // The engine only reads the source view.
            const FrameView input = MakeFrameView(const_cast<std::uint32_t*>(source.pixels.data()),
                                                  source.width, source.height);
            const FrameView filtered = MakeFrameView(output.data(), source.width, source.height);
            FilterFrameRows(input, filtered, configs[k], 0, source.height, *scratch);
            const PictureView result{output.data(), source.width, source.height};
            scores[k].psnr[i] = PicturePsnr(result, ViewOf(clean.pictures[i]));
            if (withSsim) scores[k].ssim[i] = PictureSsim(result, ViewOf(clean.pictures[i]));
        }
    };
    std::vector<std::thread> workers;
    // The calling thread works too and counts as one of `threads`, so 1 starts no other.
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    for (TrialScore& score : scores) SummariseScore(score, inputPsnr);
    return scores;
}

TrialScore ScorePerPicture(const std::vector<FilterConfig>& perPicture, const PictureFolder& spoilt,
                           const PictureFolder& clean, const std::vector<double>& inputPsnr,
                           int threads) {
    const std::size_t pictureCount = spoilt.pictures.size();
    TrialScore score;
    score.psnr.assign(pictureCount, 0);
    std::atomic<std::size_t> nextJob{0};
    auto work = [&] {
        auto scratch = std::make_unique<FilterScratch>();
        std::vector<std::uint32_t> output;
        // Here a job is a whole picture with its own setting, so perPicture needs an entry for
        // each spoilt picture. SSIM is not measured and score.config is not filled in.
        for (std::size_t i = nextJob++; i < pictureCount; i = nextJob++) {
            const Picture& source = spoilt.pictures[i];
            output.resize(source.pixels.size());
            const FrameView input = MakeFrameView(const_cast<std::uint32_t*>(source.pixels.data()),
                                                  source.width, source.height);
            const FrameView filtered = MakeFrameView(output.data(), source.width, source.height);
            FilterFrameRows(input, filtered, perPicture[i], 0, source.height, *scratch);
            const PictureView result{output.data(), source.width, source.height};
            score.psnr[i] = PicturePsnr(result, ViewOf(clean.pictures[i]));
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    SummariseScore(score, inputPsnr);
    return score;
}

bool RanksAbove(const TrialScore& a, const TrialScore& b) {
    // Freedom from losses outweighs the mean: 31 dB without a loss ranks above 33 dB with one.
    // Between two scores that both have losses, their number does not matter, only the mean.
    if ((a.losses == 0) != (b.losses == 0)) return a.losses == 0;
    return a.meanPsnr > b.meanPsnr;
}
