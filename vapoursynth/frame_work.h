// The memory one frame is filtered in: packed source and output and the
// engine's scratch. Each instance keeps what earlier frames used, so in a
// long run no frame allocates; there are never more than the threads that
// asked at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/fast_scratch.h"

struct FrameWork {
    std::vector<std::uint32_t> source;   // the frame packed for the engine
    std::vector<std::uint32_t> filtered; // the engine's output
    FilterScratch scratch;
};

struct FrameWorkPool {
    std::size_t pixels = 0; // per frame
    std::mutex mutex;
    std::vector<std::unique_ptr<FrameWork>> idle;
};

// A set no other thread holds, taken from the idle ones or made; throws
// std::bad_alloc when memory runs out.
std::unique_ptr<FrameWork> TakeFrameWork(FrameWorkPool& pool);

// Gives a set back for the next frame.
void ReturnFrameWork(FrameWorkPool& pool, std::unique_ptr<FrameWork> work);
