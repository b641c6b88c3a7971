#include "tests/cli/held_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/cli/run_program.h"

HeldInput::HeldInput(const std::string& folder, const std::string& clip, double heldAfter) {
    const std::string pipePath = folder + "/held.mkv";
    if (mkfifo(pipePath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + pipePath);
    list_ = folder + "/held.ffconcat";
    WriteWholeFile(list_, "ffconcat version 1.0\nfile held.mkv\n");
    std::string bytes = ReadWholeFile(clip);
    if (bytes.empty()) throw std::runtime_error("no clip at " + clip);
    const auto held = static_cast<std::size_t>(static_cast<double>(bytes.size()) * heldAfter);
    server_ = std::thread([this, bytes = std::move(bytes), held, pipePath]() mutable {
        // Read and write, the pipe opens at once and never breaks: the reader
        // may come and go (or be killed) without the server noticing.
        const int fd = open(pipePath.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) return;
        std::size_t done = 0;
        // Writes up to `end`, waiting for room, until abandoned.
        auto writeUpTo = [&](std::size_t end) {
            while (done < end && !abandoned_) {
                const ssize_t wrote = write(fd, bytes.data() + done, end - done);
                if (wrote > 0) {
                    done += static_cast<std::size_t>(wrote);
                } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                    return;
                } else {
                    pollfd room{fd, POLLOUT, 0};
                    poll(&room, 1, 20);
                }
            }
        };
        writeUpTo(held);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [this] { return release_ || abandoned_; });
        }
        writeUpTo(bytes.size());
        // The reader sees the end once the last writer is gone; what it has
        // not read yet stays in the pipe for it.
        close(fd);
    });
}

void HeldInput::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    released_.notify_all();
}

HeldInput::~HeldInput() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        released_.notify_all();
    }
    if (server_.joinable()) server_.join();
}
