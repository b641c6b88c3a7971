// The working memory of the fast deep filter for one caller: fixed in size,
// whatever the frame, so a front end can keep one per thread and filter
// separate row ranges of one frame at the same time. Too large for a stack:
// callers take it from the heap.
#pragma once

#include <cstdint>

struct DeepScratch {
    std::uint32_t unused;
};
