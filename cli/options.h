// The command line of pelk: what to do, on which files, with which settings.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/host/settings_from_arguments.h"
#include "engine/settings/filter_config.h"
#include "engine/settings/setting_table.h" // RangeWarnings, which pelk prints
#include "cli/picture.h"
#include "cli/time_range.h"

enum class RunMode {
    Help,    // print the help text
    Version, // print the version
    Picture, // filter IN into OUT: a PNG picture, or else a video file
    Raw,     // filter raw bgr0 frames from standard input to standard output
    Join,    // join the parts of a film cleaned in stretches into OUT
    Analyse, // measure the noise of IN and print the settings --preset auto would use
};

struct Options {
    RunMode mode = RunMode::Picture;
    FilterConfig config{}; // the defaults, then --config or --preset, then the single options
    // --preset auto (and --analyse): config is chosen from IN's noise once it
    // is measured (SettingsAfterMeasure), with the single options over it.
    bool autoPreset = false;
    NamedSettings singleSettings;
    std::string inputPath;
    std::string outputPath;
    int rawWidth = 0;
    int rawHeight = 0;
    int threads = 0;    // 1 ... kMaxThreads, or 0 for DefaultThreadCount()
    bool quiet = false; // no progress line
    bool noOverwrite = false; // -n: leave an existing OUT as it is and do nothing

    // Video files only.
    int stream = -1;        // --stream N: the input stream to filter; -1 for the first video
    long long frames = -1;  // --frames N: filter and write only the first N; -1 for all
    std::string codec;      // --codec NAME: an FFmpeg encoder; "" for the input's family
    std::vector<std::pair<std::string, std::string>> codecOptions; // --codec-option KEY=VALUE
    bool lossless = false;  // --lossless: FFV1
    int jpegQuality = 2;    // --jpeg-quality Q: of JPEG pictures written, 1 (best) to 31
    TimeRange range;        // --start TIME, --duration TIME: one stretch, as a part
    std::int64_t maxPixels = kMaxPicturePixels; // --max-pixels N: largest frame accepted
    bool videoOptionsGiven = false; // any of the above

    // --join PART... --audio-from IN OUT: the parts in `partPaths`, IN in
    // `inputPath`, OUT in `outputPath`.
    std::vector<std::string> partPaths;
    bool allowMixedSettings = false; // --mixed-settings
};

// Parses the arguments after the program name. The single setting options
// override --config whatever their order; of a repeated option the last
// one counts. On failure returns false with a one-line reason in `error`.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options,
                  std::string& error);

// The threads without --threads: PELK_THREADS when it holds a valid
// value, else "auto" (one per usable processor, at most kMaxAutoThreads).
int DefaultThreadCount();

// A thread count in decimal digits, 1 to kMaxThreads.
bool ParseThreadCount(std::string_view text, int& threads, std::string& error);

// "WIDTHxHEIGHT" in decimal digits, a size IsAcceptedSize allows.
bool ParseFrameSize(std::string_view text, int& width, int& height, std::string& error);

std::string HelpText();
