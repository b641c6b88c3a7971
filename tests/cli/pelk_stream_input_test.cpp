// IN as a pipe, a FIFO or /dev/stdin: read once, as a stream, with the same
// pixels as the file gives; a stop signal ends a run that waits on it within
// moments, with the signal's status and nothing left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

// Far longer than pelk takes to see a stop, short enough to tell a hang.
constexpr int kStopSeconds = 5;

// The exit status of `child`, or -1 when it is still running after
// `seconds` (it is then killed).
int WaitAtMost(pid_t child, int seconds) {
    // The steady clock does not jump when the system time is set, so the limit holds on a machine
    // whose clock is being adjusted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG the call returns 0 while the child still runs. Once it returns the child's
        // id the child is reaped, so the id must not be waited for or signalled again.
        if (waitpid(child, &status, WNOHANG) == child) {
            // Death by a signal is given as a shell gives it: SIGTERM is 15, so 128 + 15 = 143. A
            // program that exits with 143 itself gives the same number, and the tests below accept
            // either.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block. It reaps the child, and the status is
    // dropped because -1 already stands for a hang.
    waitpid(child, &status, 0);
    return -1;
}

// Inside single quotes the shell takes every character as it is except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A folder of its own for each test, holding one picture and one short clip with sound. The FIFO
// test compares the folder's whole listing, so a file added here must be added to its expected
// names too.
struct StreamFixture {
    ScratchFolder folder;

    StreamFixture() {
        WriteTestPng(folder.File("in.png"), NoisyPicture(90, 70, 4, 3));
        MakeTestClip(folder.File("in.mkv"), "64x48", 12, {"-c:v", "ffv1"}, "flac");
    }
};

// Each row runs pelk twice with the same options, once on the file and once on a pipe, and
// compares the two outputs within the row. The first two rows both write out.png, so the second
// writes over results that have already been compared.
TEST(PelkStreamInput, APipedInputGivesTheSamePixelsAsTheFile) {
    StreamFixture fixture;
    const ScratchFolder& folder = fixture.folder;
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x30", "-frames:v", "1", "-pix_fmt",
               "rgb48be", folder.File("deep.png")});
    const struct {
        const char* in;
        const char* out;
        std::vector<std::string> options;
    } rows[] = {
        {"in.png", "out.png", {"--preset", "grain"}},
        // 16 bits a sample, and another format out, go through FFmpeg's reader.
        {"deep.png", "out.png", {}},
        {"in.png", "out.tif", {}},
        {"in.mkv", "out.mkv", {"--lossless"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        std::vector<std::string> fromFile = row.options;
        fromFile.insert(fromFile.end(),
                        {folder.File(row.in), folder.File(std::string("file-") + row.out)});
        const ProgramRun file = RunProgram(PELK_PROGRAM, fromFile);
        ASSERT_EQ(file.exitCode, 0) << file.standardError;
        // cat makes /dev/stdin a real pipe, where a redirection with < would hand pelk the file
        // itself, which can be read again. The shell returns the status of the pipeline's last
        // command, so the exit code checked is pelk's.
        std::string command = "cat " + ShellQuoted(folder.File(row.in)) + " | " +
                              ShellQuoted(PELK_PROGRAM);
        for (const std::string& option : row.options) command += " " + ShellQuoted(option);
        command += " /dev/stdin " + ShellQuoted(folder.File(std::string("piped-") + row.out));
        const ProgramRun pipedRun = RunProgram("/bin/sh", {"-c", command});
        ASSERT_EQ(pipedRun.exitCode, 0) << pipedRun.standardError;
        EXPECT_EQ(pipedRun.standardError, "");
        const std::string piped = folder.File(std::string("piped-") + row.out);
        const std::string filed = folder.File(std::string("file-") + row.out);
        // Pictures must match byte for byte. The video is compared by its decoded frames, and its
        // sound by packets against the input clip, which shows that the sound is carried over
        // unchanged.
        if (std::string(row.out) != "out.mkv") {
            EXPECT_TRUE(ReadWholeFile(piped) == ReadWholeFile(filed));
        } else {
            EXPECT_TRUE(DecodeToBgr0(folder.File("piped-out.mkv")) ==
                        DecodeToBgr0(folder.File("file-out.mkv")));
            EXPECT_EQ(PacketChecksums(folder.File("piped-out.mkv"), "0:a"),
                      PacketChecksums(folder.File("in.mkv"), "0:a"));
        }
    }
}

// What the writer of the FIFO does before pelk is stopped.
enum class Writer { None, WritesAllAndLeaves, WritesHalfAndWaits };

TEST(PelkStreamInput, AFifoIsReadOnceAndAStopEndsAnyWaitOnIt) {
    StreamFixture fixture;
    const ScratchFolder& folder = fixture.folder;
    // The reference for the row that runs to its end. It stays in the folder, so the listing
    // expected after a stop has file-out.png in it.
    const ProgramRun file =
        RunProgram(PELK_PROGRAM, {folder.File("in.png"), folder.File("file-out.png")});
    ASSERT_EQ(file.exitCode, 0) << file.standardError;
    const struct {
        const char* name;
        const char* in;
        const char* out;
        Writer writer;
        int signal; // 0: none, the run ends by itself
        int exitCode;
    } rows[] = {
        {"a picture whose writer leaves", "in.png", "out.png", Writer::WritesAllAndLeaves, 0, 0},
        {"no writer yet, SIGTERM", "in.png", "out.png", Writer::None, SIGTERM, 143},
        {"half a picture, SIGINT", "in.png", "out.png", Writer::WritesHalfAndWaits, SIGINT, 130},
        {"half a video, SIGHUP", "in.mkv", "out.mkv", Writer::WritesHalfAndWaits, SIGHUP, 129},
        {"half a video, SIGTERM", "in.mkv", "out.mkv", Writer::WritesHalfAndWaits, SIGTERM, 143},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string fifo = folder.File("fifo");
        // mkfifo fails on a name that exists, so each row removes its FIFO at the end.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string out = folder.File(row.out);
        // pelk has to start first: opening a FIFO for writing blocks until something has it open
        // for reading.
        const pid_t pelk = StartProgram(PELK_PROGRAM, {fifo, out}, folder.File("errors.txt"));
        int writer = -1;
        if (row.writer != Writer::None) {
            writer = open(fifo.c_str(), O_WRONLY); // once pelk has it open
            ASSERT_GE(writer, 0);
            const std::string bytes = ReadWholeFile(folder.File(row.in));
            const std::size_t count =
                row.writer == Writer::WritesAllAndLeaves ? bytes.size() : bytes.size() / 2;
            ASSERT_EQ(write(writer, bytes.data(), count), static_cast<ssize_t>(count));
            if (row.writer == Writer::WritesAllAndLeaves) {
                // Closing the only writer is what gives pelk the end of the file. The -1 keeps the
                // descriptor from being closed a second time below.
                close(writer);
                writer = -1;
            }
        }
        if (row.signal != 0) {
            // Gives pelk time to reach its wait. In the row without a writer, nothing else shows
            // how far it has come.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pelk, row.signal);
        }
        const int status = WaitAtMost(pelk, kStopSeconds);
        // Closed only after the wait: an earlier close would end the input, and pelk could then
        // stop because of that and not because of the signal.
        if (writer >= 0) close(writer);
        const std::string errors = ReadWholeFile(folder.File("errors.txt"));
        EXPECT_EQ(status, row.exitCode) << errors;
        if (row.signal != 0) {
            EXPECT_EQ(errors, "pelk: stopped; '" + out + "' was not written\n");
            // The full listing, so a partial output or a temporary file under whatever name fails
            // the row.
            EXPECT_EQ(folder.Names(), (std::vector<std::string>{"errors.txt", "fifo", "file-out.png",
                                                                "in.mkv", "in.png"}));
        } else {
            EXPECT_EQ(errors, "");
            EXPECT_TRUE(ReadWholeFile(out) == ReadWholeFile(folder.File("file-out.png")));
            // The next row also names out.png and expects it to be absent after its stop.
            std::remove(out.c_str());
        }
        std::remove(fifo.c_str());
        std::remove(folder.File("errors.txt").c_str());
    }
}

// A pipe cannot be read twice or again from its start: what would needs a
// file, and says so at once, without waiting for a writer.
TEST(PelkStreamInput, WhatWouldReadAPipeTwiceIsRefusedAtOnce) {
    // No in.mkv is made here, though the --join row names one: the complaint has to be about the
    // pipe, not about a file that is not there.
    ScratchFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string q = "'" + fifo + "'";
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"--preset", "auto", fifo, folder.File("out.mkv")},
         q + " is a pipe, read only once, and --preset auto reads IN twice (to measure, then to "
             "filter); save it to a file first or give the settings"},
        {{"--start", "10", fifo, folder.File("part.mkv")},
         "a part for --join is cut from a file, and " + q + " is a pipe; save it to a file first"},
        {{"--join", fifo, "--audio-from", folder.File("in.mkv"), folder.File("out.mkv")},
         "--join reads its parts and IN more than once, and " + q +
             " is a pipe; save it to a file first"},
        {{"--analyse", fifo},
         "--analyse reads " + q + " as a file, and it is a pipe; save it to a file first"},
        {{fifo, folder.File("out.txt")},
         "cannot tell the container of '" + folder.File("out.txt") +
             "' from its name; end it in .mkv, .mp4, .mov or .webm"},
    };
    for (const auto& [arguments, message] : rows) {
        SCOPED_TRACE(message);
        ProgramSetup setup;
        // Nothing ever opens the FIFO for writing, so a pelk that opened it the blocking way
        // before checking its arguments would hang until this limit.
        setup.timeLimitSeconds = kStopSeconds;
        const ProgramRun run = RunProgram(PELK_PROGRAM, arguments, setup);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.standardError, "pelk: " + message + " (see pelk --help)\n");
        // The FIFO is still there and no output was begun.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"fifo"});
    }
}

} // namespace
