// The quality benchmark: how close Pelk brings spoilt photographs to the
// clean ones, and the search for the settings that bring them closest.
//
//   pelk_quality score PICTURE.png CLEAN.png
//       PSNR and SSIM of one picture, for checking against ffmpeg's figures
//   pelk_quality search SET [--threads N] [--only SPOILING]
//       for each spoiling of SET (made by make-quality-set.sh), the best
//       settings found and the runners-up
//   pelk_quality report SET [--threads N]
//       for each spoiling, the spoilt pictures, Pelk at its defaults and at
//       each preset, and the ffmpeg filters SET holds, as Markdown tables
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/quality/picture_quality.h"
#include "bench/quality/quality_set.h"
#include "bench/quality/settings_search.h"
#include "bench/quality/trial_scores.h"
#include "engine/preset_table.h"
#include "engine/work_tables.h"
#include "cli/png_file.h"

namespace {

struct Arguments {
    std::string command;
    std::vector<std::string> paths;
    int threads = 0;
    std::string only;
};

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

int Usage() {
    std::fputs("usage: pelk_quality score PICTURE.png CLEAN.png\n"
               "       pelk_quality search SET [--threads N] [--only SPOILING]\n"
               "       pelk_quality report SET [--threads N]\n",
               stderr);
    return 2;
}

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    if (argc < 2) return false;
    arguments.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--threads" || argument == "--only") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--only") {
                arguments.only = value;
            } else {
                arguments.threads = std::atoi(value.c_str());
                if (arguments.threads < 1) return false;
            }
        } else if (argument.rfind("--", 0) == 0) {
            return false;
        } else {
            arguments.paths.push_back(argument);
        }
    }
    if (arguments.threads == 0) {
        arguments.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    return true;
}

std::string ConfigLine(const FilterConfig& c) {
    char line[96];
    std::snprintf(line, sizeof line, "Config(%d, %d, %d, %d, %d, %d, %d, %d)", c.detectionDiameter,
                  c.smoothingDiameter, c.dynamicRange, c.medianThreshold, c.medianAmount,
                  c.debugMode, c.bypass, c.allowLarger);
    return line;
}

void Fail(const std::string& error) {
    std::fprintf(stderr, "pelk_quality: %s\n", error.c_str());
    std::exit(1);
}

struct SpoiltClass {
    PictureFolder spoilt;
    std::vector<double> inputPsnr;
    TrialScore input;
};

SpoiltClass ReadSpoiling(const std::string& set, const char* spoiling, const PictureFolder& clean) {
    SpoiltClass result;
    std::string error;
    if (!ReadMatchingFolder(set + "/" + spoiling, clean, result.spoilt, error)) Fail(error);
    // The spoilt pictures are where the gains count from.
    result.input = ScorePictures(result.spoilt, clean, std::vector<double>(clean.pictures.size()));
    result.inputPsnr = result.input.psnr;
    SummariseScore(result.input, result.inputPsnr);
    return result;
}

int Score(const Arguments& arguments) {
    if (arguments.paths.size() != 2) return Usage();
    Picture picture;
    Picture clean;
    std::string error;
    if (!ReadPngFile(arguments.paths[0], picture, error)) Fail(arguments.paths[0] + ": " + error);
    if (!ReadPngFile(arguments.paths[1], clean, error)) Fail(arguments.paths[1] + ": " + error);
    if (picture.width != clean.width || picture.height != clean.height) Fail("sizes differ");
    const PictureView a{picture.pixels.data(), picture.width, picture.height};
    const PictureView b{clean.pixels.data(), clean.width, clean.height};
    std::printf("psnr %.4f ssim %.6f\n", PicturePsnr(a, b), PictureSsim(a, b));
    return 0;
}

// The numbers of the pictures made worse, worst first, e.g. "07 11".
std::string LosingPictures(const TrialScore& score, const std::vector<double>& inputPsnr) {
    std::vector<std::pair<double, int>> losses;
    for (std::size_t i = 0; i < score.psnr.size(); ++i) {
        const double gain = score.psnr[i] - inputPsnr[i];
        if (gain < 0) losses.emplace_back(gain, static_cast<int>(i) + 1);
    }
    std::sort(losses.begin(), losses.end());
    std::string text;
    for (const auto& loss : losses) {
        char number[8];
        std::snprintf(number, sizeof number, "%s%02d", text.empty() ? "" : " ", loss.second);
        text += number;
    }
    return text;
}

