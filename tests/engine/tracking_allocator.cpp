/*
 * Wraps malloc and free in counting functions and hands them to the work tables as their
 * allocator. The wrappers and the test-facing calls share one record, failure number and set of
 * live blocks, all under one mutex. Installing comes first, as it creates the set the wrappers use
 * unchecked.
 */
#include "tests/engine/tracking_allocator.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "engine/filter/work_tables.h"

namespace {

std::mutex trackingMutex;
AllocationRecord record{};
int failingAllocation = 0;
std::unordered_set<void*>* liveBlocks = nullptr;  // outlives every test that may still release

void* TrackedAllocate(std::size_t size) {
    std::lock_guard<std::mutex> lock(trackingMutex);
    ++record.allocations;
    if (record.allocations == failingAllocation) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    liveBlocks->insert(block);
    ++record.liveBlocks;
    return block;
}

void TrackedRelease(void* block) {
    std::lock_guard<std::mutex> lock(trackingMutex);
    ++record.releases;
    if (block == nullptr) {
        ++record.nullReleases;
        return;
    }
    if (liveBlocks->erase(block) == 0) {
        ++record.foreignReleases;
        return;  // not ours to free
    }
    --record.liveBlocks;
    std::free(block);
}

}  // namespace

void InstallTrackingAllocator(int failAt) {
    {
        std::lock_guard<std::mutex> lock(trackingMutex);
        if (liveBlocks == nullptr) liveBlocks = new std::unordered_set<void*>;
        record = AllocationRecord{};
        // Blocks kept from an earlier install stay in the set, so counting starts at its size;
        // from 0, releasing one would give -1.
        record.liveBlocks = static_cast<int>(liveBlocks->size());
        failingAllocation = failAt;
    }
    SetTableAllocator(TableAllocator{TrackedAllocate, TrackedRelease});
}

void FailAllocationNumber(int failAt) {
    std::lock_guard<std::mutex> lock(trackingMutex);
    // Numbers still count from the last install: after 5 attempts, 6 fails the next one and 5
    // fails none.
    failingAllocation = failAt;
}

AllocationRecord TrackedAllocations() {
    std::lock_guard<std::mutex> lock(trackingMutex);
    return record;
}

void RemoveTrackingAllocator() { ResetTableAllocator(); }
