// The quality benchmark: how close Pelk brings spoilt photographs to the
// clean ones, and the search for the settings that bring them closest.
//
//   pelk_quality score PICTURE.png CLEAN.png
//       PSNR and SSIM of one picture, for checking against ffmpeg's figures
//   pelk_quality search SET [--threads N] [--only SPOILING]
//       for each spoiling of SET (made by make-quality-set.sh), the best
//       settings found and the runners-up
//   pelk_quality search-ladder SET [--threads N] [--only CLASS]
//       the same over LadderGrid() for each class of the ladders
//   pelk_quality try SET CLASS LINE...
//       the mean gain of each Config(...) line on one class of SET
//   pelk_quality report-auto SET WINNERS [--threads N]
//       for each class of the ladders: the preset "auto", the class's own
//       search winner (WINNERS: lines "WINNER class Config(...)" as
//       search-ladder prints them), the best fixed preset and ffmpeg's
//       nlmeans, as a Markdown table
//   pelk_quality estimate SET
//       the noise estimate of each picture of the ladders against the
//       grain's known deviation
//   pelk_quality report SET [--threads N]
//       for each spoiling, the spoilt pictures, Pelk at its defaults and at
//       each preset, and the ffmpeg filters SET holds, as Markdown tables
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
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
#include "engine/analysis/auto_settings.h"
#include "engine/analysis/noise_estimate.h"
#include "engine/settings/script_line.h"
#include "engine/settings/preset_table.h"
#include "engine/filter/work_tables.h"
#include "cli/png_file.h"

namespace {

// What the command line gave. The paths hold every argument that is not an option, in order: for
// Score two pictures, for most other commands the set first, and for Try the Config(...) lines
// too. How many a command needs is checked by that command, not by the parser.
struct Arguments {
    std::string command;
    std::vector<std::string> paths;
    // Zero means not given. ParseArguments puts a number of at least 1 here before it returns
    // true, so the commands can hand it on as it is.
    int threads = 0;
    // Empty means everything. Search compares it with a whole spoiling name, while SearchLadder
    // reads it as a list of class names separated by commas.
    std::string only;
};

// An empty list gives 0 instead of a division by zero.
double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Returns 2, which the commands and main pass on as the exit status, so that a wrong call can be
// told from a failed one, where Fail exits with 1.
int Usage() {
    std::fputs("usage: pelk_quality score PICTURE.png CLEAN.png\n"
               "       pelk_quality search SET [--threads N] [--only SPOILING]\n"
               "       pelk_quality search-ladder SET [--threads N] [--only CLASS]\n"
               "       pelk_quality try SET CLASS LINE...\n"
               "       pelk_quality report-auto SET WINNERS [--threads N]\n"
               "       pelk_quality estimate SET\n"
               "       pelk_quality report SET [--threads N]\n",
               stderr);
    return 2;
}

// Takes the first argument as the command without checking it; main turns an unknown one into the
// usage text. Options may stand before, between or after the paths.
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    if (argc < 2) return false;
    arguments.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that ends the line without a value does not enter here. It falls through to
        // the branch for words starting with "--" and is refused there, like an unknown option.
        if ((argument == "--threads" || argument == "--only") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--only") {
                arguments.only = value;
            } else {
                // atoi gives 0 for text that is no number, so the check below refuses "--threads
                // x" as well as 0 and negative counts.
                arguments.threads = std::atoi(value.c_str());
                if (arguments.threads < 1) return false;
            }
        } else if (argument.rfind("--", 0) == 0) {
            return false;
        } else {
            arguments.paths.push_back(argument);
        }
    }
    // hardware_concurrency may return 0 when the count is not known, hence the least value of 1.
    if (arguments.threads == 0) {
        arguments.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    return true;
}

// Writes settings in the form that ParseScriptLine reads. SearchLadder prints its winners with
// this and ReadWinners parses them again, so the word "Config(", the order of the eight numbers
// and the closing bracket have to stay in step with the parser.
std::string ConfigLine(const FilterConfig& c) {
    char line[96];
    std::snprintf(line, sizeof line, "Config(%d, %d, %d, %d, %d, %d, %d, %d)", c.detectionDiameter,
                  c.smoothingDiameter, c.dynamicRange, c.medianThreshold, c.medianAmount,
                  c.debugMode, c.bypass, c.allowLarger);
    return line;
}

