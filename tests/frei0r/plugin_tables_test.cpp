// The plugin's instances and the shared work tables, with the plugin's code
// linked in so that a test allocator can watch and fail the table blocks.
extern "C" {
#include <frei0r.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/threads/shared_pool.h"
#include "engine/filter/work_tables.h"
#include "tests/engine/process_threads.h"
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

// Stands in for a system that refuses threads after the first `startsAllowed`.
int startsAllowed = 0;
std::thread StartSomeThreads(std::function<void()> body) {
    if (startsAllowed-- <= 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
}

std::vector<std::uint32_t> FilteredByPlugin(const std::vector<std::uint32_t>& input, int width,
                                            int height) {
    f0r_instance_t instance = f0r_construct(width, height);
    EXPECT_NE(instance, nullptr);
    std::vector<std::uint32_t> output(input.size(), 0xdeadbeefu);
    f0r_update(instance, 0.0, input.data(), output.data());
    f0r_destruct(instance);
    return output;
}

// Refused workers mean fewer threads, down to the host's alone: never a
// missing frame or a different one.
TEST_F(PluginTables, RefusedWorkersGiveTheSameFrames) {
    constexpr int kWidth = 50;
    constexpr int kHeight = 37;
    std::vector<std::uint32_t> input(kWidth * kHeight);
    std::uint32_t state = 12345;
    for (std::uint32_t& pixel : input) pixel = state = state * 1103515245u + 12345u;
    std::vector<std::uint32_t> alone;
    {
        ThreadSetting setting("1");
        alone = FilteredByPlugin(input, kWidth, kHeight);
    }
    ThreadSetting setting("6");
    SetSharedPoolThreadStarter(StartSomeThreads);
    for (int allowed : {0, 2}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        startsAllowed = allowed;
        EXPECT_EQ(FilteredByPlugin(input, kWidth, kHeight), alone);
    }
    SetSharedPoolThreadStarter(StartThread);
}

}  // namespace
