// IN that is no regular file: a pipe, a FIFO, /dev/stdin or a device. It
// is opened once and read as a stream, so that nothing a writer sent is
// lost to a second open, and no wait for a writer or for data outlives a
// stop signal.
#pragma once

#include <cstdio>
#include <string>

// True when `path` (followed through links) is a FIFO or pipe, a socket or
// a character device.
bool IsStreamInput(const std::string& path);

class InputStream {
public:
    InputStream() = default;
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Opens `path` without waiting for a writer (a FIFO may have none yet).
    // On failure returns false with a one-line reason naming it.
    bool Open(const std::string& path, std::string& error);

    // Reads up to `size` bytes: the peeked ones first, then the stream's,
    // waiting for them but looking for a stop request ten times a second.
    // The count read, 0 at the end, or -1 on an error (errno) or a stop.
    long Read(void* data, std::size_t size);

    // Reads the first `count` bytes into `bytes` (fewer when the stream ends
    // first) and keeps them for Read. False with a reason when reading fails.
    bool Peek(std::size_t count, std::string& bytes, std::string& error);

    // A stdio stream that reads through Read, for readers that take one;
    // fclose it when done, which leaves this stream open. Null when the
    // system cannot make one.
    std::FILE* OpenFile();

    const std::string& Path() const { return path_; }

private:
    int descriptor_ = -1;
    std::string path_;
    std::string peeked_;
    std::size_t peekedRead_ = 0;
};
