// Runs a built program the way a shell would, with files for its standard
// streams, and a folder of scratch files that disappears after each test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode;              // the exit status, or 128 + the signal that ended it
    bool timedOut = false;     // ended by RunProgram for outliving its time limit
    int threadsLeft = 0;       // then the threads it still had
    long peakMemoryKilobytes = 0; // the most memory it had resident at once
    std::string standardOutput;
    std::string standardError;
};

struct ProgramSetup {
    std::string standardInput;     // bytes fed to standard input
    std::string standardOutputPath; // where standard output goes; a scratch file when empty
    std::int64_t fileSizeLimit = 0; // bytes a file may grow to (RLIMIT_FSIZE); 0 for none
    std::int64_t addressSpaceLimit = 0; // bytes of address space (RLIMIT_AS); 0 for none
    int timeLimitSeconds = 0;       // killed (SIGKILL) when still running after it; 0 for none
    // Run without the power to pass over file permissions, so that a
    // read-only folder is read-only even to root. A child that cannot give
    // it up exits with 125.
    bool obeyFilePermissions = false;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramSetup& setup = {});

// Starts `program` with `arguments` and its standard error into the file
// `errorPath`, without waiting for it; returns its process id.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& errorPath);

// Waits for a program StartProgram started: its exit status, or 128 + the
// signal that ended it.
int WaitForProgram(pid_t child);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// A fresh empty folder, removed with everything in it on destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};
