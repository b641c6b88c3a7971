// pelk --threads N, run as a program: pictures and raw streams come out
// the same for every N, as FilterFrame makes them on one thread.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/engine/process_threads.h"
#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/sanitized_build.h"

namespace {

struct SettingsRow {
    const char* name;
    std::vector<std::string> arguments;
    FilterConfig config;
    int width;
    int height;
};

const SettingsRow kSettings[] = {
    {"defaults", {}, MakeConfig(7, 4, 255, 20, 127, 0, 0, 0), 57, 41},
    {"diameters 32/32 on a small frame",
     {"--detection", "32", "--smoothing", "32", "--threshold", "0"},
     MakeConfig(32, 32, 255, 0, 127, 0, 0, 0), 21, 13},
    {"debug", {"--debug"}, MakeConfig(7, 4, 255, 20, 127, 1, 0, 0), 57, 41},
};

// 64 and 256 are more threads than any frame here has rows.
const char* const kThreadCounts[] = {"1", "2", "3", "7", "64", "256"};

std::string Trace(const SettingsRow& row, const char* threads) {
    return std::string(row.name) + ", " + std::to_string(row.width) + "x" +
           std::to_string(row.height) + ", --threads " + threads;
}

TEST(PelkThreads, PicturesAreTheSameForEveryThreadCount) {
    for (const SettingsRow& row : kSettings) {
        ScratchFolder folder;
        const RgbPicture picture = NoisyPicture(row.width, row.height, 4, 21);
        WriteTestPng(folder.File("in.png"), picture);
        const RgbPicture expected = FilteredByEngine(picture, row.config);
        for (const char* threads : kThreadCounts) {
            SCOPED_TRACE(Trace(row, threads));
            std::vector<std::string> arguments = row.arguments;
            arguments.insert(arguments.end(), {"--threads", threads, folder.File("in.png"),
                                               folder.File("out.png")});
            ProgramRun run = RunProgram(PELK_PROGRAM, arguments);
            ASSERT_EQ(run.exitCode, 0) << run.standardError;
            EXPECT_EQ(run.standardError, "");
            RgbPicture output;
            std::uint32_t format = 0;
            ASSERT_TRUE(ReadTestPng(folder.File("out.png"), output, format));
            EXPECT_TRUE(output.bytes == expected.bytes);
        }
    }
}

TEST(PelkThreads, RawStreamsAreTheSameForEveryThreadCount) {
    constexpr int kFrames = 5;
    for (const SettingsRow& row : kSettings) {
        std::string input;
        std::string expected;
        for (int i = 0; i < kFrames; ++i) {
            std::vector<std::uint32_t> frame =
                ToEngineFrame(NoisyPicture(row.width, row.height, 3, 300u + i));
            std::vector<std::uint32_t> filtered =
                FilterWords(frame, row.width, row.height, row.config);
            input.append(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
            expected.append(reinterpret_cast<const char*>(filtered.data()), filtered.size() * 4);
        }
        const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        std::string singleThreaded;
        for (const char* threads : kThreadCounts) {
            SCOPED_TRACE(Trace(row, threads));
            std::vector<std::string> arguments = row.arguments;
            arguments.insert(arguments.end(), {"--threads", threads, "--raw", size});
            ProgramRun run = RunProgram(PELK_PROGRAM, arguments, {input, "", 0});
            ASSERT_EQ(run.exitCode, 0) << run.standardError;
            // Standard error is a file: no progress line, nothing at all.
            EXPECT_EQ(run.standardError, "");
            ASSERT_EQ(run.standardOutput.size(), expected.size());
            EXPECT_TRUE(run.standardOutput == expected);
            if (singleThreaded.empty()) singleThreaded = run.standardOutput;
            EXPECT_TRUE(run.standardOutput == singleThreaded);
        }
    }
}

// The default uses every core and must agree with one thread as well.
TEST(PelkThreads, TheDefaultThreadCountGivesTheSameStream) {
    const SettingsRow& row = kSettings[0];
    const std::vector<std::uint32_t> frame =
        ToEngineFrame(NoisyPicture(row.width, row.height, 3, 44));
    const std::vector<std::uint32_t> filtered =
        FilterWords(frame, row.width, row.height, row.config);
    const std::string input(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    ProgramRun run = RunProgram(PELK_PROGRAM, {"--raw", size}, {input + input, "", 0});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const std::string once(reinterpret_cast<const char*>(filtered.data()), filtered.size() * 4);
    EXPECT_TRUE(run.standardOutput == once + once);
}

// Each thread's stack takes address space: with little of it the system
// refuses most of 256 threads, and pelk works on with those it got.
TEST(PelkThreads, FewerThreadsThanAskedForGiveTheSameStreamAndAWarning) {
    if (kSanitized) GTEST_SKIP() << "an address space limit breaks the sanitizers";
    const SettingsRow& row = kSettings[0];
    std::string input;
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint32_t> frame =
            ToEngineFrame(NoisyPicture(row.width, row.height, 3, 60u + i));
        std::vector<std::uint32_t> filtered =
            FilterWords(frame, row.width, row.height, row.config);
        input.append(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
        expected.append(reinterpret_cast<const char*>(filtered.data()), filtered.size() * 4);
    }
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    ProgramSetup setup{input, "", 0};
    // Enough for pelk and FFmpeg's libraries to load, far too little for 256 stacks.
    setup.addressSpaceLimit = std::int64_t{300} << 20;
    ProgramRun run = RunProgram(PELK_PROGRAM, {"--threads", "256", "--raw", size}, setup);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_TRUE(run.standardOutput == expected);
    std::vector<std::string> lines = Lines(run.standardError);
    ASSERT_EQ(lines.size(), 1u) << run.standardError;
    EXPECT_EQ(lines[0].rfind("pelk: warning: the system started only ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" of 256 threads"), std::string::npos) << lines[0];
}

// PELK_THREADS gives the default, --threads wins over it, and a value that
// is no thread count is ignored. The count pelk asked for shows in its
// warning when little address space leaves room for few threads.
TEST(PelkThreads, PelkThreadsSetsTheDefaultAndThreadsWinsOverIt) {
    if (kSanitized) GTEST_SKIP() << "an address space limit breaks the sanitizers";
    const SettingsRow& row = kSettings[0];
    const std::vector<std::uint32_t> frame =
        ToEngineFrame(NoisyPicture(row.width, row.height, 3, 71));
    const std::vector<std::uint32_t> filtered =
        FilterWords(frame, row.width, row.height, row.config);
    const std::string input(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
    const std::string expected(reinterpret_cast<const char*>(filtered.data()),
                               filtered.size() * 4);
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    const struct {
        const char* value;
        std::vector<std::string> threadsOption;
        const char* warning;  // the end of pelk's one warning line, or null for none
    } rows[] = {
        {"256", {}, " of 256 threads"},
        {" 200 ", {}, " of 200 threads"},
        {"256", {"--threads", "2"}, nullptr},
        {"many", {}, nullptr},
        {"0", {}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("PELK_THREADS=\"") + row.value + "\"" +
                     (row.threadsOption.empty() ? "" : " --threads 2"));
        ThreadSetting setting(row.value);
        std::vector<std::string> arguments = row.threadsOption;
        arguments.insert(arguments.end(), {"--raw", size});
        ProgramSetup setup{input, "", 0};
        // Enough for pelk and FFmpeg's libraries to load, far too little for 200 stacks.
        setup.addressSpaceLimit = std::int64_t{300} << 20;
        ProgramRun run = RunProgram(PELK_PROGRAM, arguments, setup);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_TRUE(run.standardOutput == expected);
        if (row.warning == nullptr) {
            // "auto" asks for at most 64 threads, which 300 MB may not hold either.
            EXPECT_EQ(run.standardError.find(" of 256 threads"), std::string::npos);
            if (!row.threadsOption.empty()) {
                EXPECT_EQ(run.standardError, "");
            }
        } else {
            EXPECT_NE(run.standardError.find(row.warning), std::string::npos) << run.standardError;
        }
    }
}

} // namespace
