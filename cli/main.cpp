// pelk: the Pelk noise filter for video files, PNG pictures and raw video frames.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/analysis/noise_estimate.h"
#include "engine/host/settings_from_arguments.h"
#include "engine/settings/script_line.h"
#include "engine/threads/worker_pool.h"
#include "generated/pelk_build_info.h"
#include "cli/filtering.h"
#include "cli/input_stream.h"
#include "cli/library_log.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/part_join.h"
#include "cli/picture_route.h"
#include "cli/output_file.h"
#include "cli/output_name.h"
#include "cli/png_file.h"
#include "cli/progress.h"
#include "cli/raw_stream.h"
#include "cli/still_format.h"
#include "cli/stop_signal.h"
#include "cli/video_noise.h"
#include "cli/video_pipeline.h"

namespace {

constexpr int kExitFailure = 1;
// For a command line that cannot be carried out as given; a run that fails later exits with
// kExitFailure.
constexpr int kExitUsage = 2;

// Returns the exit status, so that callers can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "pelk: %s\n", message.c_str());
    return kExitFailure;
}

int ThreadsToUse(const Options& options) {
    // A thread count of 0 or less means the user left the choice to the program.
    return options.threads > 0 ? options.threads : DefaultThreadCount();
}

// The result is the same on fewer threads, only slower; the user should know why.
void WarnIfFewerThreads(const WorkerPool& filter, int wanted) {
    if (filter.ThreadCount() < wanted) {
        std::fprintf(stderr, "pelk: warning: the system started only %d of %d threads\n",
                     filter.ThreadCount(), wanted);
    }
}

// --preset auto: the settings that fit the measured noise, with the single
// setting options over them. The options hold only 32-bit values, which
// SettingsAfterMeasure always takes.
FilterConfig ChooseSettings(const Options& options, const NoiseEstimate& estimate) {
    FilterConfig config{};
    std::string unused;
    SettingsAfterMeasure(options.singleSettings, estimate, config, unused);
    return config;
}

// The estimate of IN and how it was read: a picture alone (`noise.frames`
// 0), or a video's frames ("..., from 9 frames against the next").
bool MeasureNoise(const Options& options, ClipNoise& noise, std::string& error) {
    if (TakesPngRoute(options.inputPath, options.outputPath)) {
        Picture picture;
        if (!ReadPngFile(options.inputPath, picture, error)) return false;
        noise = ClipNoise{};
        noise.estimate = EstimateNoise(MakeFrameView(picture.pixels.data(), picture.width,
                                                     picture.height));
        return true;
    }
    // The whole clip, also for --frames, --start and --duration, so that a
    // try and each part of a film get the setting the whole film gets.
    return MeasureVideoNoise(options.inputPath, options.stream, -1, options.maxPixels, noise,
                             error);
}

std::string NoiseText(const ClipNoise& noise) {
    return noise.frames == 0 ? DescribeNoise(noise.estimate) : DescribeClipNoise(noise);
}

int AnalyseFile(const Options& options) {
    if (IsStreamInput(options.inputPath)) {
        std::fprintf(stderr,
                     "pelk: --analyse reads '%s' as a file, and it is a pipe; save it to a file "
                     "first (see pelk --help)\n",
                     options.inputPath.c_str());
        return kExitUsage;
    }
    CaptureLibraryLog();
    CatchStopSignals();
    ClipNoise noise;
    std::string error;
    if (!MeasureNoise(options, noise, error)) {
        return StopRequested() ? StoppedExitStatus() : Fail(error);
    }
    std::printf("%s\n%s\n", NoiseText(noise).c_str(),
                FormatScriptLine(ChooseSettings(options, noise.estimate)).c_str());
    return std::fflush(stdout) == 0 ? 0 : Fail("cannot write standard output");
}

// For --preset auto: measures IN and puts the chosen settings into `options`.
bool ChooseAutoSettings(Options& options, std::string& error) {
    ClipNoise noise;
    if (!MeasureNoise(options, noise, error)) return false;
    options.config = ChooseSettings(options, noise.estimate);
    if (!options.quiet) {
        std::fprintf(stderr, "pelk: %s; settings %s\n", NoiseText(noise).c_str(),
                     FormatScriptLine(options.config).c_str());
    }
    return true;
}

// Filters `picture`, read from IN, into OUT.
int CleanPicture(const Options& options, const Picture& picture) {
    std::string error;
    WorkTablesHold tables;
    if (!tables.Ready()) return Fail("out of memory building the filter's tables");
    Picture filtered;
    {
        // The workers end before the tables they read are released.
        WorkerPool filter(ThreadsToUse(options));
        WarnIfFewerThreads(filter, ThreadsToUse(options));
        filtered = FilterPicture(picture, options.config, filter);
    }
    if (StopRequested()) {
        std::fprintf(stderr, "pelk: stopped; '%s' was not written\n", options.outputPath.c_str());
        return StoppedExitStatus();
    }
    if (!WritePngFile(options.outputPath, filtered, error)) {
        return StopRequested() ? StoppedExitStatus() : Fail(error);
    }
    return 0;
}

