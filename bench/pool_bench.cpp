// Engine time per frame through the worker pool, on one thread and on all
// usable processors, side by side: each run times both over the same frames,
// and the ratio of the medians is printed with the processor count. Beside
// it, the ceiling: as many threads filtering separate frames at once.
//
//   pool_bench FRAMES.bgr0 WIDTHxHEIGHT [RUNS]
//
// FRAMES.bgr0 is a raw stream of 32-bit frames (bench/make-real-frames.sh
// writes grain.bgr0). RUNS defaults to 5.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/raw_frames.h"
#include "engine/filter/frame_filter.h"
#include "engine/filter/work_tables.h"
#include "engine/threads/worker_pool.h"

namespace {

struct BenchCase {
    const char* name;
    FilterConfig config;
    double target;  // the least ratio of one thread to all threads aimed at on 15 processors
};

// The targets are set for 15 processors and scale down with fewer.
constexpr int kTargetProcessors = 15;

const BenchCase kCases[] = {
    {"diameters 16/16 threshold 0", {16, 16, 255, 0, 127, 0, 0, 0}, 12},
    {"defaults", {7, 4, 255, 20, 127, 0, 0, 0}, 8},
};

// Milliseconds per frame of one pass over every frame.
double TimePass(WorkerPool& pool, std::vector<RawFrame>& frames, int width, int height,
                const FilterConfig& config) {
    RawFrame output(frames[0].size());
    const auto start = std::chrono::steady_clock::now();
    for (RawFrame& frame : frames) {
        pool.Filter(MakeFrameView(frame.data(), width, height),
                    MakeFrameView(output.data(), width, height), config);
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(frames.size());
}

// Milliseconds per frame when `threads` threads each filter every frame on
// their own, with no pool: what the machine gives this work on that many
// cores at best, the ceiling for the pool's split frames.
double TimeSeparateFrames(int threads, std::vector<RawFrame>& frames, int width, int height,
                          const FilterConfig& config) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k) {
        workers.emplace_back([&] {
            RawFrame output(frames[0].size());
            for (RawFrame& frame : frames) {
                FilterFrame(MakeFrameView(frame.data(), width, height),
                            MakeFrameView(output.data(), width, height), config);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(frames.size() * threads);
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc < 3 || !ParseFrameSize(argv[2], width, height)) {
        std::fprintf(stderr, "usage: pool_bench FRAMES.bgr0 WIDTHxHEIGHT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<RawFrame> frames;
    if (!ReadRawFrames(argv[1], width, height, frames)) {
        std::fprintf(stderr, "pool_bench: no %dx%d frame in %s\n", width, height, argv[1]);
        return 1;
    }
    if (BuildWorkTables() != 0) {
        std::fprintf(stderr, "pool_bench: out of memory building the tables\n");
        return 1;
    }
    WorkerPool alone(1);
    WorkerPool all(AutoThreadCount());
    std::printf("engine through the pool: %zu frames of %dx%d, %d usable processors, "
                "%d threads for all, median of %d runs\n",
                frames.size(), width, height, UsableProcessors(), all.ThreadCount(), runs);
    std::printf("%-30s %12s %10s %8s %-14s %s\n", "case", "1 thread ms", "all ms", "ratio",
                "target", "ceiling");
    for (const BenchCase& c : kCases) {
        std::vector<double> aloneTimes;
        std::vector<double> allTimes;
        std::vector<double> separateTimes;
        for (int run = 0; run < runs; ++run) {
            aloneTimes.push_back(TimePass(alone, frames, width, height, c.config));
            allTimes.push_back(TimePass(all, frames, width, height, c.config));
            separateTimes.push_back(
                TimeSeparateFrames(all.ThreadCount(), frames, width, height, c.config));
        }
        const double ratio = Median(aloneTimes) / Median(allTimes);
        const double ceiling = Median(aloneTimes) / Median(separateTimes);
        const double target =
            c.target * std::min(all.ThreadCount(), kTargetProcessors) / kTargetProcessors;
        char targetText[32];
        std::snprintf(targetText, sizeof targetText, ">=%.1fx %s", target,
                      ratio >= target ? "met" : "MISSED");
        std::printf("%-30s %12.1f %10.1f %7.2fx %-14s %.2fx\n", c.name, Median(aloneTimes),
                    Median(allTimes), ratio, targetText, ceiling);
    }
    std::printf("(ceiling: as many threads each filtering whole frames of their own, no pool)\n");

    // How the first case grows with the threads, each count against one
    // thread in the same run: on a busy machine this shows where the others'
    // work takes the cores.
    std::printf("\n%s, by threads:", kCases[0].name);
    for (int threads : {2, 4, 8}) {
        if (threads >= all.ThreadCount()) break;
        WorkerPool some(threads);
        std::vector<double> aloneTimes;
        std::vector<double> someTimes;
        for (int run = 0; run < runs; ++run) {
            aloneTimes.push_back(TimePass(alone, frames, width, height, kCases[0].config));
            someTimes.push_back(TimePass(some, frames, width, height, kCases[0].config));
        }
        std::printf(" %d threads %.2fx;", some.ThreadCount(), Median(aloneTimes) / Median(someTimes));
    }
    std::printf("\n");
    ReleaseWorkTables();
    return 0;
}
