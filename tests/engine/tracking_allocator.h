// A table allocator for tests: counts the allocations of a build, can fail
// the N-th one, and keeps the blocks that are live so a test can show that a
// release frees exactly those, each once.
#pragma once

#include <cstddef>

struct AllocationRecord {
    int allocations;     // attempted, failed ones included
    int releases;
    int liveBlocks;
    int foreignReleases; // blocks released that were not live: freed twice or never ours
    int nullReleases;
};

// Installs the tracking allocator with fresh counts. `failAt` is the 1-based
// number of the allocation that returns null; 0 fails none.
void InstallTrackingAllocator(int failAt = 0);

// Changes which allocation fails from now on, keeping counts and live blocks.
void FailAllocationNumber(int failAt);

AllocationRecord TrackedAllocations();

// Back to the process heap. The tracked blocks are malloc blocks, so blocks
// a failed test leaves behind are still freed correctly.
void RemoveTrackingAllocator();
