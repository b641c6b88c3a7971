// pelk.so loaded by the real hosts, ffmpeg and melt, on generated frames,
// against pelk --raw on the same frames and settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/settings/filter_config.h"
#include "engine/settings/preset_table.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/process_threads.h"
#include "tests/frei0r/rgba_frames.h"
#include "tests/cli/run_program.h"

namespace {

constexpr int kFrames = 4;
// Far above the second or so a host takes here, so that only a hang meets it.
constexpr int kHostTimeLimitSeconds = 60;

struct Range {
    int minimum, maximum;
};
// The integer ranges the plugin's 0 to 1 doubles stand for.
constexpr Range numberRanges[5] = {{3, 32}, {3, 32}, {1, 255}, {0, 255}, {0, 255}};
const char* const parameterNames[7] = {"detection", "smoothing", "range", "threshold",
                                       "amount",    "debug",     "bypass"};

std::string PrintedDouble(const FilterConfig& config, int index) {
    const Range range = numberRanges[index];
    char text[32];
    std::snprintf(text, sizeof text, "%.9g",
                  static_cast<double>(ConfigField(config, index) - range.minimum) /
                      (range.maximum - range.minimum));
    return text;
}

// ffmpeg's filter_params: the doubles, then y or n for each switch.
std::string FfmpegParameters(const FilterConfig& config) {
    std::string text;
    for (int k = 0; k < 5; ++k) text += PrintedDouble(config, k) + "|";
    text += config.debugMode ? "y|" : "n|";
    text += config.bypass ? "y" : "n";
    return text;
}

// melt's name=value properties of the filter.
std::vector<std::string> MeltParameters(const FilterConfig& config) {
    std::vector<std::string> properties;
    for (int k = 0; k < 5; ++k) {
        properties.push_back(std::string(parameterNames[k]) + "=" + PrintedDouble(config, k));
    }
    properties.push_back(std::string("debug=") + (config.debugMode ? "1" : "0"));
    properties.push_back(std::string("bypass=") + (config.bypass ? "1" : "0"));
    return properties;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

ProgramRun RunWithinTimeLimit(const std::string& program,
                              const std::vector<std::string>& arguments) {
    ProgramSetup setup;
    setup.timeLimitSeconds = kHostTimeLimitSeconds;
    return RunProgram(program, arguments, setup);
}

void ExpectNoHang(const std::string& program, const ProgramRun& run) {
    EXPECT_FALSE(run.timedOut) << program << " did not end within " << kHostTimeLimitSeconds
                               << " seconds and was killed, with " << run.threadsLeft
                               << " threads left";
}

// Runs a host program, killed if it hangs.
ProgramRun RunHost(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run = RunWithinTimeLimit(program, arguments);
    ExpectNoHang(program, run);
    return run;
}

// MLT 7.12's avformat consumer marks itself running only after it has
// started its thread. Under load that thread may look first, take itself
// for stopped and end before it writes a frame. Then melt either ends at
// once with an empty `output`, or, when the thread's end came before the
// mark, waits for ever on its main thread alone. Such a run is made again,
// up to three times in all. A hang of the plugin's own keeps the consumer
// thread, so it is never taken for that.
ProgramRun RunMelt(const std::vector<std::string>& arguments, const std::string& output) {
    ProgramRun run = RunWithinTimeLimit(MELT_PROGRAM, arguments);
    for (int again = 0; again < 2; ++again) {
        const bool hungAlone = run.timedOut && run.threadsLeft == 1;
        const bool wroteNothing = run.exitCode == 0 && ReadWholeFile(output).empty();
        if (!hungAlone && !wroteNothing) break;
        std::fprintf(stderr, "melt's consumer ended before its first frame%s; running it again\n",
                     hungAlone ? " and melt hung" : "");
        run = RunWithinTimeLimit(MELT_PROGRAM, arguments);
    }
    ExpectNoHang(MELT_PROGRAM, run);
    return run;
}

// Noisy test pattern frames, RGBA, with an alpha pattern of their own so that
// a host or plugin that drops alpha shows.
std::vector<std::uint32_t> MakeInputFrames(const ScratchFolder& folder, int width, int height) {
    const std::string path = folder.File("source.rgba");
    const ProgramRun run = RunHost(
        FFMPEG_PROGRAM,
        {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=64x48:rate=25,format=rgba,noise=alls=40:allf=t+u,crop=" +
             std::to_string(width) + ":" + std::to_string(height) + ":0:0",
         "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "rgba", path});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    std::vector<std::uint32_t> frames = WordsFromBytes(ReadWholeFile(path));
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(kFrames) * width * height);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Rgba pixel = RgbaAt(frames.data(), k);
        pixel.alpha = static_cast<std::uint8_t>(k * 37 % 251);
        frames[k] = RgbaWord(pixel);
    }
    return frames;
}

// pelk --raw on the same frames, as bgr0.
std::vector<std::uint32_t> PelkOutput(const std::vector<std::uint32_t>& rgba, int width,
                                      int height, const FilterConfig& config) {
    std::vector<std::uint32_t> engine;
    for (std::size_t k = 0; k < rgba.size(); ++k) {
        engine.push_back(EngineWordFromRgba(RgbaAt(rgba.data(), k), 0));
    }
    ProgramSetup setup;
    setup.standardInput = BytesFromWords(engine);
    const ProgramRun run = RunProgram(
        PELK_PROGRAM, {"--raw", SizeText(width, height), "--config",
                       DescribeConfig(config)}, setup);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    return WordsFromBytes(run.standardOutput);
}

struct HostCase {
    int width, height;
    FilterConfig config;
};

std::string Describe(const HostCase& c) {
    return SizeText(c.width, c.height) + " " + DescribeConfig(c.config);
}

const FilterConfig settingRows[] = {
    {7, 4, 255, 20, 127, 0, 0, 0},    // the defaults
    {7, 4, 255, 20, 127, 1, 0, 0},    // their false colours
    {5, 12, 60, 0, 255, 1, 0, 0},     // false colours of kept, mean and median
    {5, 12, 60, 40, 64, 0, 0, 0},
    {7, 4, 255, 20, 127, 0, 1, 0},    // bypass
    {3, 3, 1, 0, 0, 0, 0, 0},         // every range at its lower end
    {32, 32, 255, 255, 255, 0, 0, 0}, // and at its upper end
};

// An MLT profile of exactly the frame size, so that melt never scales.
void WriteProfile(const std::string& path, int width, int height) {
    WriteWholeFile(path, "description=pelk test\nframe_rate_num=25\nframe_rate_den=1\n"
                         "width=" + std::to_string(width) + "\nheight=" + std::to_string(height) +
                         "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                         "display_aspect_num=" + std::to_string(width) +
                         "\ndisplay_aspect_den=" + std::to_string(height) + "\ncolorspace=709\n");
}

// The plugin's thread counts, one per setting row in turn: PELK_THREADS in
// the hosts' environment (null: unset, all cores).
const char* const threadSettings[] = {nullptr, "1", "2", "3", "7", "64"};

std::string DescribeThreads(const char* value) {
    return value == nullptr ? ", PELK_THREADS unset" : std::string(", PELK_THREADS=") + value;
}

class InRealHosts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("FREI0R_PATH", PELK_FREI0R_DIR, 1); }

