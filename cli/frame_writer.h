// Writing raw frames on a thread of their own, so that the next frame is
// read and filtered while the last one goes out through a pipe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameWriter {
public:
    // Writes frames of `frameBytes` bytes to `output`, each flushed on its
    // own. When the system refuses the thread, writes on the caller's.
    FrameWriter(std::FILE* output, std::size_t frameBytes);
    // Writes the frame in hand, if any, and stops the thread.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Hands `frame` over for writing as frame `number` (counted from 1) and
    // gives back in `frame` a buffer of the same size to fill next. Waits
    // while the frame before is still being written. False once a write
    // has failed; Finish says which.
    bool Write(std::vector<std::uint32_t>& frame, long long number);

    // Waits until every frame handed over is written. False with a one-line
    // reason naming the frame when a write failed.
    bool Finish(std::string& error);

private:
    void WriterLoop();

    std::FILE* output_;
    std::size_t frameBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> slot_; // the frame being written while busy_
    long long slotNumber_ = 0;
    bool busy_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    std::string failure_;
    std::thread thread_;
};