int FilterPictureFile(const Options& options) {
    CatchStopSignals();
    Picture picture;
    std::string error;
    if (!ReadPngFile(options.inputPath, picture, error)) return Fail(error);
    return CleanPicture(options, picture);
}

int FilterRawFrames(const Options& options) {
    WorkTablesHold tables;
    if (!tables.Ready()) return Fail("out of memory building the filter's tables");
    // Declared after `tables` and therefore destroyed first, which ends the workers before the
    // tables go. No inner block is needed here, unlike in FilterPictureFile.
    WorkerPool filter(ThreadsToUse(options));
    WarnIfFewerThreads(filter, ThreadsToUse(options));
    // Drawn only on a terminal, so a log file that collects standard error is not filled with
    // progress text.
    ProgressLine progress(stderr, !options.quiet && IsTerminal(stderr));
    std::string error;
    bool done = FilterRawStream(stdin, stdout, options.rawWidth, options.rawHeight,
                                options.config, filter, progress, error);
    // Ends the progress display whether or not the stream succeeded, and before Fail prints to the
    // same standard error.
    progress.Finish();
    return done ? 0 : Fail(error);
}

int FilterVideoFile(const Options& options, InputStream* inputStream = nullptr) {
    CaptureLibraryLog();
    CatchStopSignals();
    WorkTablesHold tables;
    if (!tables.Ready()) return Fail("out of memory building the filter's tables");
    VideoJob job;
    job.inputPath = options.inputPath;
    job.outputPath = options.outputPath;
    job.stream = options.stream;
    job.frameLimit = options.frames;
    job.range = options.range;
    job.maxPixels = options.maxPixels;
    job.inputStream = inputStream;
    job.output.codec = options.codec;
    job.output.codecOptions = options.codecOptions;
    job.output.lossless = options.lossless;
    job.output.keepPictures = options.noOverwrite;
    job.output.jpegQuality = options.jpegQuality;
    job.config = options.config;
    job.showProgress = !options.quiet && IsTerminal(stderr);
    VideoResult result;
    {
        // The workers end before the tables they read are released.
        WorkerPool filter(ThreadsToUse(options));
        WarnIfFewerThreads(filter, ThreadsToUse(options));
        result = CleanVideoFile(job, filter, stderr);
    }
    switch (result.outcome) {
    case VideoOutcome::Written:
        return 0;
    case VideoOutcome::WrittenUntilDamage:
        std::fprintf(stderr, "pelk: warning: %s\n", result.message.c_str());
        return kExitFailure;
    case VideoOutcome::Stopped:
        std::fprintf(stderr, "pelk: %s\n", result.message.c_str());
        return StoppedExitStatus();
    case VideoOutcome::Failed:
        break;
    }
    return Fail(result.message);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pelk: %s (see pelk --help)\n", message.c_str());
    return kExitUsage;
}

int StoppedBeforeWriting(const Options& options) {
    std::fprintf(stderr, "pelk: stopped; '%s' was not written\n", options.outputPath.c_str());
    return StoppedExitStatus();
}

// Named from the option table, so that an option added to its video rows is
// named here too.
std::string VideoOptionsOfPictures() {
    return "is a PNG picture written as PNG; " + OptionNames(OptionTable(), OptionSection::Video) +
           " are for video files, sequences and the other picture formats";
}

// IN that is a pipe, a FIFO or /dev/stdin: opened once, its first bytes
// tell a PNG picture from a video, and the reader that takes it reads on
// from them. What would read IN twice is refused before the wait for it.
int FilterStreamInput(const Options& options) {
    const std::string quoted = "'" + options.inputPath + "'";
    if (options.autoPreset) {
        return UsageError(quoted + " is a pipe, read only once, and --preset auto reads IN "
                                   "twice (to measure, then to filter); save it to a file first "
                                   "or give the settings");
    }
    if (!options.range.Whole()) {
        return UsageError("a part for --join is cut from a file, and " + quoted +
                          " is a pipe; save it to a file first");
    }
    // Of either kind until the first bytes tell which.
    std::string pictureError;
    std::string videoError;
    if (!CheckOutputName(options.outputPath, options.inputPath, true, pictureError) &&
        !CheckOutputName(options.outputPath, options.inputPath, false, videoError)) {
        return UsageError(videoError);
    }
    CaptureLibraryLog();
    CatchStopSignals();
    InputStream stream;
    std::string error;
    std::string head;
    // The signature, and the header chunk's length, name, width, height and depth.
    if (!stream.Open(options.inputPath, error) || !stream.Peek(25, head, error)) {
        return StopRequested() ? StoppedBeforeWriting(options) : Fail(error);
    }
    const bool picture =
        head.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(head.data()), 0, 8) == 0;
    if (!CheckOutputName(options.outputPath, options.inputPath, picture, error)) {
        return UsageError(error);
    }
    if (picture && options.videoOptionsGiven) {
        return UsageError(quoted + " " + VideoOptionsOfPictures());
    }
    // As from a file: an 8-bit PNG written as PNG through pelk's own reader
    // and writer, deeper ones and other formats through FFmpeg's.
    const StillFormat* still = StillFormatOfName(options.outputPath);
    const bool deep = head.size() == 25 && head[24] > 8;
    if (!picture || deep || IsSequencePattern(options.outputPath) || still == nullptr ||
        std::strcmp(still->encoder, "png") != 0) {
        return FilterVideoFile(options, &stream);
    }
    Picture read;
    std::FILE* file = stream.OpenFile();
    if (file == nullptr) return Fail("cannot read " + quoted);
    const bool complete = ReadPngStream(file, options.inputPath, read, error);
    std::fclose(file);
    if (!complete) return StopRequested() ? StoppedBeforeWriting(options) : Fail(error);
    return CleanPicture(options, read);
}