void PrintScoreRow(const char* what, const std::string& settings, const TrialScore& score,
                   const std::vector<double>& inputPsnr) {
    std::printf("| %s | %s | %.2f | %.4f | %+.2f | %+.2f | %d | %s |\n", what, settings.c_str(),
                score.meanPsnr, score.meanSsim, score.meanPsnr - Mean(inputPsnr), score.worstGain,
                score.losses, LosingPictures(score, inputPsnr).c_str());
}

int Search(const Arguments& arguments) {
    if (arguments.paths.size() != 1) return Usage();
    const std::string& set = arguments.paths[0];
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    for (const char* spoiling : kSpoilings) {
        if (!arguments.only.empty() && arguments.only != spoiling) continue;
        const SpoiltClass spoilt = ReadSpoiling(set, spoiling, clean);
        const SearchResult result =
            SearchSettings(spoilt.spoilt, clean, spoilt.inputPsnr, arguments.threads);
        std::printf("\n%s: %zu pictures, input %.2f dB; %d grid trials, %d refinement trials\n",
                    spoiling, clean.pictures.size(), spoilt.input.meanPsnr, result.gridTrials,
                    result.refinementTrials);
        std::printf("| rank | settings | mean PSNR | least gain | pictures worse |\n");
        std::printf("|---:|---|---:|---:|---:|\n");
        for (std::size_t r = 0; r < result.ranked.size() && r < 8; ++r) {
            const TrialScore& score = result.ranked[r];
            std::printf("| %zu | %s | %.2f | %+.2f | %d |\n", r + 1,
                        ConfigLine(score.config).c_str(), score.meanPsnr, score.worstGain,
                        score.losses);
        }
        std::fflush(stdout);
    }
    return 0;
}

int Report(const Arguments& arguments) {
    if (arguments.paths.size() != 1) return Usage();
    const std::string& set = arguments.paths[0];
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    FilterConfig defaults{};
    SetDefaultConfig(defaults);
    std::vector<FilterConfig> configs{defaults};
    for (const Preset& preset : presetTable) configs.push_back(preset.config);
    struct Neighbour {
        const char* folder;
        const char* filter;
    };
    const Neighbour neighbours[] = {
        {"median", "median=radius=1"},
        {"hqdn3d", "hqdn3d"},
        {"hqdn3d-strong", "hqdn3d=luma_spatial=8:chroma_spatial=8"},
        {"nlmeans", "nlmeans"},
        {"nlmeans-strong", "nlmeans=s=4"},
    };

    std::printf("%zu pictures of %dx%d from %s; PSNR and SSIM are means over the pictures; "
                "least gain is the smallest PSNR gain over the spoilt picture; pictures by "
                "their number in sources.txt\n",
                clean.pictures.size(), clean.pictures[0].width, clean.pictures[0].height,
                set.c_str());
    for (const char* spoiling : kSpoilings) {
        const SpoiltClass spoilt = ReadSpoiling(set, spoiling, clean);
        const std::vector<TrialScore> scores =
            ScoreConfigs(configs, spoilt.spoilt, clean, spoilt.inputPsnr, arguments.threads, true);
        std::printf("\n%s\n\n| | settings | PSNR dB | SSIM | mean gain dB | least gain dB | "
                    "pictures worse | which, worst first |\n"
                    "|---|---|---:|---:|---:|---:|---:|---|\n",
                    spoiling);
        PrintScoreRow("spoilt", "", spoilt.input, spoilt.inputPsnr);
        PrintScoreRow("Pelk defaults", ConfigLine(defaults), scores[0], spoilt.inputPsnr);
        for (int p = 0; p < kPresetCount; ++p) {
            const std::string what = std::string("Pelk `") + presetTable[p].name + "`";
            PrintScoreRow(what.c_str(), ConfigLine(presetTable[p].config), scores[p + 1],
                          spoilt.inputPsnr);
        }
        for (const Neighbour& neighbour : neighbours) {
            const std::string folder = set + "/ffmpeg-" + neighbour.folder + "/" + spoiling;
            PictureFolder filtered;
            if (!ReadMatchingFolder(folder, clean, filtered, error)) continue;
            PrintScoreRow("ffmpeg", std::string("`") + neighbour.filter + "`",
                          ScorePictures(filtered, clean, spoilt.inputPsnr), spoilt.inputPsnr);
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) return Usage();
    if (arguments.command == "score") return Score(arguments);
    if (BuildWorkTables() != 0) Fail("out of memory for the work tables");
    const int status = arguments.command == "search"   ? Search(arguments)
                       : arguments.command == "report" ? Report(arguments)
                                                       : Usage();
    ReleaseWorkTables();
    return status;
}
