// One shared set of tables for every filter instance: built by the first
// start, kept while any instance holds it, released by the last end, and
// safe to start and end from several threads while others filter.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/work_tables.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/filter/filter_variants.h"
#include "tests/engine/filter/table_fingerprint.h"
#include "tests/engine/test_frames.h"
#include "tests/engine/tracking_allocator.h"

namespace {

constexpr int kFullBuildAllocations = 1 + 256 + 1 + 30 * (1 + 256);

// Counts are taken from a state without tables, so every block seen by a test belongs to a set
// that the test itself caused to be built.
class SharedTableLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SharedWorkTables(), nullptr) << "another test still holds the tables";
        InstallTrackingAllocator();
    }
    void TearDown() override { RemoveTrackingAllocator(); }

    // Holds only once every start, failed ones included, has had its end. It may be called several
    // times in one test, as it changes nothing.
    static void ExpectAllReleased() {
        const AllocationRecord record = TrackedAllocations();
        EXPECT_EQ(SharedWorkTables(), nullptr);
        EXPECT_EQ(record.liveBlocks, 0) << "blocks lost";
        EXPECT_EQ(record.foreignReleases, 0) << "blocks freed twice or not ours";
    }
};

Image Filtered(const FilterVariant& variant, const Image& image, const FilterConfig& config) {
    // The output is filled with a fixed pattern first, so a pixel the filter never writes differs
    // from the expected frame instead of passing by chance.
    Image output = MakeImage(image.width, image.height, 0xEEEEEEEE);
    // FrameView takes a pointer to mutable pixels, hence the cast on the const image. Its last
    // field is the stride in bytes, four for each pixel.
    const FrameView source{const_cast<std::uint32_t*>(image.pixels.data()), image.width,
                           image.height, static_cast<std::ptrdiff_t>(image.width) * 4};
    variant.filter(source, MakeFrameView(output.pixels.data(), image.width, image.height), config);
    return output;
}

Image PassedThrough(const Image& image) {
    Image output = image;
    // A frame passed through loses its top byte: 0xFF123456 comes out as 0x00123456.
    for (std::uint32_t& pixel : output.pixels) pixel &= 0xFFFFFF;
    return output;
}

TEST_F(SharedTableLifecycle, InterleavedInstancesShareOneSetUntilTheLastEnd) {
    ASSERT_EQ(BuildWorkTables(), 0);  // instance A starts
    const WorkTables* tables = SharedWorkTables();
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(BuildWorkTables(), 0);  // instance B starts
    EXPECT_EQ(SharedWorkTables(), tables);
    EXPECT_EQ(TrackedAllocations().allocations, kFullBuildAllocations) << "built twice";

    const Image image = NoisyImage(12, 9, 129);
    const FilterConfig config{7, 4, 255, 20, 127, 0, 0, 0};
    const Image expected = Filtered(kFilterVariants[0], image, config);
    // Without this check the comparisons below would prove nothing, as a filter that had lost its
    // tables would also give the passed-through frame.
    ASSERT_NE(expected.pixels, PassedThrough(image).pixels);

    EXPECT_EQ(ReleaseWorkTables(), 0);  // A ends first
    EXPECT_EQ(SharedWorkTables(), tables);
    // The first of two ends must free nothing: all 7968 blocks stay live for instance B.
    EXPECT_EQ(TrackedAllocations().liveBlocks, kFullBuildAllocations);
    for (const FilterVariant& variant : kFilterVariants) {
        EXPECT_EQ(Filtered(variant, image, config).pixels, expected.pixels) << variant.name;
    }
    EXPECT_EQ(ReleaseWorkTables(), 0);  // B ends
    ExpectAllReleased();

    // A new run builds a new set.
    ASSERT_EQ(BuildWorkTables(), 0);
    // The allocator was not installed again, so the count runs on over both builds: 2 * 7968 =
    // 15936.
    EXPECT_EQ(TrackedAllocations().allocations, 2 * kFullBuildAllocations);
    EXPECT_EQ(Filtered(kFilterVariants[1], image, config).pixels, expected.pixels);
    ReleaseWorkTables();
    ExpectAllReleased();
}

