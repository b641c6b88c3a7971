// The worker pool against FilterFrame on one thread: the same frame for every
// number of threads, caller and layout; the PELK_THREADS values; and the
// shared pool's threads, started only when asked for and gone after the
// last release.
#include "engine/threads/worker_pool.h"

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter/deep_frame.h"
#include "engine/filter/frame_filter.h"
#include "engine/threads/shared_pool.h"
#include "tests/engine/deep_test_frames.h"
#include "tests/engine/describe_config.h"
#include "tests/engine/process_threads.h"
#include "tests/engine/test_frames.h"
#include "tests/engine/work_tables_fixture.h"

namespace {

// Fills the output before filtering, so that a write to the padding between rows can be counted
// afterwards.
constexpr std::uint32_t kOutputFill = 0xDEADBEEF;

// Settings and layout of one frame, used for 8-bit and deep frames alike.
struct FrameCase {
    FilterConfig config;
    int width;
    int height;
    int padPixels;
    bool bottomUp;
};

// Besides ordinary frames there are a single row, a single column, no width at all, debug mode and
// bypass. Tests pick rows by position, and the tests with several callers use the first four, so
// the order matters and new rows belong at the end.
const FrameCase kFrameCases[] = {
    {{7, 4, 255, 20, 127, 0, 0, 0}, 61, 47, 0, false},
    {{32, 32, 255, 0, 127, 0, 0, 0}, 23, 17, 3, false},
    {{16, 9, 200, -1, 255, 0, 0, 0}, 40, 29, 0, true},
    {{7, 4, 255, 20, 127, 1, 0, 0}, 61, 47, 5, true},
    {{7, 4, 255, 20, 127, 0, 1, 0}, 13, 5, 0, false},
    {{5, 5, 255, 20, 127, 0, 0, 0}, 50, 1, 0, false},
    {{5, 5, 255, 20, 127, 0, 0, 0}, 1, 50, 2, false},
    {{7, 4, 255, 20, 127, 0, 0, 0}, 0, 9, 0, false},
};

// One thread means no workers; 64 is more threads than any of the frames has rows, so some may
// find nothing to do.
const int kThreadCounts[] = {1, 2, 3, 7, 64, kMaxThreads};

std::string Describe(const FrameCase& frame) {
    return DescribeConfig(frame.config) + " on " + std::to_string(frame.width) + "x" +
           std::to_string(frame.height) + ", " + std::to_string(frame.padPixels) +
           " pixels of padding" + (frame.bottomUp ? ", bottom up" : "");
}

// The frame `filter` makes of the case's noisy picture, read back without its layout.
template <typename Filter>
Image Filtered(const FrameCase& frame, std::uint32_t seed, Filter filter) {
    // The same seed gives the same picture, so two filters called with equal arguments can be
    // compared by their results.
    FrameBuffer source = MakeFrameBuffer(frame.width, frame.height, frame.padPixels,
                                         frame.bottomUp, 0);
    WriteImage(source, NoisyImage(frame.width, frame.height, seed));
    FrameBuffer output = MakeFrameBuffer(frame.width, frame.height, frame.padPixels,
                                         frame.bottomUp, kOutputFill);
    // The views point into the two buffers above, so the filter has to be finished with them when
    // it returns.
    filter(ViewOf(source), ViewOf(output), frame.config);
    EXPECT_EQ(ChangedGapWords(output, kOutputFill), 0) << "written outside the frame";
    return ReadImage(output);
}

// The reference result, made on the calling thread without a pool.
Image FilteredByFilterFrame(const FrameCase& frame, std::uint32_t seed) {
    return Filtered(frame, seed, FilterFrame);
}

Image FilteredByPool(WorkerPool& pool, const FrameCase& frame, std::uint32_t seed) {
    return Filtered(frame, seed, [&pool](const FrameView& source, const FrameView& output,
                                         const FilterConfig& config) {
        pool.Filter(source, output, config);
    });
}

// The sizes are compared too, because a frame without width has no pixels that could differ.
bool operator==(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

using WorkerPoolTest = WithWorkTables;

TEST_F(WorkerPoolTest, MakesFilterFramesResultForEveryThreadCountAndLayout) {
    for (const FrameCase& frame : kFrameCases) {
        const Image expected = FilteredByFilterFrame(frame, 3);
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(Describe(frame) + ", " + std::to_string(threads) + " threads");
            // A new pool for every frame and count, so starting and ending the workers is
            // exercised each time as well.
            WorkerPool pool(threads);
            EXPECT_EQ(pool.ThreadCount(), threads);
            EXPECT_TRUE(FilteredByPool(pool, frame, 3) == expected);
        }
    }
}

// One pool serves a whole stream: frames of changing content, settings and size.
TEST_F(WorkerPoolTest, OnePoolFiltersFrameAfterFrame) {
    // Outlives all the frames, so anything a pool carries over from one frame to the next, of
    // another size or with other settings, would spoil a later result.
    WorkerPool pool(7);
    for (std::uint32_t round = 0; round < 3; ++round) {
        for (const FrameCase& frame : kFrameCases) {
            SCOPED_TRACE(Describe(frame) + ", round " + std::to_string(round));
            EXPECT_TRUE(FilteredByPool(pool, frame, 10 + round) ==
                        FilteredByFilterFrame(frame, 10 + round));
        }
    }
}

// Two filter instances in one host, or two hosts' threads: several callers
// hand the pool frames at once, and each gets its own frame right.
TEST_F(WorkerPoolTest, SeveralCallersAtOnceEachGetTheirOwnFrame) {
    constexpr int kCallers = 4;
    constexpr int kRounds = 6;
    std::vector<Image> expected;
    for (int caller = 0; caller < kCallers; ++caller) {
        expected.push_back(FilteredByFilterFrame(kFrameCases[caller], 20 + caller));
    }
    for (int threads : {2, 5}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerPool pool(threads);
        // Each caller writes only its own element and the counts are read after the joins, so no
        // lock is needed.
        std::vector<int> wrongFrames(kCallers, 0);
        std::vector<std::thread> callers;
        for (int caller = 0; caller < kCallers; ++caller) {
            // The caller's number is captured by value because the loop changes it while the
            // thread runs. The rest is captured by reference and outlives the threads, which are
            // joined below.
            callers.emplace_back([&, caller] {
                for (int round = 0; round < kRounds; ++round) {
                    if (!(FilteredByPool(pool, kFrameCases[caller], 20 + caller) ==
                          expected[caller])) {
                        ++wrongFrames[caller];
                    }
                }
            });
        }
        // The joins must come before the counts are read and before the pool goes out of scope.
        for (std::thread& caller : callers) caller.join();
        for (int caller = 0; caller < kCallers; ++caller) {
            EXPECT_EQ(wrongFrames[caller], 0) << "caller " << caller;
        }
    }
}

// Stands in for a system that runs out of threads after a few.
int startsAllowed = 0;
// Starts real threads until the allowance is used up, then throws the error std::thread itself
// throws when the system has no more. The allowance is a plain int, so starts must not overlap,
// and each test sets it before its pool can start workers.
std::thread StartSomeThreads(std::function<void()> body) {
    if (startsAllowed == 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    --startsAllowed;
    return std::thread(std::move(body));
}

// A refused thread is not an error for the caller: the pool keeps the workers it has, and the
// frame must come out the same.
TEST_F(WorkerPoolTest, WorksOnWithTheThreadsItGotWhenTheSystemRefusesMore) {
    const FrameCase& frame = kFrameCases[0];
    const Image expected = FilteredByFilterFrame(frame, 8);
    for (int allowed : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        startsAllowed = allowed;
        WorkerPool pool(8, StartSomeThreads);
        // The calling thread counts as one. A pool of 8 that is allowed 3 starts reports 4, and
        // with none allowed it reports 1.
        EXPECT_EQ(pool.ThreadCount(), allowed + 1);
        EXPECT_TRUE(FilteredByPool(pool, frame, 8) == expected);
    }
}

// Deep frames of the frame cases' shapes, at a bit depth per case.
template <typename Filter>
DeepImage DeepFilteredFrame(const FrameCase& frame, std::uint32_t seed, Filter filter) {
    // Spreads the seeds over depths 9 to 16: seed 3 gives 12 bits, and seed 30 gives 9 + 6 = 15.
    const int bitDepth = 9 + static_cast<int>(seed % 8);
    DeepBuffer source = MakeDeepBuffer(frame.width, frame.height, bitDepth, frame.padPixels, frame.bottomUp, 0);
    WriteDeepImage(source, NoisyDeepImage(frame.width, frame.height, bitDepth, seed));
    DeepBuffer output = MakeDeepBuffer(frame.width, frame.height, bitDepth, frame.padPixels, frame.bottomUp, 7);
    // 0 means that the views were accepted; views that do not match give 1, as the refusal test
    // below expects.
    EXPECT_EQ(filter(DeepViewOf(source), DeepViewOf(output), frame.config), 0);
    EXPECT_EQ(ChangedGapSamples(output, 7), 0) << "written outside the frame";
    return ReadDeepImage(output, true);
}

DeepImage DeepByFilterDeepFrame(const FrameCase& frame, std::uint32_t seed) {
    return DeepFilteredFrame(frame, seed, FilterDeepFrame);
}

DeepImage DeepByPool(WorkerPool& pool, const FrameCase& frame, std::uint32_t seed) {
    return DeepFilteredFrame(frame, seed, [&pool](const DeepFrameView& source, const DeepFrameView& output,
                                                  const FilterConfig& config) {
        return pool.FilterDeep(source, output, config);
    });
}

TEST_F(WorkerPoolTest, MakesFilterDeepFramesResultForEveryThreadCountAndLayout) {
    for (const FrameCase& frame : kFrameCases) {
        // These two seeds give the lowest and the highest depth, 9 and 16 bits.
        for (std::uint32_t seed : {0u, 7u}) {
            const DeepImage expected = DeepByFilterDeepFrame(frame, seed);
            for (int threads : kThreadCounts) {
                SCOPED_TRACE(Describe(frame) + ", " + std::to_string(threads) + " threads, seed " +
                             std::to_string(seed));
                WorkerPool pool(threads);
                EXPECT_EQ(FirstDifference(DeepByPool(pool, frame, seed), expected), "");
            }
        }
    }
}

// A host filtering 8-bit and deep clips at once through one pool.
TEST_F(WorkerPoolTest, DeepAndEightBitFramesFromSeveralCallersAtOnce) {
    constexpr int kCallers = 4;
    constexpr int kRounds = 4;
    WorkerPool pool(5);
    std::vector<int> wrongFrames(kCallers, 0);
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            const FrameCase& frame = kFrameCases[caller];
            const std::uint32_t seed = 30 + static_cast<std::uint32_t>(caller);
            // Both references are made without the pool, on the caller's own thread, before its
            // rounds begin.
            const DeepImage deep = DeepByFilterDeepFrame(frame, seed);
            const Image eightBit = FilteredByFilterFrame(frame, seed);
            for (int round = 0; round < kRounds; ++round) {
                // Callers 0 and 2 send only deep frames, while 1 and 3 send deep ones in even
                // rounds and 8-bit ones in odd rounds, so both kinds can be in the pool together.
                if (caller % 2 == 0 || round % 2 == 0) {
                    if (!FirstDifference(DeepByPool(pool, frame, seed), deep).empty()) ++wrongFrames[caller];
                } else if (!(FilteredByPool(pool, frame, seed) == eightBit)) {
                    ++wrongFrames[caller];
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (int caller = 0; caller < kCallers; ++caller) EXPECT_EQ(wrongFrames[caller], 0) << "caller " << caller;
}

TEST_F(WorkerPoolTest, RefusesDeepViewsThatDoNotFit) {
    WorkerPool pool(3);
    DeepBuffer source = MakeDeepBuffer(9, 9, 10, 0, false, 0);
    // Equal in size but 12 bits deep against 10, so the depth alone is the reason to refuse.
    DeepBuffer output = MakeDeepBuffer(9, 9, 12, 0, false, 7);
    EXPECT_EQ(pool.FilterDeep(DeepViewOf(source), DeepViewOf(output), kFrameCases[0].config), 1);
    // A refusal has to come before any sample is written, so the whole output still holds its
    // fill.
    for (std::uint16_t sample : output.samples) ASSERT_EQ(sample, 7);
}

// No frame is filtered here, so the test does without the fixture that provides the work tables.
// Each pool is a temporary that starts its workers and ends them within its own line.
TEST(WorkerPool, ThreadCountsAreClampedToTheAcceptedRange) {
    EXPECT_EQ(WorkerPool(0).ThreadCount(), 1);
    EXPECT_EQ(WorkerPool(-5).ThreadCount(), 1);
    EXPECT_EQ(WorkerPool(kMaxThreads + 1).ThreadCount(), kMaxThreads);
}

TEST(WorkerPool, ThreadCountSettingTakesNumbersAndAutoAndIgnoresTheRest) {
    // A fallback that no accepted text can produce, so that ignoring a text cannot be mistaken for
    // reading it.
    constexpr int kUnset = -7;
    // Differs from every number accepted in the rows, so an "auto" row passes only if the
    // processor count was used.
    constexpr int kProcessors = 15;
    // Whole numbers from 1 to 256 count, with leading zeros and blanks around them allowed. A
    // sign, a fraction or anything after the number makes the text ignored as a whole, not read in
    // part. "auto" is taken in upper or lower case.
    const struct {
        const char* text;
        int expected;
    } rows[] = {
        {nullptr, kUnset},  {"", kUnset},        {"1", 1},         {"2", 2},
        {"256", 256},       {"0256", 256},       {"257", kUnset},  {"0", kUnset},
        {"-1", kUnset},     {"+4", kUnset},      {"4x", kUnset},   {"4.0", kUnset},
        {" 8 ", 8},         {"8\t", 8},          {"8 8", kUnset},  {"   ", kUnset},
        {"99999999999", kUnset},                 {"auto", kProcessors},
        {"AUTO", kProcessors},                   {" Auto ", kProcessors},
        {"automatic", kUnset},                   {"all", kUnset},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text == nullptr ? "unset" : std::string("\"") + row.text + "\"");
        EXPECT_EQ(ThreadCountSetting(row.text, kUnset, kProcessors), row.expected);
    }
    // The automatic count is held between 1 and kMaxAutoThreads, also when the system reports no
    // processors.
    EXPECT_EQ(ThreadCountSetting("auto", kUnset, 1000), kMaxAutoThreads);
    EXPECT_EQ(ThreadCountSetting("auto", kUnset, 0), 1);
    EXPECT_GE(AutoThreadCount(), 1);
    EXPECT_LE(AutoThreadCount(), kMaxAutoThreads);
}

// The shared pool and its thread starter belong to the whole process, so each test has to hand
// them back as it found them.
class SharedPoolTest : public WithWorkTables {
protected:
    void TearDown() override {
        // Ends the pool even if a failed test left holds behind. It comes first so that no worker
        // is left when the base class cleans up.
        StopSharedPool();
        // Otherwise a later test would start its workers through this test's starter, which may
        // refuse them or count them.
        SetSharedPoolThreadStarter(StartThread);
        WithWorkTables::TearDown();
    }

    // The seed is fixed at 5, so the expected image has to be made with seed 5 too.
    Image FilteredBySharedPool(const FrameCase& frame, int threads) {
        return Filtered(frame, 5, [threads](const FrameView& source, const FrameView& output,
                                            const FilterConfig& config) {
            FilterWithSharedPool(source, output, config, threads);
        });
    }
};

TEST_F(SharedPoolTest, FiltersDeepFramesOnItsWorkers) {
    const FrameCase& frame = kFrameCases[1];
    const DeepImage expected = DeepByFilterDeepFrame(frame, 3);
    // Binds the thread count and returns a filter with the three parameters DeepFilteredFrame
    // passes.
    auto viaSharedPool = [](int threads) {
        return [threads](const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config) {
            return FilterDeepWithSharedPool(source, output, config, threads);
        };
    };
    // Without a hold the frame is still filtered correctly, but no pool is started, as the next
    // line checks.
    EXPECT_EQ(FirstDifference(DeepFilteredFrame(frame, 3, viaSharedPool(4)), expected), "") << "not held";
    EXPECT_EQ(SharedPoolThreadCount(), 0);
    HoldSharedPool();
    EXPECT_EQ(FirstDifference(DeepFilteredFrame(frame, 3, viaSharedPool(4)), expected), "");
    EXPECT_EQ(SharedPoolThreadCount(), 4);
    ReleaseSharedPool();
}

// The shared pool's workers, started through StartTrackedThread: how many
// started and how many have returned from their work. A pool that joins
// its workers before it returns has them all returned, with no waiting.
std::atomic<int> workersStarted{0};
// Atomic because the workers raise it themselves, possibly at the same time.
std::atomic<int> workersReturned{0};

// Starts a worker with its body wrapped, so that both its start and the end of its work are
// counted.
std::thread StartTrackedThread(std::function<void()> body) {
    std::thread thread([body = std::move(body)] {
        body();
        // Raised once the body is done but before the thread ends, so whoever has joined the
        // thread is sure to see it.
        ++workersReturned;
    });
    // Reached only if the thread was created, as a refused start throws before this.
    ++workersStarted;
    return thread;
}

// Adds two independent views of the workers: the counts kept by the starter and the system's own
// list of threads.
class SharedPoolTrackedTest : public SharedPoolTest {
protected:
    void SetUp() override {
        SharedPoolTest::SetUp();
        workersStarted = 0;
        workersReturned = 0;
        SetSharedPoolThreadStarter(StartTrackedThread);
        // Taken before the test can start the pool, so that the workers are exactly the threads
        // listed later and not in this set.
        before = ProcessThreadIds();
    }

    // Every worker started so far has returned, and the system lists none
    // of the threads started since SetUp once each has gone.
    ::testing::AssertionResult AllWorkersEnded() {
        // Checked without waiting, and before the system's list: a pool that returned without
        // joining its workers could fail here, while the wait below would cover it up.
        if (workersReturned != workersStarted) {
            return ::testing::AssertionFailure() << workersReturned << " of " << workersStarted
                                                 << " workers returned";
        }
        const std::set<pid_t> started = ThreadsStartedSince(before);
        // The wait is for the system alone, which may list a joined thread for a moment longer.
        if (!ThreadsEnded(started)) {
            return ::testing::AssertionFailure() << "a thread of the pool is still running";
        }
        return ::testing::AssertionSuccess();
    }

    std::set<pid_t> before;
};

TEST_F(SharedPoolTrackedTest, StartsAtTheFirstFrameAndStopsAtTheLastRelease) {
    const FrameCase& frame = kFrameCases[0];
    const Image expected = FilteredByFilterFrame(frame, 5);
    // Two holds stand for two filter instances; the pool may end only with the second release.
    HoldSharedPool();
    HoldSharedPool();
    EXPECT_EQ(SharedPoolThreadCount(), 0) << "started before any frame";
    EXPECT_EQ(ThreadsStartedSince(before).size(), 0u);

    EXPECT_TRUE(FilteredBySharedPool(frame, 4) == expected);
    EXPECT_EQ(SharedPoolThreadCount(), 4);
    const std::set<pid_t> workers = ThreadsStartedSince(before);
    // The caller filters as well, so four threads take three workers.
    EXPECT_EQ(workers.size(), 3u);
    EXPECT_EQ(workersStarted, 3);
    // A running pool keeps its count; a caller asking for one thread filters alone.
    EXPECT_TRUE(FilteredBySharedPool(frame, 9) == expected);
    EXPECT_TRUE(FilteredBySharedPool(frame, 1) == expected);
    // Comparing the ids and not just their number shows that asking for 9 threads did not replace
    // the workers with new ones.
    EXPECT_EQ(ThreadsStartedSince(before), workers);
    EXPECT_EQ(workersStarted, 3);

    ReleaseSharedPool();
    EXPECT_EQ(SharedPoolThreadCount(), 4) << "stopped while an instance still holds it";
    EXPECT_EQ(workersReturned, 0) << "a worker ended while an instance still holds the pool";
    ReleaseSharedPool();
    EXPECT_EQ(SharedPoolThreadCount(), 0);
    EXPECT_TRUE(AllWorkersEnded()) << "after the last release";

    // Held again, it starts again, with the count the new first frame asks for.
    HoldSharedPool();
    EXPECT_TRUE(FilteredBySharedPool(frame, 2) == expected);
    EXPECT_EQ(SharedPoolThreadCount(), 2);
    // A running total: the three workers from before and the one that a pool of two threads needs.
    EXPECT_EQ(workersStarted, 4);
    ReleaseSharedPool();
    EXPECT_TRUE(AllWorkersEnded());
}

// Covers both reasons to stay on the caller's thread: nobody holds the pool, or the frame asks for
// one thread.
TEST_F(SharedPoolTrackedTest, StartsNoThreadForOneThreadOrWithoutAHolder) {
    const FrameCase& frame = kFrameCases[2];
    const Image expected = FilteredByFilterFrame(frame, 5);
    // Frames outside any hold (a host that skipped its start) stay on the caller.
    EXPECT_TRUE(FilteredBySharedPool(frame, 8) == expected);
    EXPECT_EQ(SharedPoolThreadCount(), 0);
    HoldSharedPool();
    // Zero and negative counts are treated like one.
    for (int threads : {1, 0, -3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_TRUE(FilteredBySharedPool(frame, threads) == expected);
        EXPECT_EQ(SharedPoolThreadCount(), 0);
        EXPECT_EQ(workersStarted, 0);
        EXPECT_EQ(ThreadsStartedSince(before).size(), 0u);
    }
    ReleaseSharedPool();
}

TEST_F(SharedPoolTrackedTest, StopEndsTheWorkersWhateverHoldsAreLeft) {
    const FrameCase& frame = kFrameCases[0];
    const Image expected = FilteredByFilterFrame(frame, 5);
    HoldSharedPool();
    HoldSharedPool();
    EXPECT_TRUE(FilteredBySharedPool(frame, 3) == expected);
    EXPECT_EQ(workersStarted, 2);
    // Two holds are still open here, and stopping must not wait for them.
    StopSharedPool();
    EXPECT_TRUE(AllWorkersEnded());
    // Holds were dropped with it: a late frame and a late release start nothing.
    EXPECT_TRUE(FilteredBySharedPool(frame, 3) == expected);
    // This release has no hold left to give back and must do nothing.
    ReleaseSharedPool();
    EXPECT_EQ(SharedPoolThreadCount(), 0);
    // Still the two workers of the first frame, which asked for three threads including the
    // caller.
    EXPECT_EQ(workersStarted, 2);
    EXPECT_TRUE(AllWorkersEnded());
}

TEST_F(SharedPoolTest, RefusedWorkersMeanFewerThreadsAndTheSameFrame) {
    const FrameCase& frame = kFrameCases[1];
    const Image expected = FilteredByFilterFrame(frame, 5);
    // TearDown puts the usual starter back.
    SetSharedPoolThreadStarter(StartSomeThreads);
    for (int allowed : {0, 2}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        // Set anew for each pass, since starting workers uses it up. The release at the end of the
        // pass stops the pool, so the next frame has to start one again.
        startsAllowed = allowed;
        HoldSharedPool();
        EXPECT_TRUE(FilteredBySharedPool(frame, 6) == expected);
        // Six threads would need five workers. With two allowed the pool has three threads, and
        // with none it still exists, with the caller alone.
        EXPECT_EQ(SharedPoolThreadCount(), allowed + 1);
        ReleaseSharedPool();
    }
}

// Two instances filtering at the same time from two threads, one asking for
// the pool with its first frame while the other's frames already run on it.
TEST_F(SharedPoolTest, TwoInstancesFilterAtTheSameTime) {
    const FrameCase& first = kFrameCases[0];
    const FrameCase& second = kFrameCases[3];
    const Image firstExpected = FilteredByFilterFrame(first, 5);
    const Image secondExpected = FilteredByFilterFrame(second, 5);
    // One count per thread, each written by that thread only and read after the joins.
    int wrong[2] = {0, 0};
    // What a filter instance does in its life: take a hold, filter its frames, release. Which of
    // the two starts the pool, and which ends it, is left to chance.
    auto instance = [this](const FrameCase& frame, const Image& expected, int& wrongFrames) {
        HoldSharedPool();
        for (int round = 0; round < 8; ++round) {
            if (!(FilteredBySharedPool(frame, 4) == expected)) ++wrongFrames;
        }
        ReleaseSharedPool();
    };
    // Repeated because both instances release the pool at the end, so each pass starts it again
    // and gives the two another chance to meet while it starts or stops.
    for (int repeat = 0; repeat < 3; ++repeat) {
        // std::thread copies its arguments, so the count has to go in through std::ref to reach
        // the array; std::cref avoids copying the image.
        std::thread a(instance, std::cref(first), std::cref(firstExpected), std::ref(wrong[0]));
        std::thread b(instance, std::cref(second), std::cref(secondExpected), std::ref(wrong[1]));
        a.join();
        b.join();
    }
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_EQ(SharedPoolThreadCount(), 0);
}

}  // namespace
