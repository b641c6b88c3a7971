// ParallelFilter against FilterFrame on one thread: the same frame for
// every number of threads, bands and frame shapes.
#include "tools/pelk/parallel_filter.h"

#include <system_error>

#include <gtest/gtest.h>

#include "tests/tools/png_fixture.h"
#include "tools/pelk/filtering.h"

namespace {

// One case: a configuration and the frame size it runs on. The name appears only in failure
// traces.
struct SettingsRow {
    const char* name;
    FilterConfig config;
    int width;
    int height;
};

const SettingsRow kSettings[] = {
    {"defaults", MakeConfig(7, 4, 255, 20, 127, 0, 0, 0), 61, 47},
    {"diameters 32/32 on a small frame", MakeConfig(32, 32, 255, 0, 127, 0, 0, 0), 23, 17},
    {"diameters 16/9, medians only", MakeConfig(16, 9, 200, -1, 255, 0, 0, 0), 40, 29},
    {"debug", MakeConfig(7, 4, 255, 20, 127, 1, 0, 0), 61, 47},
    {"bypass", MakeConfig(7, 4, 255, 20, 127, 0, 1, 0), 13, 5},
    {"one row", MakeConfig(5, 5, 255, 20, 127, 0, 0, 0), 50, 1},
    {"one column", MakeConfig(5, 5, 255, 20, 127, 0, 0, 0), 1, 50},
};

// 64 is more than the 50 rows of the tallest frame above, so the list includes pools with more
// threads than there are rows to share out.
const int kThreadCounts[] = {1, 2, 3, 7, 64, kMaxThreads};

// Filters a private copy, so the caller's frame stays as it was for the reference result. The
// output starts as a fixed pattern, so that pixels no band has written show up as a mismatch. Both
// vectors must outlive the call, as the views are built on their data.
std::vector<std::uint32_t> FilterInParallel(ParallelFilter& filter,
                                            const std::vector<std::uint32_t>& frame, int width,
                                            int height, const FilterConfig& config) {
    std::vector<std::uint32_t> source = frame;
    std::vector<std::uint32_t> output(frame.size(), 0xDEADBEEF);
    filter.Filter(MakeFrameView(source.data(), width, height),
                  MakeFrameView(output.data(), width, height), config);
    return output;
}

// The reference is made once per row, and each thread count then gets a fresh pool that must match
// it bit for bit.
TEST(ParallelFilter, MakesFilterFramesResultForEveryThreadCount) {
    for (const SettingsRow& row : kSettings) {
        const std::vector<std::uint32_t> frame =
            ToEngineFrame(NoisyPicture(row.width, row.height, 3, 5));
        const std::vector<std::uint32_t> expected =
            FilterWords(frame, row.width, row.height, row.config);
        WorkTablesHold tables;
        // Without the tables there is nothing sensible to compare, so the test stops here instead
        // of going on to the filter.
        ASSERT_TRUE(tables.Ready());
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.width) + "x" +
                         std::to_string(row.height) + ", " + std::to_string(threads) +
                         " threads");
            ParallelFilter filter(threads);
            EXPECT_EQ(filter.ThreadCount(), threads);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both
            // frames.
            EXPECT_TRUE(FilterInParallel(filter, frame, row.width, row.height, row.config) ==
                        expected);
        }
    }
}

// One pool serves a whole stream: frames of changing content, settings and size.
TEST(ParallelFilter, OnePoolFiltersFrameAfterFrame) {
    WorkTablesHold tables;
    ASSERT_TRUE(tables.Ready());
    // Built outside the loops on purpose: the frame size shrinks and grows from row to row, so
    // anything the pool wrongly kept from an earlier frame would spoil a later one.
    ParallelFilter filter(7);
    for (int round = 0; round < 3; ++round) {
        for (const SettingsRow& row : kSettings) {
            SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
            // The last argument goes from 10 to 12 with the round, so a row's frame is not simply
            // repeated.
            const std::vector<std::uint32_t> frame =
                ToEngineFrame(NoisyPicture(row.width, row.height, 3, 10u + round));
            EXPECT_TRUE(FilterInParallel(filter, frame, row.width, row.height, row.config) ==
                        FilterWords(frame, row.width, row.height, row.config));
        }
    }
}

// Stands in for a system that runs out of threads after a few.
int startsAllowed = 0;
// Throws the error that std::thread itself reports when no thread can be started. Each success
// uses up one of `startsAllowed`, so a test must set the counter again before it builds another
// pool.
std::thread StartSomeThreads(std::function<void()> body) {
    if (startsAllowed == 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    --startsAllowed;
    return std::thread(std::move(body));
}

// Asks for 8 threads while at most 3 may start, so every pass of the loop runs into the refusal.
TEST(ParallelFilter, WorksOnWithTheThreadsItGotWhenTheSystemRefusesMore) {
    const SettingsRow& row = kSettings[0];
    const std::vector<std::uint32_t> frame =
        ToEngineFrame(NoisyPicture(row.width, row.height, 3, 8));
    const std::vector<std::uint32_t> expected =
        FilterWords(frame, row.width, row.height, row.config);
    WorkTablesHold tables;
    ASSERT_TRUE(tables.Ready());
    for (int allowed : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        startsAllowed = allowed;
        ParallelFilter filter(8, StartSomeThreads);
        // The count is one more than the threads started: with 0 allowed the filter must report 1
        // and still make the whole frame.
        EXPECT_EQ(filter.ThreadCount(), allowed + 1);
        EXPECT_TRUE(FilterInParallel(filter, frame, row.width, row.height, row.config) ==
                    expected);
    }
}

// 0 and negative counts become 1, not a default chosen for the machine. DefaultThreadCount may
// differ between machines, so only its range is checked.
TEST(ParallelFilter, ThreadCountsAreClampedToTheAcceptedRange) {
    EXPECT_EQ(ParallelFilter(0).ThreadCount(), 1);
    EXPECT_EQ(ParallelFilter(-5).ThreadCount(), 1);
    EXPECT_EQ(ParallelFilter(kMaxThreads + 1).ThreadCount(), kMaxThreads);
    EXPECT_GE(DefaultThreadCount(), 1);
    EXPECT_LE(DefaultThreadCount(), kMaxThreads);
}

} // namespace