int JoinVideoParts(const Options& options) {
    CaptureLibraryLog();
    CatchStopSignals();
    JoinJob job;
    job.partPaths = options.partPaths;
    job.inputPath = options.inputPath;
    job.outputPath = options.outputPath;
    job.allowMixedSettings = options.allowMixedSettings;
    job.maxPixels = options.maxPixels;
    const JoinResult result = JoinParts(job, stderr);
    switch (result.outcome) {
    case JoinOutcome::Written:
        return 0;
    case JoinOutcome::Stopped:
        std::fprintf(stderr, "pelk: %s\n", result.message.c_str());
        return StoppedExitStatus();
    case JoinOutcome::Failed:
        break;
    }
    return Fail(result.message);
}

int RunPelk(const std::vector<std::string>& arguments) {
    Options options;
    std::string error;
    if (!ParseOptions(arguments, options, error)) {
        std::fprintf(stderr, "pelk: %s (see pelk --help)\n", error.c_str());
        return kExitUsage;
    }
    switch (options.mode) {
    case RunMode::Help:
        std::fputs(HelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the help text");
    case RunMode::Version:
        std::printf("pelk %s (commit %s)\n", PELK_VERSION, PELK_COMMIT);
        return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the version");
    case RunMode::Analyse:
        return AnalyseFile(options);
    case RunMode::Picture:
    case RunMode::Raw:
    case RunMode::Join:
        break;
    }
    if (options.noOverwrite && OutputExists(options.outputPath)) {
        // What a killed run left goes even when there is nothing to do.
        RemoveLeftoverTemporaryFiles(options.outputPath);
        std::fprintf(stderr, "pelk: '%s' already exists; skipping '%s' (--no-overwrite)\n",
                     options.outputPath.c_str(), options.inputPath.c_str());
        return 0;
    }
    for (const std::string& warning : RangeWarnings(options.config)) {
        std::fprintf(stderr, "pelk: warning: %s\n", warning.c_str());
    }
    if (options.mode == RunMode::Raw) return FilterRawFrames(options);
    if (options.mode == RunMode::Join) {
        std::vector<std::string> joined = options.partPaths;
        joined.push_back(options.inputPath);
        for (const std::string& path : joined) {
            if (IsStreamInput(path)) {
                return UsageError("--join reads its parts and IN more than once, and '" + path +
                                  "' is a pipe; save it to a file first");
            }
        }
        if (!CheckOutputName(options.outputPath, options.inputPath, false, error)) {
            std::fprintf(stderr, "pelk: %s (see pelk --help)\n", error.c_str());
            return kExitUsage;
        }
        return JoinVideoParts(options);
    }
    if (IsStreamInput(options.inputPath)) return FilterStreamInput(options);
    const bool picture = TakesPngRoute(options.inputPath, options.outputPath);
    // An IN that cannot be read is left for the read to report.
    if ((IsReadableFile(options.inputPath) || IsPictureSequenceName(options.inputPath)) &&
        !CheckOutputName(options.outputPath, options.inputPath,
                         IsStillInput(options.inputPath), error)) {
        std::fprintf(stderr, "pelk: %s (see pelk --help)\n", error.c_str());
        return kExitUsage;
    }
    if (picture && options.videoOptionsGiven) {
        return UsageError("'" + options.inputPath + "' " + VideoOptionsOfPictures());
    }
    if (options.autoPreset) {
        if (!picture) {
            CaptureLibraryLog();
            CatchStopSignals();
        }
        if (!ChooseAutoSettings(options, error)) {
            return StopRequested() ? StoppedExitStatus() : Fail(error);
        }
    }
    return picture ? FilterPictureFile(options) : FilterVideoFile(options);
}

} // namespace

int main(int argc, char** argv) {
    try {
        // argv[0], the program's name, is left out, so ParseOptions sees nothing but the user's
        // arguments.
        return RunPelk(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        // Reached by allocations that fail on this thread, such as the std::bad_alloc NewFrameOf
        // throws. By then the stack has unwound, so local objects like the worker pool and the
        // tables are already gone when the message is printed.
        return Fail("out of memory");
    }
}
