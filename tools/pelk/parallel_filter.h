// Filtering one frame on several threads, each taking bands of rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/filter_config.h"

// Most threads --threads accepts.
constexpr int kMaxThreads = 256;

// std::thread::hardware_concurrency(), or 1 when it is unknown, at most kMaxThreads.
int DefaultThreadCount();

// Starts a thread running `body`; throws std::system_error when the system refuses.
using ThreadStarter = std::thread (*)(std::function<void()> body);
std::thread StartThread(std::function<void()> body);

// A pool of worker threads, started once and reused for every frame. The
// calling thread works too, so `threads` threads filter each frame. Rows
// never depend on one another's output, so the frame comes out the same
// for every number of threads. Needs a ready WorkTablesHold for as long as
// it lives; the destructor stops and joins every worker.
class ParallelFilter {
public:
    // Starts threads - 1 workers (threads clamped to 1 ... kMaxThreads). When
    // the system refuses a thread, works on with those already started.
    explicit ParallelFilter(int threads, ThreadStarter start = StartThread);
    ~ParallelFilter();
    ParallelFilter(const ParallelFilter&) = delete;
    ParallelFilter& operator=(const ParallelFilter&) = delete;

    // The threads that filter each frame: the caller and the workers running.
    int ThreadCount() const { return static_cast<int>(workers_.size()) + 1; }

    // FilterFrame's result, made by all threads together. One caller at a time.
    void Filter(const FrameView& source, const FrameView& output, const FilterConfig& config);

private:
    struct Job {
        FrameView source;
        FrameView output;
        FilterConfig config;
        int bandRows;
        int bandCount;
    };

    void WorkerLoop();
    // Filters bands of `job` until none is left.
    void TakeBands(const Job& job);

    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable jobDone_;
    Job job_{};
    unsigned long long jobNumber_ = 0; // counts the jobs handed out
    int workersBusy_ = 0;              // workers not yet done with the current job
    bool stopping_ = false;
    std::atomic<int> nextBand_{0};
    std::vector<std::thread> workers_;
};
