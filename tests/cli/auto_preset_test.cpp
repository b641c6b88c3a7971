// pelk --preset auto and pelk --analyse, run as programs: the line --analyse
// prints is one --config takes and filters with exactly as --preset auto
// does, on every instruction-set path, and a video gets one line.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "engine/analysis/auto_settings.h"
#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"
#include "tests/makers/add-grain/grain.h"

namespace {

// Colour ramps with grain of `sigma` levels added, as a PNG.
void WriteGrainyPng(const std::string& path, int width, int height, double sigma,
                    std::uint64_t seed) {
    // Three bytes per pixel, appended row by row, so the loop order is the storage order. At 120
    // by 80 the first byte runs from 60 to 179 (60 + 119 * 120 / 120), the second from 70 to 168
    // and the third from 90 to 129, which leaves room for grain to push a level either way before
    // it meets 0 or 255.
    RgbPicture picture{width, height, 3, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.bytes.push_back(static_cast<std::uint8_t>(60 + x * 120 / width));
            picture.bytes.push_back(static_cast<std::uint8_t>(70 + y * 100 / height));
            picture.bytes.push_back(static_cast<std::uint8_t>(90 + (x + y) % 40));
        }
    }
    // Even with a sigma of 0 the picture goes through both conversions, so a clean and a grainy
    // file differ by the grain alone.
    std::vector<std::uint32_t> frame = ToEngineFrame(picture);
    if (sigma > 0) {
        // The frame holds one 32-bit value per pixel and AddGrain wants bytes; it changes this
        // same buffer in place, which is then written out.
        AddGrain(reinterpret_cast<std::uint8_t*>(frame.data()), width, height, sigma,
                 GrainSize::Fine, seed);
    }
    WriteTestPng(path, FromEngineFrame(frame, picture));
}

// Sets PELK_SIMD for the programs started while it lives.
class SimdSetting {
public:
    // The last argument makes setenv replace a value that is already there. A child process copies
    // the environment when it starts, so the object has to exist before the program is run.
    explicit SimdSetting(const char* path) { setenv("PELK_SIMD", path, 1); }
    // The variable is removed, not put back to an earlier value, so the lifetimes of two such
    // objects should not overlap.
    ~SimdSetting() { unsetenv("PELK_SIMD"); }
    // A copy would unset the variable at its own end while the first object still stood for the
    // setting.
    SimdSetting(const SimdSetting&) = delete;
    SimdSetting& operator=(const SimdSetting&) = delete;
};

// Runs a separate process, which is how a SimdSetting in scope reaches pelk, and hands back its
// exit code and both output streams for separate checks.
ProgramRun Pelk(const std::vector<std::string>& arguments) {
    return RunProgram(PELK_PROGRAM, arguments);
}

// The two lines of --analyse: the estimate, then the Config line.
std::vector<std::string> Analyse(const std::string& input) {
    // The checks below are EXPECTs because gtest's ASSERT macros return nothing and cannot be used
    // in a function with a result. A failed run therefore still returns lines, and callers assert
    // that there are two before they index them.
    ProgramRun run = Pelk({"--analyse", input});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    return Lines(run.standardOutput);
}

TEST(PelkAuto, AnalyseGivesALineConfigTakesAndFiltersAsPresetAutoOnEveryPath) {
    ScratchFolder folder;
    const struct {
        const char* name;
        double sigma;
    } pictures[] = {{"clean", 0}, {"light", 3}, {"heavy", 14}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::string input = folder.File(std::string(picture.name) + ".png");
        WriteGrainyPng(input, 120, 80, picture.sigma, 3);
        const std::vector<std::string> lines = Analyse(input);
        ASSERT_EQ(lines.size(), 2u);
        // Searching backwards from position 0 can only match at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(lines[0].rfind("noise ", 0), 0u) << lines[0];
        Options parsed;
        std::string error;
        // Parsed inside the test process to look at the settings themselves; the two file names
        // only fill the places of input and output.
        ASSERT_TRUE(ParseOptions({"--config", lines[1], "in.png", "out.png"}, parsed, error))
            << lines[1] << ": " << error;
        // Only the picture with a sigma of 0 may be bypassed; at 3 and 14 the filter has to stay
        // on.
        EXPECT_EQ(parsed.config.bypass, picture.sigma == 0 ? 1 : 0) << lines[1];

        // The reference output is made once, before this test sets PELK_SIMD, and the runs on all
        // three paths below are held against its bytes.
        ASSERT_EQ(Pelk({"--config", lines[1], input, folder.File("config.png")}).exitCode, 0);
        const std::string byConfig = ReadWholeFile(folder.File("config.png"));
        for (const char* path : {"portable", "sse2", "avx2"}) {
            SCOPED_TRACE(std::string("PELK_SIMD=") + path);
            // Destroyed at the end of each pass, so the variable is unset before the next path is
            // set.
            SimdSetting simd(path);
            // Both lines must match as text, so the estimate may not shift between paths even in
            // its last printed digit.
            EXPECT_EQ(Analyse(input), lines);
            ProgramRun run = Pelk({"--preset", "auto", input, folder.File("auto.png")});
            ASSERT_EQ(run.exitCode, 0) << run.standardError;
            // The whole stream is compared: one report line, built from both lines of --analyse,
            // and nothing else.
            EXPECT_EQ(run.standardError, "pelk: " + lines[0] + "; settings " + lines[1] + "\n");
            EXPECT_TRUE(ReadWholeFile(folder.File("auto.png")) == byConfig)
                << "--preset auto and --config differ";
        }
        // --quiet keeps the report to itself.
        ProgramRun quiet = Pelk({"--quiet", "--preset=auto", input, folder.File("quiet.png")});
        // This run also covers the --preset=auto spelling, where the value is joined to the
        // option.
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.standardError, "");
    }
}

