// pelk's progress line, run as a program on a stream held in the middle,
// with standard error a pseudo-terminal or a pipe.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/cli/png_fixture.h"
#include "tests/cli/run_program.h"
#include "tests/cli/video_fixture.h"

namespace {

// A frame is 19 * 11 pixels of 4 bytes, 836 bytes in all, so the few frames of a test fit in a
// pipe at its usual capacity.
constexpr int kWidth = 19;
constexpr int kHeight = 11;

struct HeldRun {
    int exitCode;
    std::string standardError; // as the terminal shows it, line ends "\r\n"
};

// Reads what `reader` has into `text` until it holds `wanted`, or the
// stream ends, or a minute passes with nothing new.
void ReadUntil(int reader, std::string& text, const std::string& wanted) {
    char buffer[512];
    while (wanted.empty() || text.find(wanted) == std::string::npos) {
        pollfd ready{reader, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) return;
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (!(got < 0 && errno == EINTR)) {
            return; // the end of the pipe, or EIO once the terminal's last user is gone
        }
    }
}

// Runs pelk with standard input a pipe, standard output /dev/null and
// standard error a terminal or a pipe, and the progress line's first
// showing not delayed. The pipe gets `first`; then, once standard error
// shows `shownBeforeMore` (at once when empty), `rest`, and ends: the
// stream is held in the middle while the test looks.
HeldRun RunOnHeldInput(const std::vector<std::string>& arguments, const std::string& first,
                       const std::string& shownBeforeMore, const std::string& rest,
                       bool terminal) {
    std::vector<char*> argv;
    const std::string program = PELK_PROGRAM;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int input[2];
    int error[2] = {-1, -1};
    if (pipe(input) != 0 || (!terminal && pipe(error) != 0)) throw std::runtime_error("pipe");
    int reader = -1;
    pid_t child = terminal ? forkpty(&reader, nullptr, nullptr, nullptr) : fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        int output = open("/dev/null", O_WRONLY);
        dup2(input[0], 0);
        dup2(output, 1);
        if (!terminal) dup2(error[1], 2);
        close(input[1]);
        if (!terminal) close(error[0]);
        setenv("PELK_PROGRESS_DELAY_MS", "0", 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(input[0]);
    if (!terminal) {
        close(error[1]);
        reader = error[0];
    }
    // pelk ending early must fail the test, not kill it.
    std::signal(SIGPIPE, SIG_IGN);
    auto send = [&](const std::string& chunk) {
        for (std::size_t done = 0; done < chunk.size();) {
            ssize_t wrote = write(input[1], chunk.data() + done, chunk.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
    };
    HeldRun run{0, ""};
    send(first);
    if (!shownBeforeMore.empty()) ReadUntil(reader, run.standardError, shownBeforeMore);
    send(rest);
    close(input[1]);
    ReadUntil(reader, run.standardError, "");
    close(reader);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string Frame(std::uint32_t seed) {
    std::vector<std::uint32_t> frame = ToEngineFrame(NoisyPicture(kWidth, kHeight, 3, seed));
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
}

const std::string kSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);

TEST(PelkProgress, ATerminalGetsAProgressLineEndedWithTheStream) {
    // The rest of the stream waits until the line has shown the first frame.
    HeldRun run = RunOnHeldInput({"--raw", kSize}, Frame(1), "\rpelk: 1 frame, ",
                                 Frame(2) + Frame(3), true);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    const std::string& text = run.standardError;
    EXPECT_EQ(text.rfind("\rpelk: 1 frame, ", 0), 0u) << text;
    const std::string ending = "\rpelk: 3 frames, ";
    std::size_t last = text.rfind(ending);
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_GT(last, 0u) << "shown only at the end: " << text;
    EXPECT_EQ(text.find("\n"), text.size() - 1) << text;
    EXPECT_EQ(text.substr(text.size() - 6), " fps\r\n") << text;
}

TEST(PelkProgress, AVideoFileShowsFramesOfTheTotalAndTheTimeLeft) {
    ScratchFolder folder;
    MakeTestClip(folder.File("in.mkv"), "160x120", 80, {"-c:v", "libx264"});
    HeldRun run = RunOnHeldInput({folder.File("in.mkv"), folder.File("out.mkv")}, "", "", "", true);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    const std::string& text = run.standardError;
    EXPECT_EQ(text.rfind("\rpelk: frame 1/80 (1.2%), ", 0), 0u) << text;
    std::size_t last = text.rfind("\rpelk: frame 80/80 (100.0%), ");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_GT(last, 0u) << "shown only at the end: " << text;
    EXPECT_EQ(text.substr(text.size() - 11), " ETA 0:00\r\n") << text;
}

TEST(PelkProgress, AnErrorFollowsTheEndedProgressLine) {
    const std::string third = Frame(3);
    HeldRun run = RunOnHeldInput({"--raw", kSize}, Frame(1), "\rpelk: 1 frame, ",
                                 Frame(2) + third.substr(0, 10), true);
    EXPECT_EQ(run.exitCode, 1);
    const std::string& text = run.standardError;
    std::size_t lineEnd = text.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos) << text;
    EXPECT_NE(text.rfind("\rpelk: 2 frames, ", lineEnd), std::string::npos) << text;
    const std::string error = "pelk: standard input ends inside frame 3 ";
    EXPECT_EQ(text.substr(lineEnd + 2, error.size()), error) << text;
}

struct QuietRow {
    const char* name;
    std::vector<std::string> arguments;
    bool terminal;
    // Compared whole: a terminal row expects "\r\n" and a pipe row a bare "\n".
    std::string standardError;
};

TEST(PelkProgress, QuietOrNotATerminalShowsOnlyWarnings) {
    const QuietRow rows[] = {
        {"--quiet on a terminal", {"--quiet", "--raw", kSize}, true, ""},
        {"a pipe", {"--raw", kSize}, false, ""},
        {"a warning with --quiet", {"--amount", "300", "--quiet", "--raw", kSize}, true,
         "pelk: warning: amount 300 is outside 0 to 255; the filter uses 255\r\n"},
        {"a warning into a pipe", {"--amount", "300", "--raw", kSize}, false,
         "pelk: warning: amount 300 is outside 0 to 255; the filter uses 255\n"},
    };
    for (const QuietRow& row : rows) {
        SCOPED_TRACE(row.name);
        // With no delay before the first showing, any line would show at once.
        HeldRun run = RunOnHeldInput(row.arguments, Frame(1), "", Frame(2), row.terminal);
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, row.standardError);
    }
}

} // namespace