TEST_F(SharedTableLifecycle, FailedStartStillGetsItsEnd) {
    ASSERT_EQ(BuildWorkTables(), 0);
    // The contents of an undisturbed build, against which each set completed after a failed start
    // is compared.
    const std::uint64_t fingerprint = TableFingerprint(*SharedWorkTables());
    ReleaseWorkTables();
    ExpectAllReleased();

    struct Case {
        const char* name;
        int firstFailsAt;   // allocation number counted from the first start; 0 none
        int secondFailsAt;  // counted from the second start
        int firstResult;
        int secondResult;
    };
    // Allocation 300 falls among the rows of the first plane and 4000 among those of a later one,
    // so the first start breaks off at different depths. In the last row the second start would
    // fail at its very first allocation, and succeeds only because it makes none.
    const Case cases[] = {
        {"first fails, second builds", 300, 0, 1, 0},
        {"first fails at its first allocation, second builds", 1, 0, 1, 0},
        {"first fails at its last allocation, second builds", kFullBuildAllocations, 0, 1, 0},
        {"both fail", 4000, 17, 1, 1},
        {"first builds, second needs no memory", 0, 1, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        InstallTrackingAllocator(row.firstFailsAt);
        EXPECT_EQ(BuildWorkTables(), row.firstResult);
        const int firstAllocations = TrackedAllocations().allocations;
        // The allocator counts from its installation, so the second start's number is added to
        // what the first one used: 4000 + 17 = 4017 when both fail. A 0 has to stay 0, which means
        // no failure.
        FailAllocationNumber(row.secondFailsAt == 0 ? 0 : firstAllocations + row.secondFailsAt);
        EXPECT_EQ(BuildWorkTables(), row.secondResult);
        const bool built = row.firstResult == 0 || row.secondResult == 0;
        if (built) {
            ASSERT_NE(SharedWorkTables(), nullptr);
            EXPECT_EQ(TableFingerprint(*SharedWorkTables()), fingerprint);
            EXPECT_EQ(TrackedAllocations().liveBlocks, kFullBuildAllocations)
                << "what the failed start left is part of the set or gone";
        } else {
            EXPECT_EQ(SharedWorkTables(), nullptr);
        }
        // A failed start counts as a holder too. When the first failed and the second built, this
        // end must leave the set in place for the second instance.
        EXPECT_EQ(ReleaseWorkTables(), 0);  // the first instance ends
        EXPECT_EQ(SharedWorkTables() != nullptr, built) << "the second instance still runs";
        EXPECT_EQ(ReleaseWorkTables(), 0);
        ExpectAllReleased();
    }
}

TEST_F(SharedTableLifecycle, EndWithoutStartChangesNothing) {
    EXPECT_EQ(ReleaseWorkTables(), 0);
    EXPECT_EQ(TrackedAllocations().releases, 0);
    // The stray end does not count against the next instances.
    ASSERT_EQ(BuildWorkTables(), 0);
    // Two starts show whether the stray end was counted: had it taken the count to -1, these would
    // bring it only to 1, and the first release would already free the set.
    ASSERT_EQ(BuildWorkTables(), 0);
    ReleaseWorkTables();
    EXPECT_NE(SharedWorkTables(), nullptr);
    ReleaseWorkTables();
    ExpectAllReleased();
}

TEST_F(SharedTableLifecycle, FilterWithoutTablesPassesTheFrameThrough) {
    const Image image = NoisyImage(9, 7, 97);
    const FilterConfig configs[] = {{7, 4, 255, 20, 127, 0, 0, 0}, {7, 4, 255, 20, 127, 1, 0, 0}};
    for (const FilterConfig& config : configs) {
        for (const FilterVariant& variant : kFilterVariants) {
            SCOPED_TRACE(std::string(variant.name) + " " + DescribeConfig(config));
            EXPECT_EQ(Filtered(variant, image, config).pixels, PassedThrough(image).pixels);
        }
    }
    // The filter must not build the tables on its own when they are absent.
    EXPECT_EQ(TrackedAllocations().allocations, 0);
}

// What each frame must come out as, worked out before the threads start.
struct ThreadJob {
    FilterConfig config;
    Image source;
    Image expected;
};

std::vector<ThreadJob> MakeJobs() {
    const FilterConfig configs[] = {{7, 4, 255, 20, 127, 0, 0, 0},
                                    {9, 8, 255, 12, 200, 0, 0, 0},
                                    {5, 6, 60, 8, 127, 1, 0, 0},
                                    {7, 5, 255, 0, 255, 0, 0, 0}};
    std::vector<ThreadJob> jobs;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The set built
    // here is released before returning, so callers begin without tables but with one full build
    // already in the count.
    EXPECT_EQ(BuildWorkTables(), 0);
    int seed = 1;
    for (const FilterConfig& config : configs) {
        ThreadJob job{config, NoisyImage(21, 16, static_cast<std::uint32_t>(seed++)), {}};
        // The expected frames come from the first variant on a single thread; the tests below hold
        // the other variant to the same pixels.
        job.expected = Filtered(kFilterVariants[0], job.source, config);
        jobs.push_back(job);
    }
    ReleaseWorkTables();
    return jobs;
}

// Each thread starts, filters and ends again and again, so the set is built
// and released many times while other threads filter with it.
TEST_F(SharedTableLifecycle, ThreadsStartFilterAndEndConcurrently) {
    const std::vector<ThreadJob> jobs = MakeJobs();
    ExpectAllReleased();
    constexpr int kThreads = 6;
    constexpr int kRounds = 5;
    std::atomic<int> failedStarts{0};
    std::atomic<int> wrongFrames{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Results are gathered in atomics and checked after the join. The release below
                // runs even after a failed start, since that start needs its end as well.
                if (BuildWorkTables() != 0) ++failedStarts;
                // With four jobs and two variants, an even t + round picks job 0 or 2 with variant
                // 0, an odd one job 1 or 3 with variant 1.
                const ThreadJob& job = jobs[(t + round) % jobs.size()];
                const FilterVariant& variant = kFilterVariants[(t + round) % 2];
                if (Filtered(variant, job.source, job.config).pixels != job.expected.pixels) {
                    ++wrongFrames;
                }
                ReleaseWorkTables();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failedStarts.load(), 0);
    EXPECT_EQ(wrongFrames.load(), 0);
    // However the threads interleave, the count must be a multiple of 7968. The build in MakeJobs
    // adds exactly one such set and does not disturb the remainder.
    EXPECT_EQ(TrackedAllocations().allocations % kFullBuildAllocations, 0) << "a partial build";
    ExpectAllReleased();
}

// Instances that keep the set for a whole run never see it rebuilt or
// released while others start and end around them.
TEST_F(SharedTableLifecycle, LongRunningInstancesKeepTheSetWhileOthersComeAndGo) {
    const std::vector<ThreadJob> jobs = MakeJobs();
    ASSERT_EQ(BuildWorkTables(), 0);  // held by this thread until the others are done
    const WorkTables* tables = SharedWorkTables();
    // Taken after this thread's own build, so any later allocation means the set was built again
    // while held.
    const int allocationsBefore = TrackedAllocations().allocations;

    std::atomic<bool> churning{true};
    std::atomic<int> wrongFrames{0};
    std::atomic<int> tablesChanged{0};
    std::vector<std::thread> filterers;
    for (int t = 0; t < 2; ++t) {
        filterers.emplace_back([&, t] {
            if (BuildWorkTables() != 0) ++wrongFrames;
            int round = 0;
            // The loop runs at least four rounds, one for each job, even if the other threads
            // finish before this one gets going.
            do {
                const ThreadJob& job = jobs[(t + round) % jobs.size()];
                if (Filtered(kFilterVariants[(t + round) % 2], job.source, job.config).pixels !=
                    job.expected.pixels) {
                    ++wrongFrames;
                }
                if (SharedWorkTables() != tables) ++tablesChanged;
                ++round;
            } while (churning.load() || round < 4);
            ReleaseWorkTables();
        });
    }
    std::vector<std::thread> churners;
    for (int t = 0; t < 4; ++t) {
        churners.emplace_back([&] {
            // Four threads make 800 pairs of start and end in all, and none of them may bring the
            // holders down to zero.
            for (int round = 0; round < 200; ++round) {
                if (BuildWorkTables() != 0) ++wrongFrames;
                if (SharedWorkTables() != tables) ++tablesChanged;
                ReleaseWorkTables();
            }
        });
    }
    // The order matters: the flag is cleared only once the churning threads are done, so filtering
    // overlaps all their work, and it must be cleared before joining the filtering threads, which
    // otherwise would not stop.
    for (std::thread& thread : churners) thread.join();
    churning = false;
    for (std::thread& thread : filterers) thread.join();

    EXPECT_EQ(wrongFrames.load(), 0);
    EXPECT_EQ(tablesChanged.load(), 0);
    EXPECT_EQ(TrackedAllocations().allocations, allocationsBefore) << "rebuilt while held";
    // This thread's hold is now the last one, so the set is still the same here and goes with the
    // release that follows.
    EXPECT_EQ(SharedWorkTables(), tables);
    ReleaseWorkTables();
    ExpectAllReleased();
}

}  // namespace
