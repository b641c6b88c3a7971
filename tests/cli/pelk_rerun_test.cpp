// pelk as a job a scheduler may stop and start again: -n leaves finished
// outputs alone, the exit status says whether running again can help, and
// what a killed run left is never taken for an output.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cli/held_input.h"
#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

std::string TemporaryFileIn(const ScratchFolder& folder) {
    for (const std::string& name : folder.Names()) {
        if (name.find(".pelk-tmp-") != std::string::npos) return name;
    }
    return "";
}

// Waits until pelk has opened its temporary file in `folder`; its name, or
// "" if it never does.
std::string AwaitTemporaryFile(const ScratchFolder& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TemporaryFileIn(folder).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TemporaryFileIn(folder);
}

struct StatusRow {
    const char* name;
    std::vector<std::string> arguments; // "{dir}" stands for the folder
    int exitCode;
    std::string message;                // standard error, "{dir}" as above
    bool outputWritten;                 // {dir}/out.mkv holds a new video afterwards
};

std::string WithFolder(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, folder);
    }
    return text;
}

// What each status asks of a scheduler: 0 nothing more, 1 a person (the
// input is damaged or the output cannot be written), 2 a fixed command line.
TEST(PelkRerun, TheSkipAndTheExitStatuses) {
    const StatusRow rows[] = {
        {"done", {"{dir}/in.mkv", "{dir}/out.mkv"}, 0, "", true},
        {"-n with no output yet", {"-n", "{dir}/in.mkv", "{dir}/out.mkv"}, 0, "", true},
        {"-n skips an existing output without reading the input",
         {"-n", "{dir}/missing.mkv", "{dir}/old.mkv"}, 0,
         "pelk: '{dir}/old.mkv' already exists; skipping '{dir}/missing.mkv' "
         "(--no-overwrite)\n",
         false},
        {"--no-overwrite skips a picture", {"--no-overwrite", "{dir}/in.png", "{dir}/old.mkv"}, 0,
         "pelk: '{dir}/old.mkv' already exists; skipping '{dir}/in.png' (--no-overwrite)\n",
         false},
        {"-n does not take a folder for an output", {"-n", "{dir}/in.mkv", "{dir}/sub"}, 1,
         "pelk: cannot write '{dir}/sub': Is a directory\n", false},
        {"damaged input", {"{dir}/cut.mkv", "{dir}/out.mkv"}, 1, "", true},
        {"input that is no video", {"{dir}/notes.txt", "{dir}/out.mkv"}, 1,
         "pelk: '{dir}/notes.txt' is neither a PNG picture nor a video file FFmpeg can read\n",
         false},
        {"output that cannot be written", {"{dir}/in.mkv", "{dir}/none/out.mkv"}, 1,
         "pelk: cannot write '{dir}/none/out.mkv': No such file or directory\n", false},
        {"usage", {"-n", "{dir}/in.mkv"}, 2, "pelk: expected IN and OUT, got 1 file name (see "
                                             "pelk --help)\n", false},
        {"-n with --raw", {"-n", "--raw", "4x4"}, 2,
         "pelk: --no-overwrite is for OUT files; --raw writes standard output (see pelk "
         "--help)\n", false},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        MakeTestClip(folder.File("in.mkv"), "64x48", 50, {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
        // The first half of an FFV1 file: damaged at its end.
        const std::string whole = ReadWholeFile(folder.File("in.mkv"));
        WriteWholeFile(folder.File("cut.mkv"), whole.substr(0, whole.size() / 2));
        WriteWholeFile(folder.File("old.mkv"), "an older output");
        WriteWholeFile(folder.File("notes.txt"), "Not a video.\n");
        WriteTestPng(folder.File("in.png"), NoisyPicture(8, 8, 3, 1));
        std::filesystem::create_directory(folder.File("sub"));
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(WithFolder(argument, folder.Path()));
        }
        ProgramRun run = RunProgram(PELK_PROGRAM, arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        if (row.exitCode != 1 || !row.message.empty()) {
            EXPECT_EQ(run.standardError, WithFolder(row.message, folder.Path()));
        }
        EXPECT_EQ(ReadWholeFile(folder.File("old.mkv")), "an older output");
        EXPECT_EQ(std::filesystem::exists(folder.File("out.mkv")), row.outputWritten);
        if (row.outputWritten) {
            EXPECT_FALSE(VideoFrameTimes(folder.File("out.mkv")).empty());
        }
        EXPECT_EQ(TemporaryFileIn(folder), "");
    }
}

// A run killed outright (a machine that went down) leaves its temporary
// file. It is not an output: -n runs again, and the file goes.
TEST(PelkRerun, AKilledRunsTemporaryFileIsNoOutputAndTheNextRunRemovesIt) {
    ScratchFolder clips;
    const std::string input = clips.File("in.mkv");
    MakeTestClip(input, "320x240", 100, {"-c:v", "libx264", "-preset", "ultrafast"});
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "the next run skips" : "the next run cleans");
        ScratchFolder folder;
        const std::string output = folder.File("out.mkv");
        if (skipped) WriteWholeFile(output, "an older output");
        // Held half way, the run is still going when it is killed.
        ScratchFolder pipes;
        HeldInput held(pipes.Path(), input);
        pid_t child = StartProgram(PELK_PROGRAM, {held.Path(), output}, folder.File("err.txt"));
        const std::string leftover = AwaitTemporaryFile(folder);
        ASSERT_NE(leftover, "") << ReadWholeFile(folder.File("err.txt"));
        EXPECT_EQ(leftover.rfind(".out.mkv.pelk-tmp-" + std::to_string(child) + "-", 0), 0u);
        kill(child, SIGKILL);
        EXPECT_EQ(WaitForProgram(child), 128 + SIGKILL);
        ASSERT_TRUE(std::filesystem::exists(folder.File(leftover)));

        ProgramRun rerun =
            RunProgram(PELK_PROGRAM, {"-n", "--frames", "3", input, output});
        EXPECT_EQ(rerun.exitCode, 0) << rerun.standardError;
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"err.txt", "out.mkv"}));
        if (skipped) {
            EXPECT_EQ(ReadWholeFile(output), "an older output");
        } else {
            EXPECT_EQ(VideoFrameTimes(output).size(), 3u);
        }
    }
}

// Two runs on one output (a job started twice): the clean-up of the one
// leaves the file the other is still writing alone.
TEST(PelkRerun, TheTemporaryFileOfARunStillGoingIsLeftAlone) {
    ScratchFolder folder;
    const std::string input = folder.File("in.mkv");
    const std::string output = folder.File("out.mkv");
    MakeTestClip(input, "320x240", 100, {"-c:v", "libx264", "-preset", "ultrafast"});
    WriteWholeFile(output, "an older output");
    ScratchFolder pipes;
    HeldInput held(pipes.Path(), input);
    pid_t child = StartProgram(PELK_PROGRAM, {held.Path(), output}, folder.File("err.txt"));
    const std::string writing = AwaitTemporaryFile(folder);
    ASSERT_NE(writing, "") << ReadWholeFile(folder.File("err.txt"));
    ProgramRun skip = RunProgram(PELK_PROGRAM, {"-n", input, output});
    EXPECT_EQ(skip.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.File(writing)));
    kill(child, SIGTERM);
    held.Release();
    EXPECT_EQ(WaitForProgram(child), 143);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"err.txt", "in.mkv", "out.mkv"}));
    EXPECT_EQ(ReadWholeFile(output), "an older output");
}

} // namespace
