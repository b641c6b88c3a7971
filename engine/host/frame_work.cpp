/*
 * Lends out per-frame working memory and takes it back. The lock covers the idle list alone, so
 * allocating a new set does not hold up other threads.
 */
#include "engine/host/frame_work.h"

#include <new>

std::unique_ptr<FrameWork> TakeFrameWork(FrameWorkPool& pool) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.idle.empty()) {
            std::unique_ptr<FrameWork> work = std::move(pool.idle.back());
            pool.idle.pop_back();
            return work;
        }
    }
    // Sized from the pool's words and deep, which must therefore be set before the first take.
    auto work = std::make_unique<FrameWork>();
    work->view.resize(pool.words);
    work->filtered.resize(pool.words);
    if (pool.deep) work->deepScratch = std::make_unique<DeepScratch>();
    return work;
}

void ReturnFrameWork(FrameWorkPool& pool, std::unique_ptr<FrameWork> work) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    try {
        pool.idle.push_back(std::move(work));
    } catch (const std::bad_alloc&) {
        // Not kept: the set is freed here and the next frame makes another.
    }
}
