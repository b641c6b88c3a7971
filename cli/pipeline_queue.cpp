/*
 * Passes items between threads under one mutex and one condition variable: Push blocks while there
 * is no room, Pop while there is nothing to take, and Close and Cancel wake the waiters to look
 * again.
 */
#include "cli/pipeline_queue.h"

bool PipelineQueue::HasRoomFor(const PipelineItem& item) const {
    // With four frames queued a packet still gets in; only the limit of 512 items holds it back.
    return items_.size() < kMaxItems && (!item.frame || frames_ < kMaxFrames);
}

bool PipelineQueue::Push(PipelineItem item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || HasRoomFor(item); });
    if (cancelled_) return false;
    if (item.frame) ++frames_;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
}

bool PipelineQueue::Pop(PipelineItem& item, bool& ended, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return cancelled_ || closed_ || !items_.empty(); };
    // wait_for adds the wait to the current time, which would overflow with max().
    if (wait == std::chrono::milliseconds::max()) {
        changed_.wait(lock, ready);
    } else {
        changed_.wait_for(lock, wait, ready);
    }
    ended = cancelled_ || (closed_ && items_.empty());
    if (ended || items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    if (item.frame) --frames_;
    changed_.notify_all();
    return true;
}

void PipelineQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void PipelineQueue::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    items_.clear();
    frames_ = 0;
    changed_.notify_all();
}
