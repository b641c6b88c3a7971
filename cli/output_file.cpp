#include "cli/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Leaves room in a 255-byte file name for ".", ".pelk-tmp-", the process
// id and mkstemp's six characters.
constexpr std::size_t kLongestNameKept = 200;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of `path` as it joins a name: "" or "dir/".
std::string FolderPrefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string CannotWrite(const std::string& path, const char* reason) {
    return "cannot write '" + path + "': " + reason;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `rest`, what follows the prefix in a temporary name, is
// "PID-XXXXXX" as Create makes it.
bool IsTemporarySuffix(const std::string& rest) {
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.size() != dash + 7) return false;
    return rest.find_first_not_of("0123456789") == dash;
}

// Gives the temporary file the permissions a newly created file would get;
// mkstemp makes it readable by its owner only.
bool SetNewFileMode(int descriptor) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(descriptor, 0666 & ~mask) == 0;
}

} // namespace

std::string TemporaryNamePrefix(const std::string& path) {
    return "." + NameOf(path).substr(0, kLongestNameKept) + ".pelk-tmp-";
}

void RemoveLeftoverTemporaryFiles(const std::string& path) {
    const std::string prefix = TemporaryNamePrefix(path);
    DIR* folder = opendir(FolderOf(path).c_str());
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            !IsTemporarySuffix(name.substr(prefix.size()))) {
            continue;
        }
        const std::string candidate = FolderPrefix(path) + name;
        // Opened for writing: over NFS an exclusive lock needs it.
        const int descriptor = open(candidate.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat opened {};
        struct stat named {};
        // A free lock means its writer is gone; the name must still be the
        // file locked, not one a new run made meanwhile.
        if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
            flock(descriptor, LOCK_EX | LOCK_NB) == 0 && lstat(candidate.c_str(), &named) == 0 &&
            SameFile(opened, named)) {
            unlink(candidate.c_str());
        }
        close(descriptor);
    }
    closedir(folder);
}

bool OutputExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& path, std::string& error) {
    Discard();
    path_ = path;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        // Renaming over a device or a pipe would replace it with a plain file.
        if (S_ISDIR(existing.st_mode)) {
            error = CannotWrite(path, std::strerror(EISDIR));
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {
            error = CannotWrite(path, "not a regular file");
            return false;
        }
    }
    RemoveLeftoverTemporaryFiles(path);
    const std::string pattern = FolderPrefix(path) + TemporaryNamePrefix(path) +
                                std::to_string(getpid()) + "-XXXXXX";
    // Another run's clean-up may take the file between its creation and
    // the lock; then it is gone and a new one is made.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string name = pattern;
        const int descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) {
            error = CannotWrite(path, std::strerror(errno));
            return false;
        }
        struct stat opened {};
        struct stat named {};
        if (flock(descriptor, LOCK_EX) != 0 || fstat(descriptor, &opened) != 0) {
            error = CannotWrite(path, std::strerror(errno));
            close(descriptor);
            unlink(name.c_str());
            return false;
        }
        if (lstat(name.c_str(), &named) != 0 || !SameFile(opened, named)) {
            close(descriptor);
            continue;
        }
        if (!SetNewFileMode(descriptor)) {
            error = CannotWrite(path, std::strerror(errno));
            close(descriptor);
            unlink(name.c_str());
            return false;
        }
        temporaryPath_ = name;
        lock_ = descriptor;
        return true;
    }
    error = CannotWrite(path, "its temporary file keeps disappearing");
    return false;
}

bool OutputFile::Commit(std::string& error) {
    // The data must be on disk before the rename makes it the output.
    if (fsync(lock_) != 0 || std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        error = CannotWrite(path_, std::strerror(errno));
        return false;
    }
    temporaryPath_.clear();
    close(lock_);
    lock_ = -1;
    return true;
}

void OutputFile::Discard() {
    if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}