    // Checks `output` (RGBA frames from a host) against pelk and the input's
    // alpha, frame by frame, for the first `frames` frames.
    static void ExpectSameAsPelk(const std::vector<std::uint32_t>& output,
                                 const std::vector<std::uint32_t>& input,
                                 const std::vector<std::uint32_t>& expected, int width,
                                 int height, std::size_t frames) {
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        ASSERT_GE(output.size(), frames * pixels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            const std::size_t first = frame * pixels;
            EXPECT_EQ(FirstColourDifference(&output[first], &expected[first], pixels, width), "");
            EXPECT_EQ(FirstAlphaDifference(&output[first], &input[first], pixels, width), "");
        }
    }

    // The RGBA frames ffmpeg's frei0r filter makes of the raw RGBA file `source`.
    std::vector<std::uint32_t> RunFfmpegFilter(const std::string& source, int width, int height,
                                               const std::string& parameters) {
        const std::string result = folder.File("ffmpeg.rgba");
        const ProgramRun run = RunHost(
            FFMPEG_PROGRAM,
            {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
             "-pix_fmt", "rgba", "-s", SizeText(width, height), "-r", "25", "-i", source,
             "-vf", "frei0r=filter_name=pelk:filter_params=" + parameters, "-f", "rawvideo",
             "-pix_fmt", "rgba", result});
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        return WordsFromBytes(ReadWholeFile(result));
    }

    // Input frames of this size, packed into the NUT clip and the profile melt reads.
    std::vector<std::uint32_t> PackMeltClip(int width, int height) {
        const std::vector<std::uint32_t> input = MakeInputFrames(folder, width, height);
        const std::string raw = folder.File("source.rgba");
        WriteWholeFile(raw, BytesFromWords(input));
        WriteProfile(folder.File("profile"), width, height);
        const ProgramRun packed = RunHost(
            FFMPEG_PROGRAM,
            {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
             "-pix_fmt", "rgba", "-s", SizeText(width, height), "-r", "25", "-i", raw,
             "-c:v", "rawvideo", "-pix_fmt", "rgba", folder.File("source.nut")});
        EXPECT_EQ(packed.exitCode, 0) << packed.standardError;
        return input;
    }

