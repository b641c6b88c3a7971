// A video input that pelk reads through a pipe, held part way until the
// test lets the rest through: a run that is certainly still going while the
// test looks at it, however fast the filter is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class HeldInput {
public:
    // Serves `clip` (a video file) through a named pipe in `folder`, the
    // first `heldAfter` of its bytes at once and the rest on Release.
    HeldInput(const std::string& folder, const std::string& clip, double heldAfter = 0.5);
    // Stops serving: what pelk has not read by then it never gets.
    ~HeldInput();
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // The name to give pelk as IN: an FFmpeg concat list of the one pipe,
    // since a pipe given directly would be opened twice (a look for a PNG
    // signature first).
    const std::string& Path() const { return list_; }

    // Lets the rest of the clip through and ends the stream.
    void Release();

private:
    void Serve(std::string bytes, std::size_t held);

    std::string list_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::atomic<bool> abandoned_{false};
    std::thread server_;
};