// Never returns, and callers count on that: they go on to use the folder or settings without
// another check. std::exit does not unwind the stack, so destructors of the callers' locals and
// the ReleaseWorkTables call in main are skipped.
void Fail(const std::string& error) {
    std::fprintf(stderr, "pelk_quality: %s\n", error.c_str());
    std::exit(1);
}

// One folder of spoilt pictures with its starting point. inputPsnr has one entry for each picture,
// in the order of the clean folder, and is the baseline handed to every later scoring of this
// class; input is the score of the spoilt pictures themselves.
struct SpoiltClass {
    PictureFolder spoilt;
    std::vector<double> inputPsnr;
    TrialScore input;
};

// Loads one subfolder of the set and measures it unfiltered. A folder that cannot be read or does
// not match the clean one ends the program, unlike the ffmpeg folders in the reports, which are
// optional.
SpoiltClass ReadSpoiling(const std::string& set, const char* spoiling, const PictureFolder& clean) {
    SpoiltClass result;
    std::string error;
    if (!ReadMatchingFolder(set + "/" + spoiling, clean, result.spoilt, error)) Fail(error);
    // The spoilt pictures are where the gains count from.
    result.input = ScorePictures(result.spoilt, clean, std::vector<double>(clean.pictures.size()));
    // The baseline is only known once the pictures are scored, so the scoring above ran against
    // zeros. Here its PSNR values become the baseline and the summary is made anew from them;
    // without that second step the gains in input would still count from 0 dB.
    result.inputPsnr = result.input.psnr;
    SummariseScore(result.input, result.inputPsnr);
    return result;
}

// Uses the picture measures alone and runs no filter, which is why main can call it before the
// work tables are built.
int Score(const Arguments& arguments) {
    if (arguments.paths.size() != 2) return Usage();
    Picture picture;
    Picture clean;
    std::string error;
    if (!ReadPngFile(arguments.paths[0], picture, error)) Fail(arguments.paths[0] + ": " + error);
    if (!ReadPngFile(arguments.paths[1], clean, error)) Fail(arguments.paths[1] + ": " + error);
    // Both measures compare the pictures position by position, so the sizes must agree before the
    // views are made.
    if (picture.width != clean.width || picture.height != clean.height) Fail("sizes differ");
    // The views only point into the pixels of the two pictures, which have to stay alive and
    // unchanged until the measures are done.
    const PictureView a{picture.pixels.data(), picture.width, picture.height};
    const PictureView b{clean.pixels.data(), clean.width, clean.height};
    std::printf("psnr %.4f ssim %.6f\n", PicturePsnr(a, b), PictureSsim(a, b));
    return 0;
}