    // Runs melt with the filter and `properties` on the packed clip and
    // checks its frames against pelk with `config`.
    void ExpectMeltSameAsPelk(const std::vector<std::uint32_t>& input, int width, int height,
                              const std::vector<std::string>& properties,
                              const FilterConfig& config) {
        const std::string result = folder.File("melt.rgba");
        std::remove(result.c_str()); // so that no earlier case's frames can pass for these
        std::vector<std::string> arguments = {"-quiet", "-profile", folder.File("profile"),
                                              folder.File("source.nut"), "-filter",
                                              "frei0r.pelk"};
        arguments.insert(arguments.end(), properties.begin(), properties.end());
        for (const char* option : {"-consumer", "", "f=rawvideo", "vcodec=rawvideo",
                                   "pix_fmt=rgba", "real_time=0", "an=1"}) {
            arguments.push_back(*option != '\0' ? option : "avformat:" + result);
        }
        const ProgramRun run = RunMelt(arguments, result);
        hostHung = hostHung || run.timedOut;
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const std::vector<std::uint32_t> output = WordsFromBytes(ReadWholeFile(result));
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        ASSERT_EQ(output.size() % pixels, 0u);
        const std::size_t frames = output.size() / pixels;
        EXPECT_GE(frames, static_cast<std::size_t>(kFrames - 1));
        EXPECT_LE(frames, static_cast<std::size_t>(kFrames));
        ExpectSameAsPelk(output, input, PelkOutput(input, width, height, config), width, height,
                         frames);
    }

    ScratchFolder folder;
    bool hostHung = false; // a hang ends the test rather than wait again for each case
};

// ffmpeg 5.1's frei0r filter hands the plugin its frames as they lie in
// memory, rows padded to 64 bytes, although a frei0r plugin reads them as
// width * height pixels without gaps: only widths that are a multiple of 16
// pixels reach the plugin intact there, so these cases use such widths.
TEST_F(InRealHosts, FfmpegFilterGivesPelksPictures) {
    for (auto [width, height] : {std::pair{64, 48}, std::pair{48, 23}}) {
        const std::vector<std::uint32_t> input = MakeInputFrames(folder, width, height);
        const std::string source = folder.File("source.rgba");
        WriteWholeFile(source, BytesFromWords(input));
        for (std::size_t row = 0; row < std::size(settingRows); ++row) {
            const HostCase c{width, height, settingRows[row]};
            const char* threads = threadSettings[row % std::size(threadSettings)];
            SCOPED_TRACE(Describe(c) + DescribeThreads(threads));
            const FilterConfig& config = c.config;
            ThreadSetting setting(threads);
            const std::vector<std::uint32_t> output =
                RunFfmpegFilter(source, width, height, FfmpegParameters(config));
            EXPECT_EQ(output.size(), input.size());
            ExpectSameAsPelk(output, input, PelkOutput(input, width, height, config), width,
                             height, kFrames);
        }
    }
}

// The preset comes after the seven settings in ffmpeg's list and sets the
// five numbers given before it; the switches stay as given.
TEST_F(InRealHosts, FfmpegFilterTakesAPresetAfterTheSettings) {
    const int width = 64;
    const int height = 48;
    const std::vector<std::uint32_t> input = MakeInputFrames(folder, width, height);
    const std::string source = folder.File("source.rgba");
    WriteWholeFile(source, BytesFromWords(input));
    for (const Preset& preset : presetTable) {
        for (bool debug : {false, true}) {
            FilterConfig config = preset.config;
            config.debugMode = debug ? 1 : 0;
            SCOPED_TRACE(std::string(preset.name) + (debug ? " with debug" : ""));
            FilterConfig given{32, 32, 1, 0, 0, config.debugMode, 0, 0};
            const std::vector<std::uint32_t> output = RunFfmpegFilter(
                source, width, height, FfmpegParameters(given) + "|" + preset.name);
            EXPECT_EQ(output.size(), input.size());
            ExpectSameAsPelk(output, input, PelkOutput(input, width, height, config), width,
                             height, kFrames);
        }
    }
}


// melt reads the frames from a NUT file of raw RGBA video and writes raw RGBA
// video, with real_time=0 so that no frame is dropped. Its avformat producer
// counts a clip of n frames as n - 1 long, so it gives at least that many.
TEST_F(InRealHosts, MeltFilterGivesPelksPictures) {
    for (auto [width, height] : {std::pair{37, 23}, std::pair{64, 48}}) {
        const std::vector<std::uint32_t> input = PackMeltClip(width, height);
        for (std::size_t row = 0; row < std::size(settingRows); ++row) {
            const HostCase c{width, height, settingRows[row]};
            // Shifted by one from ffmpeg's, so each host meets every count.
            const char* threads = threadSettings[(row + 1) % std::size(threadSettings)];
            SCOPED_TRACE(Describe(c) + DescribeThreads(threads));
            const FilterConfig& config = c.config;
            ThreadSetting setting(threads);
            ExpectMeltSameAsPelk(input, width, height, MeltParameters(config), config);
            if (hostHung) return;
        }
    }
}

// melt passes the string property on every frame, after the numbers: a
// preset with a switch gives the preset's pictures with that switch.
TEST_F(InRealHosts, MeltFilterTakesAPreset) {
    const int width = 37;
    const int height = 23;
    const std::vector<std::uint32_t> input = PackMeltClip(width, height);
    for (const Preset& preset : presetTable) {
        SCOPED_TRACE(preset.name);
        FilterConfig config = preset.config;
        config.debugMode = 1;
        ExpectMeltSameAsPelk(input, width, height,
                             {std::string("preset=") + preset.name, "debug=1"}, config);
        if (hostHung) return;
    }
}

}  // namespace
