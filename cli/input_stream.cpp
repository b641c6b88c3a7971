/*
 * Reads a pipe, FIFO, socket or character device through one non-blocking descriptor. Open comes
 * first; Peek may then read the head of the stream and keep it, and Read hands those bytes out
 * before it polls for more. OpenFile wraps Read as a stdio stream, so a reader that takes a FILE
 * also starts at the peeked bytes and ends on a stop request.
 */
#include "cli/input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/stop_signal.h"

namespace {

constexpr int kPollMilliseconds = 100;

ssize_t ReadCookie(void* cookie, char* data, std::size_t size) {
    return static_cast<InputStream*>(cookie)->Read(data, size);
}

int CloseCookie(void*) { return 0; }

} // namespace

bool IsStreamInput(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode);
}

InputStream::~InputStream() {
    if (descriptor_ >= 0) close(descriptor_);
}

bool InputStream::Open(const std::string& path, std::string& error) {
    path_ = path;
    // Without O_NONBLOCK, opening a FIFO waits for a writer in a call no
    // signal handler that restarts calls can end.
    descriptor_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

long InputStream::Read(void* data, std::size_t size) {
    // Gives the kept bytes alone, even when fewer than asked: with 25 peeked and a size of 4096,
    // this call returns 25 and the next one polls.
    if (peekedRead_ < peeked_.size()) {
        const std::size_t count = std::min(size, peeked_.size() - peekedRead_);
        std::memcpy(data, peeked_.data() + peekedRead_, count);
        peekedRead_ += count;
        return static_cast<long>(count);
    }
    for (;;) {
        if (StopRequested()) {
            // Peek builds its message from errno, so a stop has to set it too.
            errno = EINTR;
            return -1;
        }
        pollfd waiting{descriptor_, POLLIN, 0};
        // Reading a FIFO that no writer has opened yet returns 0, which would pass for the end, so
        // poll waits first.
        const int ready = poll(&waiting, 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t got = read(descriptor_, data, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
}

bool InputStream::Peek(std::size_t count, std::string& bytes, std::string& error) {
    peeked_.clear();
    peekedRead_ = 0;
    std::string read(count, '\0');
    std::size_t filled = 0;
    // A pipe may deliver 25 bytes as 10 and then 15, so Read is repeated until the count is there.
    while (filled < count) {
        const long got = Read(&read[filled], count - filled);
        if (got == 0) break;
        if (got < 0) {
            error = "cannot read '" + path_ + "': " + std::strerror(errno);
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    read.resize(filled);
    peeked_ = read;
    bytes = read;
    return true;
}

std::FILE* InputStream::OpenFile() {
    cookie_io_functions_t functions{};
    functions.read = ReadCookie;
    functions.close = CloseCookie;
    // The stream holds this object as its cookie, so the InputStream must outlive it.
    return fopencookie(this, "rb", functions);
}
