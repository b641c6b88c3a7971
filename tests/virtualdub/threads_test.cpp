// Pelk.vdf on several threads: none at all unless PELK_THREADS asks for
// them, the same frames for every count, instances filtering at once from
// two host threads, and no thread of ours left after the last endProc.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/describe_config.h"
#include "tests/virtualdub/host_bitmap.h"
#include "tests/virtualdub/test_host.h"

namespace {

using testhost::FilterInstance;
using testhost::HostSession;
using testhost::ProcessThreadCount;

constexpr std::uint32_t kOutputFill = 0x0BADF00Du;

// Sets PELK_THREADS in the process's environment for the length of a scope
// (null: unset), as a user sets it before starting the host.
class ThreadSetting {
public:
    explicit ThreadSetting(const char* value) { SetEnvironmentVariableA("PELK_THREADS", value); }
    ~ThreadSetting() { SetEnvironmentVariableA("PELK_THREADS", nullptr); }
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;
};

struct FrameCase {
    FilterConfig config;
    int width;
    int height;
    int padPixels;
    bool negativePitch;
};

const FrameCase kFrameCases[] = {
    {{7, 4, 255, 20, 127, 0, 0, 0}, 96, 71, 0, false},
    {{16, 16, 255, 0, 127, 0, 0, 0}, 45, 38, 16, true},
    {{9, 6, 120, 10, 200, 1, 0, 1}, 64, 3, 3, false},
    {{5, 5, 255, 20, 127, 0, 0, 0}, 7, 1, 0, true},
};

std::string Describe(const FrameCase& frame) {
    return DescribeConfig(frame.config) + " on " + std::to_string(frame.width) + "x" +
           std::to_string(frame.height);
}

// One instance with its frames, configured by its script line.
struct Filtering {
    Filtering(FilterDefinition& definition, const FrameCase& frame, std::uint32_t seed)
        : instance(definition),
          source(MakeHostBitmap(frame.width, frame.height, frame.padPixels, frame.negativePitch, 0)),
          output(MakeHostBitmap(frame.width, frame.height, frame.padPixels, !frame.negativePitch,
                                kOutputFill)) {
        WriteImage(source, NoisyImage(frame.width, frame.height, seed));
        DescribeBitmap(source, instance.source);
        DescribeBitmap(output, instance.output);
        instance.Init();
        std::vector<int> values;
        for (int field = 0; field < kConfigFieldCount; ++field) {
            values.push_back(ConfigField(frame.config, field));
        }
        instance.CallScript("Config", values);
    }

    // The output's pixels, or nothing when something outside them was written.
    std::vector<std::uint32_t> Result() const {
        if (ChangedWordsOutsidePixels(output, kOutputFill) != 0) return {};
        return ReadImage(output).pixels;
    }

    FilterInstance instance;
    HostBitmap source;
    HostBitmap output;
};

// Start, one frame, end: what a host's render of one frame does.
std::vector<std::uint32_t> FilterOnce(FilterDefinition& definition, const FrameCase& frame) {
    Filtering filtering(definition, frame, 11);
    EXPECT_EQ(filtering.instance.Start(), 0);
    EXPECT_EQ(filtering.instance.Run(), 0);
    EXPECT_EQ(filtering.instance.End(), 0);
    return filtering.Result();
}

class ModuleThreads : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("PELK_THREADS", nullptr);
        ASSERT_EQ(host.Init(), 0);
    }

    HostSession host;
};

TEST_F(ModuleThreads, StartsNoThreadUnlessPelkThreadsAsks) {
    // Unset, 1, and values the module ignores all mean the host's thread alone.
    for (const char* value : {static_cast<const char*>(nullptr), "1", "0", "many", "-4", "300"}) {
        SCOPED_TRACE(value == nullptr ? "PELK_THREADS unset" : std::string("PELK_THREADS=") + value);
        ThreadSetting setting(value);
        const int threadsBefore = ProcessThreadCount();
        Filtering first(*host.Definition(), kFrameCases[0], 1);
        Filtering second(*host.Definition(), kFrameCases[1], 2);
        ASSERT_EQ(first.instance.Start(), 0);
        ASSERT_EQ(second.instance.Start(), 0);
        EXPECT_EQ(ProcessThreadCount(), threadsBefore) << "after startProc";
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(first.instance.Run(), 0);
            EXPECT_EQ(second.instance.Run(), 0);
            EXPECT_EQ(ProcessThreadCount(), threadsBefore) << "after runProc";
        }
        EXPECT_EQ(first.instance.End(), 0);
        EXPECT_EQ(second.instance.End(), 0);
        EXPECT_EQ(ProcessThreadCount(), threadsBefore) << "after endProc";
    }
}

