#include "engine/threads/shared_pool.h"

#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "engine/filter/deep_frame.h"
#include "engine/filter/frame_filter.h"

namespace {

struct SharedPool {
    std::mutex mutex;
    int holders = 0;
    // Shared with the callers filtering right now, so that a stop never
    // pulls the workers from under a frame.
    std::shared_ptr<WorkerPool> pool;
    ThreadStarter start = StartThread;
};

// Made once in static storage and never destroyed: a destructor run at
// unload would join threads from inside the system's loader. Being no heap
// block, it is not taken for a leak once the library is gone either.
SharedPool& Shared() {
    alignas(SharedPool) static unsigned char storage[sizeof(SharedPool)];
    static SharedPool* const shared = new (storage) SharedPool;
    return *shared;
}

// Joins outside the lock, so other instances' frames are not held up.
void Stop(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<WorkerPool> stopped = std::move(Shared().pool);
    lock.unlock();
    stopped.reset();
}

}  // namespace

void HoldSharedPool() {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    ++Shared().holders;
}

void ReleaseSharedPool() {
    std::unique_lock<std::mutex> lock(Shared().mutex);
    if (Shared().holders > 0) --Shared().holders;
    if (Shared().holders == 0) Stop(lock);
}

void StopSharedPool() {
    std::unique_lock<std::mutex> lock(Shared().mutex);
    Shared().holders = 0;
    Stop(lock);
}

namespace {

// The running pool, started first when `threads` asks for more than one and
// the pool is held; null when the caller's thread is to filter alone.
std::shared_ptr<WorkerPool> PoolFor(int threads) {
    if (threads <= 1) return nullptr;
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().holders > 0 && Shared().pool == nullptr) {
        try {
            Shared().pool = std::make_shared<WorkerPool>(threads, Shared().start);
        } catch (const std::exception&) {
            // No memory for the pool: this frame goes on the caller's thread alone.
        }
    }
    return Shared().pool;
}

}  // namespace

void FilterWithSharedPool(const FrameView& source, const FrameView& output,
                          const FilterConfig& config, int threads) noexcept {
    const std::shared_ptr<WorkerPool> pool = PoolFor(threads);
    if (pool != nullptr) {
        pool->Filter(source, output, config);
    } else {
        FilterFrame(source, output, config);
    }
}

int FilterDeepWithSharedPool(const DeepFrameView& source, const DeepFrameView& output,
                             const FilterConfig& config, int threads) noexcept {
    const std::shared_ptr<WorkerPool> pool = PoolFor(threads);
    return pool != nullptr ? pool->FilterDeep(source, output, config) : FilterDeepFrame(source, output, config);
}

int SharedPoolThreadCount() {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    return Shared().pool == nullptr ? 0 : Shared().pool->ThreadCount();
}

void SetSharedPoolThreadStarter(ThreadStarter start) {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    Shared().start = start;
}