TEST(PelkAuto, ACleanPictureComesOutAsItWentIn) {
    ScratchFolder folder;
    const std::string input = folder.File("clean.png");
    WriteGrainyPng(input, 97, 61, 0, 1);
    ASSERT_EQ(Pelk({"--quiet", "--preset", "auto", input, folder.File("out.png")}).exitCode, 0);
    RgbPicture before;
    RgbPicture after;
    std::uint32_t format = 0;
    // The pictures are compared as decoded bytes, since two PNG files can hold the same pixels and
    // still differ as files.
    ASSERT_TRUE(ReadTestPng(input, before, format));
    ASSERT_TRUE(ReadTestPng(folder.File("out.png"), after, format));
    EXPECT_TRUE(after.bytes == before.bytes);
}

TEST(PelkAuto, SingleSettingsGoOverTheChosenOnes) {
    ScratchFolder folder;
    const std::string input = folder.File("grainy.png");
    WriteGrainyPng(input, 90, 60, 8, 2);
    const std::vector<std::string> plain = Analyse(input);
    ASSERT_EQ(plain.size(), 2u);
    FilterConfig expected{};
    Options parsed;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--config", plain[1], "a.png", "b.png"}, parsed, error)) << error;
    // Starts from the settings chosen without overrides and changes just two fields, so the
    // comparison at the end also shows that --range and --debug left the others alone.
    expected = parsed.config;
    expected.dynamicRange = 40;
    expected.debugMode = 1;
    // One option stands before the input and one after it, so both positions are covered.
    ProgramRun run = Pelk({"--analyse", "--range", "40", input, "--debug"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    ASSERT_EQ(Lines(run.standardOutput).size(), 2u);
    ASSERT_TRUE(
        ParseOptions({"--config", Lines(run.standardOutput)[1], "a.png", "b.png"}, parsed, error));
    EXPECT_EQ(parsed.config, expected) << run.standardOutput;
}

// The clip is measured once, on frames spread over it, and filtered with
// that one line throughout: a clip whose second half is clean still gets
// the first half's setting, frame for frame what --config gives.
TEST(PelkAuto, AVideoGetsOneSettingForTheWholeClip) {
    ScratchFolder folder;
    const std::string clip = folder.File("clip.mkv");
    // FFV1 in bgr0 is lossless, so what is decoded here and later can be compared byte for byte.
    MakeTestClip(clip, "96x64", 20, {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
    // Grain on every frame but the last five.
    std::string frames = DecodeToBgr0(clip);
    // Four bytes per pixel give 24576 bytes a frame, so the clean tail begins at 15 * 24576 =
    // 368640.
    const std::size_t frameBytes = 96 * 64 * 4;
    // The seed changes with the frame, so the grain is not one fixed pattern repeated through the
    // clip.
    for (std::size_t n = 0; n < 15; ++n) {
        AddGrain(reinterpret_cast<std::uint8_t*>(&frames[n * frameBytes]), 96, 64, 6,
                 GrainSize::Fine, n + 1);
    }
    WriteWholeFile(folder.File("grainy.bgr0"), frames);
    const std::string grainy = folder.File("grainy.mkv");
    // Raw video has no header: format, size and rate must come before -i, where ffmpeg applies
    // them to the input. The options after it describe the output.
    RunFfmpeg({"-f", "rawvideo", "-pix_fmt", "bgr0", "-s", "96x64", "-framerate", "25", "-i",
               folder.File("grainy.bgr0"), "-c:v", "ffv1", "-pix_fmt", "bgr0", grainy});

    const std::vector<std::string> lines = Analyse(grainy);
    ASSERT_EQ(lines.size(), 2u);
    // The count shows that the clip was sampled, 9 of its 20 frames, and not measured in full.
    EXPECT_NE(lines[0].find(", from 9 frames"), std::string::npos) << lines[0];
    // With --lossless the encoder adds no differences of its own, so the decoded outputs can be
    // compared exactly.
    ProgramRun run = Pelk({"--preset", "auto", "--lossless", grainy, folder.File("auto.mkv")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "pelk: " + lines[0] + "; settings " + lines[1] + "\n");
    ASSERT_EQ(Pelk({"--config", lines[1], "--lossless", grainy, folder.File("config.mkv")})
                  .exitCode,
              0);
    const std::string byAuto = DecodeToBgr0(folder.File("auto.mkv"));
    // Equal size means that no frame was lost or added on the way through.
    EXPECT_EQ(byAuto.size(), frames.size());
    EXPECT_TRUE(byAuto == DecodeToBgr0(folder.File("config.mkv")));
    // The clean frames were filtered too: they are not what went in.
    EXPECT_FALSE(byAuto.substr(15 * frameBytes) == frames.substr(15 * frameBytes));
}

// The frames are chosen by their index and counted from the stream's
// packets, so that one stream gives one line in any container, whatever
// time stamps, edit lists and B-frame delays the container writes; long
// enough that frames far on are reached by seeking, and the same frames
// decoded once and kept losslessly (every frame a key frame) give it too.
TEST(PelkAuto, OneStreamGivesOneLineInEveryContainer) {
    ScratchFolder folder;
    const std::string source = folder.File("grainy.mp4");
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=14:allf=t",
               "-frames:v", "700", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "20",
               "-g", "50", "-bf", "3", "-pix_fmt", "yuv420p", source});
    const std::vector<std::string> lines = Analyse(source);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(", from 9 frames against the next"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find("-1, 0, 0, 1"), std::string::npos) << "read as clean: " << lines[0];
    const std::string decoded = folder.File("decoded.mkv");
    RunFfmpeg({"-i", source, "-c:v", "ffv1", decoded});
    EXPECT_EQ(Analyse(decoded), lines) << "the decoded frames kept losslessly";
    for (const char* container : {"mkv", "mov", "ts"}) {
        SCOPED_TRACE(container);
        const std::string copy = folder.File(std::string("grainy.") + container);
        RunFfmpeg({"-i", source, "-c", "copy", copy});
        EXPECT_EQ(Analyse(copy), lines);
    }
}

// Test patterns and drawn pictures keep every pixel under --preset auto.
TEST(PelkAuto, CleanGraphicClipsComeOutAsTheyWentIn) {
    ScratchFolder folder;
    for (const char* pattern : {"testsrc2", "smptehdbars", "rgbtestsrc"}) {
        SCOPED_TRACE(pattern);
        const std::string clip = folder.File(std::string(pattern) + ".mkv");
        RunFfmpeg({"-f", "lavfi", "-i", std::string(pattern) + "=size=256x144:rate=25",
                   "-frames:v", "12", "-c:v", "ffv1", "-pix_fmt", "bgr0", clip});
        const std::vector<std::string> lines = Analyse(clip);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find(", 0, 1, "), std::string::npos)
            << "bypass off: " << lines[0] << " " << lines[1];
        const std::string out = folder.File(std::string(pattern) + "-auto.mkv");
        ASSERT_EQ(Pelk({"--quiet", "--preset", "auto", "--lossless", clip, out}).exitCode, 0);
        EXPECT_TRUE(DecodeToBgr0(out) == DecodeToBgr0(clip));
    }
}

TEST(PelkAuto, MisusesAreUsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        const char* errorPart;
    } rows[] = {
        {{"--preset", "auto", "--raw", "8x8"}, "--preset auto measures a picture or a video"},
        {{"--analyse", "--config", "Config(7, 4, 255, 20, 127, 0, 0, 0)", "in.png"},
         "--analyse chooses the settings itself"},
        {{"--analyse", "--preset", "grain", "in.png"}, "--analyse chooses the settings itself"},
        {{"--analyse", "in.png", "out.png"}, "--analyse expects only IN"},
        {{"--analyse"}, "--analyse expects IN"},
        {{"--analyse", "--raw", "8x8"}, "--analyse measures a picture or a video file"},
        {{"--analyse", "--frames", "5", "in.mkv"}, "of the video options it takes only --stream"},
        {{"--analyse=1", "in.png"}, "--analyse takes no value"},
        {{"--preset", "automatic", "a.png", "b.png"}, "grain, heavy-grain, compression, dust, auto"},
    };
    // These rows stop in ParseOptions, so no program is started for them. The error must contain
    // the given part, which leaves the rest of the wording free to change.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.errorPart);
        Options options;
        std::string error;
        EXPECT_FALSE(ParseOptions(row.arguments, options, error));
        EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
    }
    // This command line is well formed and fails only when run: exit code 1, a message with the
    // program's prefix, and nothing on standard output that a script could take for settings.
    ProgramRun run = Pelk({"--analyse", "/nonexistent/picture.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError.rfind("pelk: ", 0), 0u) << run.standardError;
}

} // namespace
