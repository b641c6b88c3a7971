/*
 * Runs programs as child processes for tests, with scratch files rather than pipes for their
 * streams, so a child never blocks on a full pipe while its parent only waits. RunProgram writes
 * the input file, forks, and lets the child bind its streams and set its limits before exec; the
 * parent waits through WaitWithin and then reads the output files back. StartProgram and
 * WaitForProgram split the start from the wait for tests that act while the program runs.
 * ScratchFolder owns the temporary files and removes them when it goes out of scope.
 */
#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

// Linux keeps one entry per thread under /proc/<pid>/task, so counting entries counts threads. The
// count is 0 when the folder cannot be opened.
int ThreadCount(pid_t process) {
    std::error_code error;
    const std::filesystem::directory_iterator threads(
        "/proc/" + std::to_string(process) + "/task", error);
    return error ? 0 : static_cast<int>(std::distance(threads, {}));
}

// Waits for `child`; past `seconds` (unless 0) it is killed, and `run` says
// so. Its wait status; its peak memory goes into `run`.
int WaitWithin(pid_t child, int seconds, ProgramRun& run) {
    int status = 0;
    rusage usage{};
    if (seconds > 0) {
        // The steady clock is not moved by changes to the system time, which could otherwise
        // stretch or cut the limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG makes this a poll that returns 0 while the child runs; with the sleep below,
            // an end is noticed about 5 ms late at worst on an idle machine.
            const pid_t ended = wait4(child, &status, WNOHANG, &usage);
            if (ended == child) run.peakMemoryKilobytes = usage.ru_maxrss;
            if (ended == child || (ended < 0 && errno != EINTR)) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.timedOut = true;
        // Counted before the kill, since afterwards the threads are gone.
        run.threadsLeft = ThreadCount(child);
        kill(child, SIGKILL);
    }
    // Reached with no time limit or after the kill. In both cases it blocks until the child is
    // reaped, so no zombie stays behind, and starts again when a signal interrupts it.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakMemoryKilobytes = usage.ru_maxrss;
    return status;
}

// Takes the capabilities that pass over file permissions out of the
// bounding set, so that the program exec'd next lacks them even as root,
// for whom exec otherwise restores every capability. Nothing to do for any
// other user, who never has them.
bool GiveUpPermissionOverride() {
    if (geteuid() != 0) return true;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Dropping from the bounding set itself needs CAP_SETPCAP, so this can fail even for root,
        // for example in a restricted container.
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    }
    return true;
}

} // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramSetup& setup) {
    // Removed when this function returns, so the outputs are copied into the result before that.
    ScratchFolder streams;
    const std::string inputPath = streams.File("stdin");
    const std::string outputPath =
        setup.standardOutputPath.empty() ? streams.File("stdout") : setup.standardOutputPath;
    const std::string errorPath = streams.File("stderr");
    WriteWholeFile(inputPath, setup.standardInput);

    // Built before the fork, so the child need not allocate. The pointers refer to the caller's
    // strings, which outlive the call, and execv needs the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int input = open(inputPath.c_str(), O_RDONLY);
        int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves by _exit, so it neither flushes stdio buffers copied from the test
        // process nor runs its exit handlers. The caller sees 126 for a stream that failed to
        // open, 125 for capabilities not given up and 127 for a failed exec.
        if (input < 0 || output < 0 || error < 0) _exit(126);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        if (setup.fileSizeLimit > 0) {
            // Past the limit a write fails with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                         static_cast<rlim_t>(setup.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.addressSpaceLimit > 0) {
            rlimit limit{static_cast<rlim_t>(setup.addressSpaceLimit),
                         static_cast<rlim_t>(setup.addressSpaceLimit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        // Done after the streams are opened, so the child still opens them with its full rights.
        if (setup.obeyFilePermissions && !GiveUpPermissionOverride()) _exit(125);
        // Returns only when it fails.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    const int status = WaitWithin(child, setup.timeLimitSeconds, run);
    // A program killed by SIGKILL, signal 9, gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // With a path of the caller's own, the output stays in that file and the result's text is
    // empty.
    run.standardOutput = setup.standardOutputPath.empty() ? ReadWholeFile(outputPath) : "";
    run.standardError = ReadWholeFile(errorPath);
    return run;
}

// Standard input and output are inherited from the test. The child creates the error file after
// the fork, so it may not exist yet when this returns. The caller must pass the id to
// WaitForProgram to reap the child.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& errorPath) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (error < 0) _exit(126);
        dup2(error, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

int WaitForProgram(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts, while a final line end adds no empty line:
        // "a\n\nb\n" gives "a", "" and "b".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelk-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}
