// Output files that appear only once complete: written under a temporary
// name beside them, locked while written, and renamed at the end. A run
// that was killed leaves its temporary file behind; the next run on the
// same output removes it.
#pragma once

#include <string>

// The temporary file of one output. Discarded on destruction unless committed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Removes what killed runs left for `path`, then creates an empty
    // temporary file beside it, ".NAME.pelk-tmp-PID-XXXXXX", with the
    // permissions a new file gets, locked for as long as it is written.
    // On failure returns false with a one-line reason naming `path`.
    bool Create(const std::string& path, std::string& error);

    // Flushes the temporary file to disk and renames it over the output.
    bool Commit(std::string& error);

    // Removes the temporary file. Safe to call twice.
    void Discard();

    const std::string& Path() const { return path_; }
    // Where to write; "" once committed or discarded.
    const std::string& TemporaryPath() const { return temporaryPath_; }

private:
    std::string path_;
    std::string temporaryPath_;
    int lock_ = -1; // an open descriptor of the temporary file, holding its lock
};

// The beginning of the temporary names of `path`'s output: ".NAME.pelk-tmp-".
std::string TemporaryNamePrefix(const std::string& path);

// Removes the temporary files of `path` whose writers are gone (their lock
// is free). Those of runs still going are left alone.
void RemoveLeftoverTemporaryFiles(const std::string& path);

// Whether `path` names an existing file that --no-overwrite keeps: anything
// but a directory (which is an error to write to) or a missing name.
bool OutputExists(const std::string& path);
