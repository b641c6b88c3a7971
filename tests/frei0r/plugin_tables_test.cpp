// The plugin's instances and the shared work tables, with the plugin's code
// linked in so that a test allocator can watch and fail the table blocks.
extern "C" {
#include <frei0r.h>
}

#include <gtest/gtest.h>

#include "engine/work_tables.h"
#include "tests/engine/tracking_allocator.h"

namespace {

class PluginTables : public ::testing::Test {
protected:
    void TearDown() override { RemoveTrackingAllocator(); }
};

TEST_F(PluginTables, InstancesShareOneSetOfTablesReleasedWithTheLast) {
    InstallTrackingAllocator();
    f0r_instance_t first = f0r_construct(16, 9);
    ASSERT_NE(first, nullptr);
    const int blocks = TrackedAllocations().liveBlocks;
    EXPECT_GT(blocks, 0);
    f0r_instance_t second = f0r_construct(3, 5);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TrackedAllocations().liveBlocks, blocks);
    f0r_destruct(first);
    EXPECT_NE(SharedWorkTables(), nullptr);
    f0r_destruct(second);
    EXPECT_EQ(SharedWorkTables(), nullptr);
    const AllocationRecord record = TrackedAllocations();
    EXPECT_EQ(record.liveBlocks, 0);
    EXPECT_EQ(record.foreignReleases, 0);
}

// Out of memory at the first, a middle and the last table block: no
// instance, nothing left allocated, and the next construct starts afresh.
TEST_F(PluginTables, AnInstanceWhoseTablesCannotBeBuiltIsRefused) {
    InstallTrackingAllocator();
    f0r_destruct(f0r_construct(8, 8));
    const int blocks = TrackedAllocations().allocations;
    for (int failAt : {1, blocks / 2, blocks}) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " of " + std::to_string(blocks));
        InstallTrackingAllocator(failAt);
        EXPECT_EQ(f0r_construct(8, 8), nullptr);
        const AllocationRecord record = TrackedAllocations();
        EXPECT_EQ(record.liveBlocks, 0);
        EXPECT_EQ(record.foreignReleases, 0);
        EXPECT_EQ(SharedWorkTables(), nullptr);
        FailAllocationNumber(0);
        f0r_instance_t instance = f0r_construct(8, 8);
        EXPECT_NE(instance, nullptr);
        f0r_destruct(instance);
        EXPECT_EQ(TrackedAllocations().liveBlocks, 0);
    }
}

}  // namespace
