// The memory one frame is filtered in, for a plugin whose host calls it on
// many threads at once: the frame as the filter sees it (packed or its RGB
// view), the filter's output and the engine's scratch. Each instance keeps
// what earlier frames used, so in a long run no frame allocates; there are
// never more than the threads that asked at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/filter/deep_scratch.h"
#include "engine/filter/fast_scratch.h"

struct FrameWork {
    std::vector<std::uint32_t> view;     // the frame as the filter sees it
    std::vector<std::uint32_t> filtered; // the filter's output
    FilterScratch scratch;
    std::unique_ptr<DeepScratch> deepScratch; // for 9- to 16-bit clips only
};

struct FrameWorkPool {
    std::size_t words = 0; // of a view: one 32-bit word a pixel at 8 bits, else two
    bool deep = false;
    std::mutex mutex;
    std::vector<std::unique_ptr<FrameWork>> idle;
};

// A set no other thread holds, taken from the idle ones or made; throws
// std::bad_alloc when memory runs out.
std::unique_ptr<FrameWork> TakeFrameWork(FrameWorkPool& pool);

// Gives a set back for the next frame.
void ReturnFrameWork(FrameWorkPool& pool, std::unique_ptr<FrameWork> work);