// The numbers of the pictures made worse, worst first, e.g. "07 11".
std::string LosingPictures(const TrialScore& score, const std::vector<double>& inputPsnr) {
    // Pairs of gain and picture number. Sorting compares the gain first, so the most negative
    // comes first, and equal losses come in picture order.
    std::vector<std::pair<double, int>> losses;
    for (std::size_t i = 0; i < score.psnr.size(); ++i) {
        const double gain = score.psnr[i] - inputPsnr[i];
        // Numbers count from 1, and a gain of exactly 0 is no loss. Gains of +0.3, -0.1, 0 and
        // -0.5 give "04 02".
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

// One row of the tables in Report; its eight columns must match the heading printed there. The
// mean gain is the difference of the two means: 31.20 dB from an input of 29.50 dB shows as +1.70.
void PrintScoreRow(const char* what, const std::string& settings, const TrialScore& score,
                   const std::vector<double>& inputPsnr) {
    std::printf("| %s | %s | %.2f | %.4f | %+.2f | %+.2f | %d | %s |\n", what, settings.c_str(),
                score.meanPsnr, score.meanSsim, score.meanPsnr - Mean(inputPsnr), score.worstGain,
                score.losses, LosingPictures(score, inputPsnr).c_str());
}

// Loads the clean pictures once and then takes the spoilings one after the other, so only one
// spoilt folder is in memory at a time. The thread count goes to SearchSettings; this loop itself
// is serial.
int Search(const Arguments& arguments) {
    if (arguments.paths.size() != 1) return Usage();
    const std::string& set = arguments.paths[0];
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    for (const char* spoiling : kSpoilings) {
        // Skipped before its folder is read, so with --only the folders of the other spoilings
        // need not exist.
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
        // Output to a file or pipe is buffered in blocks. Flushing after each spoiling shows its
        // result at once and keeps it if a long run is stopped later.
        std::fflush(stdout);
    }
    return 0;
}

// What the dialog shows with "Allow larger diameters", so that a line of the
// automatic settings pasted into a script is one the dialog can show.
constexpr int kLadderMostDiameter = 16;

// Like Search, but over the classes of the ladders, with the grid of LadderGrid() and a limit on
// the diameters. Its output is also input: ReadWinners picks the WINNER lines out of it for
// ReportAuto.
int SearchLadder(const Arguments& arguments) {
    if (arguments.paths.size() != 1) return Usage();
    const std::string& set = arguments.paths[0];
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    const std::vector<FilterConfig> grid = LadderGrid();
    for (const LadderClass& ladder : LadderClasses()) {
        // The clean class has no spoiling to undo, so no winner is printed for it, and ReportAuto
        // leaves the columns for the class's own best empty.
        if (ladder.kind == SpoilKind::Clean) continue;
        // Commas around both the list and the name make only whole names match. With --only a1,a10
        // the list becomes ",a1,a10,": class a1 is found as ",a1,", but class a is not, since
        // ",a," does not occur.
        if (!arguments.only.empty() &&
            ("," + arguments.only + ",").find("," + ladder.folder + ",") == std::string::npos) {
            continue;
        }
        const SpoiltClass spoilt = ReadSpoiling(set, ladder.folder.c_str(), clean);
        const SearchResult result =
            SearchSettings(spoilt.spoilt, clean, spoilt.inputPsnr, arguments.threads, grid, 2,
                           kLadderMostDiameter);
        std::printf("\n%s: input %.2f dB; %d grid trials, %d refinement trials\n",
                    ladder.folder.c_str(), spoilt.input.meanPsnr, result.gridTrials,
                    result.refinementTrials);
        for (std::size_t r = 0; r < result.ranked.size() && r < 5; ++r) {
            const TrialScore& score = result.ranked[r];
            // The first word tells the best line from the runners-up. ReadWinners keeps lines
            // whose first word is WINNER, then takes the second word as the class, so neither the
            // mark nor the order of these fields can change alone.
            std::printf("%s %s %s gain %+.2f least %+.2f worse %d\n", r == 0 ? "WINNER" : "  next",
                        ladder.folder.c_str(), ConfigLine(score.config).c_str(),
                        score.meanPsnr - Mean(spoilt.inputPsnr), score.worstGain, score.losses);
        }
        std::fflush(stdout);
    }
    return 0;
}

// MakeFrameView takes a pointer to writable pixels, so the const is cast away. Such a view may go
// only to code that does not write, and must not outlive the picture.
FrameView ConstView(const Picture& picture) {
    // The estimate only reads.
    return MakeFrameView(const_cast<std::uint32_t*>(picture.pixels.data()), picture.width,
                         picture.height);
}

// Compares the noise estimate with the strength each class was made with. It needs neither the
// clean pictures nor the filter, so main runs it without the work tables.
int Estimate(const Arguments& arguments) {
    if (arguments.paths.size() != 1) return Usage();
    const std::string& set = arguments.paths[0];
    std::string error;
    std::printf("| class | true | mean estimate | least | most | worst error | within 15%% | "
                "mean coarseness | mean block edges |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const LadderClass& ladder : LadderClasses()) {
        PictureFolder folder;
        if (!ReadPictureFolder(set + "/" + ladder.folder, folder, error)) Fail(error);
        // Only the grain classes have a true strength to compare with. For the others the three
        // columns that depend on it stay empty, but are still printed so that the row keeps its
        // nine columns.
        const bool grain = ladder.kind == SpoilKind::FineGrain ||
                           ladder.kind == SpoilKind::CoarseGrain;
        std::vector<double> strengths;
        double coarseness = 0;
        double blockiness = 0;
        double worst = 0;
        int within = 0;
        for (const Picture& picture : folder.pictures) {
            const NoiseEstimate estimate = EstimateNoise(ConstView(picture));
            // The estimate is in hundredths of the unit of ladder.strength: 523 stands for 5.23.
            const double strength = OverallStrength(estimate) / 100.0;
            strengths.push_back(strength);
            coarseness += estimate.coarseness / static_cast<double>(folder.pictures.size());
            blockiness += estimate.blockiness / 100.0 / static_cast<double>(folder.pictures.size());
            if (grain) {
                // The error is relative and keeps its sign. With a true strength of 5, an estimate
                // of 5.6 is +0.12 and counts as within 15%; 4.2 is -0.16, does not count, and
                // replaces it as the worst because sizes are compared without the sign.
                const double error = (strength - ladder.strength) / ladder.strength;
                if (std::abs(error) > std::abs(worst)) worst = error;
                if (std::abs(error) <= 0.15) ++within;
            }
        }
        // Returns iterators into strengths that are dereferenced in the row below, so the folder
        // must have given at least one picture.
        const auto [least, most] = std::minmax_element(strengths.begin(), strengths.end());
        char truth[16] = "";
        char worstText[16] = "";
        char withinText[16] = "";
        if (grain) {
            std::snprintf(truth, sizeof truth, "%d", ladder.strength);
            std::snprintf(worstText, sizeof worstText, "%+.1f%%", worst * 100);
            std::snprintf(withinText, sizeof withinText, "%d of %zu", within,
                          folder.pictures.size());
        }
        std::printf("| %s | %s | %.2f | %.2f | %.2f | %s | %s | %.0f | %.2f |\n",
                    ladder.folder.c_str(), truth, Mean(strengths), *least, *most, worstText,
                    withinText, coarseness, blockiness);
    }
    return 0;
}

// The class goes straight into the folder name, so any subfolder of the set that matches the clean
// one will do, a spoiling as well as a class of the ladders. Each Config(...) line must arrive as
// one argument, which in a shell means quoting it.
int Try(const Arguments& arguments) {
    if (arguments.paths.size() < 3) return Usage();
    const std::string& set = arguments.paths[0];
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    const SpoiltClass spoilt = ReadSpoiling(set, arguments.paths[1].c_str(), clean);
    std::vector<FilterConfig> configs;
    // All lines are parsed before any is scored, so a mistake in the last one is reported before
    // the slow part begins.
    for (std::size_t k = 2; k < arguments.paths.size(); ++k) {
        FilterConfig config{};
        if (!ParseScriptLine(arguments.paths[k], config, error)) Fail(error);
        configs.push_back(config);
    }
    // The last argument is false here and in ReportAuto, which print PSNR figures only, and true
    // in Report, which prints SSIM too.
    const std::vector<TrialScore> scores =
        ScoreConfigs(configs, spoilt.spoilt, clean, spoilt.inputPsnr, arguments.threads, false);
    for (const TrialScore& score : scores) {
        std::printf("%s %s gain %+.2f least %+.2f worse %d\n", arguments.paths[1].c_str(),
                    ConfigLine(score.config).c_str(), score.meanPsnr - Mean(spoilt.inputPsnr),
                    score.worstGain, score.losses);
    }
    return 0;
}

// The winners search-ladder printed, by class.
std::map<std::string, FilterConfig> ReadWinners(const std::string& path) {
    std::map<std::string, FilterConfig> winners;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string mark;
        std::string folder;
        // Reading by words skips leading spaces, so the indented runners-up give "next" as the
        // mark and are passed over, as are headings and empty lines.
        words >> mark >> folder;
        if (mark != "WINNER") continue;
        // When "Config(" is missing, begin is npos and the second search, starting there, finds
        // nothing either.
        const std::size_t begin = line.find("Config(");
        const std::size_t end = line.find(')', begin);
        FilterConfig config{};
        std::string error;
        // The two npos checks must come first: substr throws when its start lies past the end of
        // the line. The length takes in the closing bracket, so a begin of 14 and an end of 52
        // give 39 characters.
        if (begin == std::string::npos || end == std::string::npos ||
            !ParseScriptLine(line.substr(begin, end - begin + 1), config, error)) {
            Fail(path + ": " + line);
        }
        // A later line for the same class replaces an earlier one, so the output of a repeated
        // search can be appended to the file.
        winners[folder] = config;
    }
    return winners;
}

// Sets four rivals against each other on each class: settings chosen for each picture from its
// noise estimate, the class's search winner, the best single fixed setting, and pictures that
// nlmeans filtered beforehand. All are measured from the same spoilt pictures, so their gains can
// be compared directly.
int ReportAuto(const Arguments& arguments) {
    if (arguments.paths.size() != 2) return Usage();
    const std::string& set = arguments.paths[0];
    const std::map<std::string, FilterConfig> winners = ReadWinners(arguments.paths[1]);
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    FilterConfig defaults{};
    SetDefaultConfig(defaults);
    // fixed and fixedNames run in parallel, with the defaults at index 0; an entry added to one
    // needs its partner in the other.
    std::vector<FilterConfig> fixed{defaults};
    std::vector<std::string> fixedNames{"defaults"};
    for (const Preset& preset : presetTable) {
        fixed.push_back(preset.config);
        fixedNames.push_back(std::string("`") + preset.name + "`");
    }
    // Folder endings and the labels shown for them, in parallel; the loop over the three below
    // uses one index for both.
    const char* const nlmeans[] = {"nlmeans", "nlmeans-strong", "nlmeans-heavy"};
    const char* const nlmeansNames[] = {"s=1", "s=4", "s=12"};
    std::printf("%zu pictures of %dx%d from %s; gains in dB over the spoilt picture, means over "
                "the pictures; \"least\" is the smallest gain of a picture\n\n",
                clean.pictures.size(), clean.pictures[0].width, clean.pictures[0].height,
                set.c_str());
    std::printf("| class | spoilt dB | auto gain | auto least | auto worse (which) | estimate | "
                "class's own best | auto behind it | best fixed | its gain | nlmeans best | "
                "its gain |\n|---|---:|---:|---:|---:|---:|---|---:|---|---:|---|---:|\n");
    for (const LadderClass& ladder : LadderClasses()) {
        const SpoiltClass spoilt = ReadSpoiling(set, ladder.folder.c_str(), clean);
        const double input = Mean(spoilt.inputPsnr);
        // One setting for each picture, in the order of the folder, unlike configs below, where
        // each setting is applied to all pictures.
        std::vector<FilterConfig> chosen;
        double estimate = 0;
        for (const Picture& picture : spoilt.spoilt.pictures) {
            const NoiseEstimate noise = EstimateNoise(ConstView(picture));
            estimate += OverallStrength(noise) / 100.0 / static_cast<double>(clean.pictures.size());
            chosen.push_back(AutoSettings(noise));
        }
        const TrialScore automatic =
            ScorePerPicture(chosen, spoilt.spoilt, clean, spoilt.inputPsnr, arguments.threads);
        // The winner goes last, if the class has one. That puts its score at scores.back(), and
        // the fixed settings keep the indices they have in fixedNames.
        std::vector<FilterConfig> configs = fixed;
        const auto winner = winners.find(ladder.folder);
        if (winner != winners.end()) configs.push_back(winner->second);
        const std::vector<TrialScore> scores =
            ScoreConfigs(configs, spoilt.spoilt, clean, spoilt.inputPsnr, arguments.threads, false);
        std::size_t bestFixed = 0;
        // Runs over fixed, not scores, so that the class's own winner cannot be named as a fixed
        // setting. On a tie the earlier one stays, the defaults before any preset.
        for (std::size_t k = 1; k < fixed.size(); ++k) {
            if (scores[k].meanPsnr > scores[bestFixed].meanPsnr) bestFixed = k;
        }
        std::string own = "";
        char behind[16] = "";
        if (winner != winners.end()) {
            const double ownGain = scores.back().meanPsnr - input;
            char text[16];
            std::snprintf(text, sizeof text, "%+.2f", ownGain);
            own = "`" + ConfigLine(winner->second) + "` " + text;
            // Automatic minus own best, so a negative number means the automatic settings do
            // worse: gains of +2.25 against +2.40 show as -0.15.
            std::snprintf(behind, sizeof behind, "%+.2f", automatic.meanPsnr - scores.back().meanPsnr);
        }
        // Lower than any real gain, so the first folder that can be read always takes the lead,
        // even when it made the pictures worse. Whether one was found is told by the name, which
        // stays empty otherwise.
        double nlmeansGain = -1e9;
        std::string nlmeansName = "";
        for (int k = 0; k < 3; ++k) {
            PictureFolder filtered;
            const std::string folder = set + "/ffmpeg-" + nlmeans[k] + "/" + ladder.folder;
            // These folders are optional: one that cannot be read is passed over, and without any
            // of them the two nlmeans columns stay empty.
            if (!ReadMatchingFolder(folder, clean, filtered, error)) continue;
            const double gain = ScorePictures(filtered, clean, spoilt.inputPsnr).meanPsnr - input;
            if (gain > nlmeansGain) {
                nlmeansGain = gain;
                nlmeansName = nlmeansNames[k];
            }
        }
        char nlmeansText[16] = "";
        if (!nlmeansName.empty()) std::snprintf(nlmeansText, sizeof nlmeansText, "%+.2f", nlmeansGain);
        const std::string losing = LosingPictures(automatic, spoilt.inputPsnr);
        // The bracketed list is a temporary string; it lives until the end of this whole
        // statement, so its c_str() holds while printf reads it. Moved into a pointer of its own
        // before the call, it would dangle.
        std::printf("| %s | %.2f | %+.2f | %+.2f | %d%s | %.2f | %s | %s | %s | %+.2f | %s | %s |\n",
                    ladder.folder.c_str(), input, automatic.meanPsnr - input, automatic.worstGain,
                    automatic.losses, losing.empty() ? "" : (" (" + losing + ")").c_str(), estimate, own.c_str(), behind,
                    fixedNames[bestFixed].c_str(), scores[bestFixed].meanPsnr - input,
                    nlmeansName.c_str(), nlmeansText);
        std::fflush(stdout);
    }
    return 0;
}

// Scores the defaults and every preset on each spoiling in one call, then prints them beside the
// spoilt pictures and the ffmpeg results, all from the same baseline.
int Report(const Arguments& arguments) {
    if (arguments.paths.size() != 1) return Usage();
    const std::string& set = arguments.paths[0];
    PictureFolder clean;
    std::string error;
    if (!ReadPictureFolder(set + "/clean", clean, error)) Fail(error);
    FilterConfig defaults{};
    SetDefaultConfig(defaults);
    // The defaults come first and the presets follow in table order, which is why preset p is
    // found at scores[p + 1] below.
    std::vector<FilterConfig> configs{defaults};
    for (const Preset& preset : presetTable) configs.push_back(preset.config);
    // folder is the ending of the subfolder that holds the filtered pictures, filter merely the
    // text shown in the table. No ffmpeg runs here, so changing the text does not change what is
    // measured.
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
        // The spoilt pictures against their own baseline: their gains are zero, and the row gives
        // the PSNR and SSIM the others start from.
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

// Score and Estimate leave before the work tables are built, since neither filters anything. The
// other commands run between BuildWorkTables and ReleaseWorkTables, and their status is kept until
// the tables are released. An unknown command is only noticed at the end of the chain, where it
// gets the usage text.
int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) return Usage();
    if (arguments.command == "score") return Score(arguments);
    if (arguments.command == "estimate") return Estimate(arguments);
    if (BuildWorkTables() != 0) Fail("out of memory for the work tables");
    const int status = arguments.command == "search"          ? Search(arguments)
                       : arguments.command == "search-ladder" ? SearchLadder(arguments)
                       : arguments.command == "try"           ? Try(arguments)
                       : arguments.command == "report-auto"   ? ReportAuto(arguments)
                       : arguments.command == "report" ? Report(arguments)
                                                       : Usage();
    ReleaseWorkTables();
    return status;
}
