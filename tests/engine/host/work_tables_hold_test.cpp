// The work tables held by a record: built while it lives, released when it
// ends, however it ends.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/filter/work_tables.h"
#include "engine/host/work_tables_hold.h"
#include "tests/engine/tracking_allocator.h"

namespace {

// The tables are shared by the whole process, so each test insists on starting with none;
// otherwise a hold left elsewhere would keep them alive and hide a missing release.
class WorkTablesHoldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SharedWorkTables(), nullptr) << "another test still holds the tables"; }
    // Runs after a failed assertion as well, so the tracking allocator does not stay in place for
    // the next test.
    void TearDown() override { RemoveTrackingAllocator(); }
};

TEST_F(WorkTablesHoldTest, TheTablesLiveAsLongAsTheLastHold) {
    InstallTrackingAllocator();
    {
        WorkTablesHold first;
        ASSERT_TRUE(first.Ready());
        const WorkTables* tables = SharedWorkTables();
        ASSERT_NE(tables, nullptr);
        // Kept on the heap so that it can end while the first hold goes on.
        auto second = std::make_unique<WorkTablesHold>();
        EXPECT_TRUE(second->Ready());
        EXPECT_EQ(SharedWorkTables(), tables);
        second.reset();
        EXPECT_EQ(SharedWorkTables(), tables);
    }
    EXPECT_EQ(SharedWorkTables(), nullptr);
    EXPECT_EQ(TrackedAllocations().liveBlocks, 0);
}

TEST_F(WorkTablesHoldTest, AHoldWhoseBuildRanOutOfMemoryStillReleasesWhatItBuilt) {
    // From the very first allocation to ones deep in the build. Each must make the build fail, so
    // the build has to need at least 1000 allocations.
    for (const int failAt : {1, 2, 300, 1000}) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        InstallTrackingAllocator(failAt);
        {
            WorkTablesHold hold;
            EXPECT_FALSE(hold.Ready());
            EXPECT_EQ(SharedWorkTables(), nullptr);
        }
        const AllocationRecord record = TrackedAllocations();
        EXPECT_EQ(record.liveBlocks, 0);
        EXPECT_EQ(record.foreignReleases, 0);
        // The next hold builds the tables afresh.
        FailAllocationNumber(0);
        // Ends with each pass of the loop, so the next pass starts without tables again.
        WorkTablesHold next;
        EXPECT_TRUE(next.Ready());
    }
}

} // namespace
