// Running out of memory at any point of building the shared tables.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/work_tables.h"
#include "tests/engine/filter/table_fingerprint.h"
#include "tests/engine/tracking_allocator.h"

namespace {

// Each test starts with no shared tables and a count of its own. The null check comes before the
// allocator is swapped, since tables built earlier would consist of blocks this count never saw.
class TableAllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SharedWorkTables(), nullptr) << "another test still holds the tables";
        InstallTrackingAllocator();
    }
    void TearDown() override { RemoveTrackingAllocator(); }

    // Builds a complete set, notes what it took and releases it again.
    void BuildOnce(int& allocations, std::uint64_t& fingerprint) {
        // Installing again starts the counts over, so the number noted belongs to this build
        // alone. The results leave by reference because the ASSERT macros need a function
        // returning void; a failed one ends only this helper, and after a failed build the caller
        // finds its count still at 0.
        InstallTrackingAllocator();
        ASSERT_EQ(BuildWorkTables(), 0);
        ASSERT_NE(SharedWorkTables(), nullptr);
        allocations = TrackedAllocations().allocations;
        fingerprint = TableFingerprint(*SharedWorkTables());
        EXPECT_TRUE(HoldsTheWorkedEntries(*SharedWorkTables()));
        ReleaseWorkTables();
        ASSERT_EQ(TrackedAllocations().liveBlocks, 0);
    }
};

// The blend table's row array and 256 rows, the plane array, and per plane
// its row array and 256 rows.
constexpr int kFullBuildAllocations = 1 + 256 + 1 + 30 * (1 + 256);

TEST_F(TableAllocationFailure, FullBuildAllocatesEveryRowAndReleaseFreesThemAll) {
    ASSERT_EQ(BuildWorkTables(), 0);
    AllocationRecord built = TrackedAllocations();
    EXPECT_EQ(built.allocations, kFullBuildAllocations);
    EXPECT_EQ(built.liveBlocks, kFullBuildAllocations);
    EXPECT_EQ(ReleaseWorkTables(), 0);
    const AllocationRecord released = TrackedAllocations();
    EXPECT_EQ(released.liveBlocks, 0);
    // Releases of null are taken out, so what remains must match the blocks handed out, one for
    // one.
    EXPECT_EQ(released.releases - released.nullReleases, kFullBuildAllocations);
    EXPECT_EQ(released.foreignReleases, 0);
    EXPECT_EQ(SharedWorkTables(), nullptr);
}

// The first and last allocation, the edges of every group of rows, and a
// spread between them.
std::vector<int> FailurePoints(int total) {
    std::set<int> points{1, 2, total - 1, total};
    // Allocation 1 is the blend row array, 2 to 257 its rows, 258 the plane array, 259 the first
    // plane's row array and 260 that plane's first row. Start 1 with offset -1 gives 0, which the
    // range check below drops.
    const int groupStarts[] = {1, 2, 258, 259, 260};
    for (const int start : groupStarts) {
        for (int offset = -1; offset <= 1; ++offset) points.insert(start + offset);
    }
    for (int plane = 0; plane < 30; ++plane) {
        // Each plane takes 257 allocations: plane 1 starts at 516 and plane 29 at 7712, whose last
        // row is number 7968, the total.
        const int rowArray = 259 + 257 * plane;
        for (const int point : {rowArray - 1, rowArray, rowArray + 1}) points.insert(point);
    }
    for (int point = 1; point <= total; point += 97) points.insert(point);
    std::vector<int> inRange;
    for (const int point : points) {
        if (point >= 1 && point <= total) inRange.push_back(point);
    }
    return inRange;
}

TEST_F(TableAllocationFailure, FailingAnyAllocationReportsOneAndReleaseFreesWhatExists) {
    int total = 0;
    std::uint64_t fingerprint = 0;
    BuildOnce(total, fingerprint);
    ASSERT_EQ(total, kFullBuildAllocations);

    for (const int failAt : FailurePoints(total)) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " of " << total << " fails");
        InstallTrackingAllocator(failAt);
        EXPECT_EQ(BuildWorkTables(), 1);
        EXPECT_EQ(SharedWorkTables(), nullptr);
        const AllocationRecord failed = TrackedAllocations();
        EXPECT_EQ(failed.allocations, failAt) << "allocated on after the failure";
        // A failed build keeps the blocks it already got: with failAt 300, 299 stay live until the
        // release below, which has to be called even though the build reported 1.
        EXPECT_EQ(failed.liveBlocks, failAt - 1);

        EXPECT_EQ(ReleaseWorkTables(), 0);
        const AllocationRecord released = TrackedAllocations();
        EXPECT_EQ(released.liveBlocks, 0) << "blocks lost";
        EXPECT_EQ(released.foreignReleases, 0) << "blocks freed twice or not ours";
        EXPECT_EQ(released.releases - released.nullReleases, failAt - 1);
        EXPECT_EQ(SharedWorkTables(), nullptr);
        if (HasFailure()) break;  // one trace is enough
    }

    // No failure may leave a trace, so a fresh build must take as many allocations and give the
    // same contents as the first.
    int allocationsAfter = 0;
    std::uint64_t fingerprintAfter = 0;
    BuildOnce(allocationsAfter, fingerprintAfter);
    EXPECT_EQ(allocationsAfter, total);
    EXPECT_EQ(fingerprintAfter, fingerprint) << "tables built after the failures differ";
}

}  // namespace
