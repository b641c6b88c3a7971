// The queue between two stages of the video pipeline: decoded or filtered
// frames and the packets copied along with them, in file order; and the
// first fault any stage meets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "cli/av_handles.h"

// The first fault of any stage; the others stop when they see one.
class PipelineFault {
public:
    void Set(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message_.empty()) message_ = message;
    }
    std::string Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }

private:
    std::mutex mutex_;
    std::string message_;
};

// One picture to filter or encode, or one packet to copy; never both.
// A picture goes as the RGB frame the filter works on; when it came as
// planes, they travel with it, so the filter's change can be written back
// into them, with the view it was made on once it is filtered.
struct PipelineItem {
    FrameHandle frame;
    PacketHandle packet;
    FrameHandle planes;       // the decoded planes, or null on the BGR0 route
    FrameHandle view;         // once filtered: what the filter was given
    bool wholePicture = false; // the filtered frame is the debug view, written as it is
    bool pictureKept = false;  // its picture of a sequence OUT is there already and kept
};

// Holds at most kMaxFrames frames, so the stages overlap by a few frames
// without piling up memory, and up to kMaxItems items in all, so that the
// packets of sound that come between frames never hold a stage back.
class PipelineQueue {
public:
    static constexpr std::size_t kMaxFrames = 4;
    static constexpr std::size_t kMaxItems = 512;

    // Waits for room; false when the queue was cancelled.
    bool Push(PipelineItem item);
    // Waits up to `wait` for an item. Returns false when there is none yet
    // (`ended` false) or when the queue is closed and empty or cancelled
    // (`ended` true).
    bool Pop(PipelineItem& item, bool& ended,
             std::chrono::milliseconds wait = std::chrono::milliseconds::max());
    // No more items will come; Pop drains what is left.
    void Close();
    // Drops everything; Push and Pop give up at once, now and later.
    void Cancel();

private:
    bool HasRoomFor(const PipelineItem& item) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PipelineItem> items_;
    std::size_t frames_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
};
