/*
 * Passes frames from the caller to a writing thread through a single slot. Write swaps the
 * caller's buffer into slot_ and sets busy_; WriterLoop writes it out and clears busy_, and
 * changed_ wakes whichever side is waiting. The flags change only under mutex_. A failure is never
 * cleared, so later calls of Write return false and Finish gives the reason.
 */
#include "cli/frame_writer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Writes and flushes one frame; on failure says why in `failure`.
bool WriteFrame(std::FILE* output, const std::vector<std::uint32_t>& frame, std::size_t bytes,
                long long number, std::string& failure) {
    if (std::fwrite(frame.data(), 1, bytes, output) == bytes && std::fflush(output) == 0) {
        return true;
    }
    failure = "cannot write standard output in frame " + std::to_string(number) + ": " +
              std::strerror(errno);
    return false;
}

} // namespace

// The slot counts 32-bit pixels: a 1920x1080 frame of 8294400 bytes needs 2073600 of them.
FrameWriter::FrameWriter(std::FILE* output, std::size_t frameBytes)
    : output_(output), frameBytes_(frameBytes), slot_(frameBytes / 4) {
    try {
        thread_ = std::thread([this] { WriterLoop(); });
    } catch (const std::system_error&) {
        // Write() then writes on the caller's thread.
    }
}

FrameWriter::~FrameWriter() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, or the loop could test it just before and then sleep through the
        // notification.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool FrameWriter::Write(std::vector<std::uint32_t>& frame, long long number) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failed_) return false;
    frame.swap(slot_);
    slotNumber_ = number;
    if (!thread_.joinable()) {
        failed_ = !WriteFrame(output_, slot_, frameBytes_, number, failure_);
        return !failed_;
    }
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool FrameWriter::Finish(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failed_) error = failure_;
    return !failed_;
}

void FrameWriter::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        // busy_ decides, not stopping_, so a frame handed over just before the destructor runs is
        // still written.
        if (!busy_) return;
        const long long number = slotNumber_;
        std::string failure;
        // Write() leaves slot_ alone while busy_.
        lock.unlock();
        const bool written = WriteFrame(output_, slot_, frameBytes_, number, failure);
        lock.lock();
        if (!written) {
            failed_ = true;
            failure_ = failure;
        }
        busy_ = false;
        changed_.notify_all();
    }
}