TEST_F(ModuleThreads, WorkersStartAtTheFirstFrameAndEndWithTheLastEndProc) {
    ThreadSetting setting("4");
    const int threadsBefore = ProcessThreadCount();
    Filtering first(*host.Definition(), kFrameCases[0], 1);
    Filtering second(*host.Definition(), kFrameCases[1], 2);
    ASSERT_EQ(first.instance.Start(), 0);
    ASSERT_EQ(second.instance.Start(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore) << "started before any frame";
    EXPECT_EQ(first.instance.Run(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore + 3);
    EXPECT_EQ(second.instance.Run(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore + 3) << "one pool for both instances";
    EXPECT_EQ(first.instance.End(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore + 3) << "stopped while one instance runs";
    EXPECT_EQ(second.instance.Run(), 0);
    EXPECT_EQ(second.instance.End(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore) << "a worker is left after the last endProc";

    // The next start reads PELK_THREADS anew.
    SetEnvironmentVariableA("PELK_THREADS", "2");
    ASSERT_EQ(first.instance.Start(), 0);
    EXPECT_EQ(first.instance.Run(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore + 1);
    EXPECT_EQ(first.instance.End(), 0);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}

TEST_F(ModuleThreads, FramesAreTheSameForEveryThreadCount) {
    for (const FrameCase& frame : kFrameCases) {
        std::vector<std::uint32_t> alone;
        {
            ThreadSetting setting(nullptr);
            alone = FilterOnce(*host.Definition(), frame);
        }
        ASSERT_FALSE(alone.empty()) << Describe(frame) << ": written outside the output";
        for (const char* value : {"2", "3", "7", "64", " auto "}) {
            SCOPED_TRACE(Describe(frame) + ", PELK_THREADS=" + value);
            ThreadSetting setting(value);
            EXPECT_TRUE(FilterOnce(*host.Definition(), frame) == alone);
        }
    }
}

// Two instances in one host, each run from a host thread of its own, on one pool.
TEST_F(ModuleThreads, TwoInstancesFilterAtTheSameTimeFromTwoThreads) {
    const FrameCase& firstCase = kFrameCases[0];
    const FrameCase& secondCase = kFrameCases[1];
    std::vector<std::uint32_t> firstAlone;
    std::vector<std::uint32_t> secondAlone;
    {
        Filtering first(*host.Definition(), firstCase, 5);
        Filtering second(*host.Definition(), secondCase, 6);
        ASSERT_EQ(first.instance.Start(), 0);
        ASSERT_EQ(second.instance.Start(), 0);
        first.instance.Run();
        second.instance.Run();
        first.instance.End();
        second.instance.End();
        firstAlone = first.Result();
        secondAlone = second.Result();
    }
    ThreadSetting setting("3");
    const int threadsBefore = ProcessThreadCount();
    for (int repeat = 0; repeat < 3; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        Filtering first(*host.Definition(), firstCase, 5);
        Filtering second(*host.Definition(), secondCase, 6);
        int wrong[2] = {0, 0};
        // gtest's assertions are not for other threads here: each thread counts.
        auto render = [](Filtering& filtering, const std::vector<std::uint32_t>& expected,
                         int& wrongFrames) {
            if (filtering.instance.Start() != 0) ++wrongFrames;
            for (int frame = 0; frame < 6; ++frame) {
                std::fill(filtering.output.words.begin(), filtering.output.words.end(), kOutputFill);
                filtering.instance.Run();
                if (filtering.Result() != expected) ++wrongFrames;
            }
            filtering.instance.End();
        };
        std::thread a(render, std::ref(first), std::cref(firstAlone), std::ref(wrong[0]));
        std::thread b(render, std::ref(second), std::cref(secondAlone), std::ref(wrong[1]));
        a.join();
        b.join();
        EXPECT_EQ(wrong[0], 0);
        EXPECT_EQ(wrong[1], 0);
        EXPECT_EQ(ProcessThreadCount(), threadsBefore);
    }
}

// Address space reserved until the system has none left but `spare` bytes,
// and given back at the end of the scope: a process where new threads'
// stacks find no room, as a host that has used up 32-bit memory.
class AddressSpaceUsedUp {
public:
    explicit AddressSpaceUsedUp(std::size_t spare) {
        for (std::size_t size = std::size_t{1} << 30; size >= 64 * 1024; size /= 2) {
            while (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {
                blocks_.push_back(block);
            }
        }
        // Give back the last (smallest) blocks until `spare` bytes are free again.
        std::size_t freed = 0;
        while (freed < spare && !blocks_.empty()) {
            MEMORY_BASIC_INFORMATION info{};
            VirtualQuery(blocks_.back(), &info, sizeof info);
            freed += info.RegionSize;
            VirtualFree(blocks_.back(), 0, MEM_RELEASE);
            blocks_.pop_back();
        }
    }
    ~AddressSpaceUsedUp() {
        for (void* block : blocks_) VirtualFree(block, 0, MEM_RELEASE);
    }
    AddressSpaceUsedUp(const AddressSpaceUsedUp&) = delete;
    AddressSpaceUsedUp& operator=(const AddressSpaceUsedUp&) = delete;

private:
    std::vector<void*> blocks_;
};

// The system refuses most of the workers asked for: the frame comes out as
// on the host's thread alone, on the threads there are.
TEST_F(ModuleThreads, RefusedWorkersGiveTheSameFrame) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit address space cannot be used up here";
    const FrameCase& frame = kFrameCases[0];
    std::vector<std::uint32_t> alone;
    {
        ThreadSetting setting(nullptr);
        alone = FilterOnce(*host.Definition(), frame);
    }
    ThreadSetting setting("64");
    Filtering filtering(*host.Definition(), frame, 11);
    ASSERT_EQ(filtering.instance.Start(), 0);
    const int threadsBefore = ProcessThreadCount();
    int workers = 0;
    {
        // Room for the stacks of some threads (a few MB each), not of 63.
        AddressSpaceUsedUp used(std::size_t{64} << 20);
        EXPECT_EQ(filtering.instance.Run(), 0);
        workers = ProcessThreadCount() - threadsBefore;
    }
    EXPECT_EQ(filtering.instance.End(), 0);
    EXPECT_LT(workers, 63) << "the system refused no worker";
    EXPECT_TRUE(filtering.Result() == alone);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}

}  // namespace
