// Filtering frames on several threads: a pool of workers that cut each frame
// into bands of rows. Every front end filters through it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/frame/deep_frame_view.h"
#include "engine/frame/frame_view.h"
#include "engine/settings/filter_config.h"

struct FilterScratch;
struct DeepScratch;

// Most threads a pool or PELK_THREADS accepts.
constexpr int kMaxThreads = 256;
// Most threads "auto" gives: beyond this a 1080p frame gains nothing more.
constexpr int kMaxAutoThreads = 64;

// The processors this process may run on (its affinity mask where the
// system has one), at least 1.
int UsableProcessors();

// The thread count a PELK_THREADS value asks for: "auto" gives
// `processors` capped at kMaxAutoThreads, a decimal number from 1 to
// kMaxThreads gives itself; null or any other text gives `unset`, since a
// host has no console to warn on.
int ThreadCountSetting(const char* text, int unset, int processors);

// What "auto" gives here: UsableProcessors() capped at kMaxAutoThreads.
int AutoThreadCount();

// ThreadCountSetting of the process's PELK_THREADS (std::getenv).
int EnvironmentThreadCount(int unset);

// Starts a thread running `body`; throws std::system_error when the system refuses.
using ThreadStarter = std::thread (*)(std::function<void()> body);
std::thread StartThread(std::function<void()> body);

// Worker threads, started once and reused for every frame. Any number of
// callers may filter at the same time: each works on its own frame too and
// returns as soon as that frame is done. Rows never depend on one another's
// output, so a frame comes out as FilterFrame makes it, whatever the split.
// Needs the shared work tables while frames are filtered; the destructor
// stops and joins every worker.
class WorkerPool {
public:
    // Starts threads - 1 workers (threads clamped to 1 ... kMaxThreads). When
    // the system refuses a thread, works on with those already started.
    explicit WorkerPool(int threads, ThreadStarter start = StartThread);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads that can work on one frame: a caller and the workers running.
    int ThreadCount() const { return static_cast<int>(workers_.size()) + 1; }

    // FilterFrame's result, made by the caller with the workers free to help.
    void Filter(const FrameView& source, const FrameView& output, const FilterConfig& config);

    // FilterDeepFrame's result and return value, made the same way. A worker
    // that finds no memory for its deep working memory leaves deep frames to
    // the others.
    int FilterDeep(const DeepFrameView& source, const DeepFrameView& output, const FilterConfig& config);

private:
    struct Job;

    void WorkerLoop();
    // Hands `job` out to the workers, takes bands itself and returns when
    // every band is done.
    void Run(Job& job, FilterScratch* scratch, DeepScratch* deepScratch);
    // The first job with bands left to take, or null; deep jobs only with `takesDeep`.
    Job* OpenJob(bool takesDeep) const;
    // Filters bands of `job` until none is left to take; `deepScratch` is
    // only used, and must only be there, for deep jobs.
    static void TakeBands(Job& job, FilterScratch* scratch, DeepScratch* deepScratch);

    std::mutex mutex_;
    std::condition_variable jobsWaiting_;
    Job* firstJob_ = nullptr;  // the frames being filtered, oldest first, linked
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
