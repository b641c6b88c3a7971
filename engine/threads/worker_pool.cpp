#include "engine/threads/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#if defined(__linux__)
#include <sched.h>
#endif

#include "engine/filter/deep_frame.h"
#include "engine/filter/deep_levels.h"
#include "engine/filter/deep_scratch.h"
#include "engine/filter/fast_scratch.h"
#include "engine/filter/frame_filter.h"

namespace {

// Rows cost more where the filter takes medians than where it keeps pixels,
// so a frame is cut into more bands than threads and each thread takes the
// next band left: on 1080p frames four per thread beat one by about 10 %.
constexpr int kBandsPerThread = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

// Blanks around the value are allowed: Windows' "set NAME=8 " keeps the trailing one.
int ThreadCountSetting(const char* text, int unset, int processors) {
    if (text == nullptr) return unset;
    const char* begin = text;
    while (IsBlank(*begin)) ++begin;
    const char* end = begin;
    while (*end != '\0') ++end;
    while (end > begin && IsBlank(end[-1])) --end;
    const std::string_view value(begin, static_cast<std::size_t>(end - begin));

    constexpr std::string_view kAuto = "auto";
    if (value.size() == kAuto.size() &&
        std::equal(value.begin(), value.end(), kAuto.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
        return std::clamp(processors, 1, kMaxAutoThreads);
    }
    if (value.empty()) return unset;
    int count = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return unset;
        count = count * 10 + (c - '0');
        if (count > kMaxThreads) return unset;
    }
    return count >= 1 ? count : unset;
}

int AutoThreadCount() { return std::min(UsableProcessors(), kMaxAutoThreads); }

int EnvironmentThreadCount(int unset) {
    return ThreadCountSetting(std::getenv("PELK_THREADS"), unset, UsableProcessors());
}

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

// One frame being filtered. It lives on its caller's stack; the pool's list
// links it from the moment it is handed out until its caller has every band
// back.
struct WorkerPool::Job {
    FrameView source;
    FrameView output;
    bool deep = false;  // the frames are deepSource and deepOutput instead
    DeepFrameView deepSource;
    DeepFrameView deepOutput;
    FilterConfig config;
    int bandRows;
    int bandCount;
    std::atomic<int> nextBand{0};
    int helpers = 0;  // workers inside the job, guarded by the pool's mutex
    std::condition_variable helpersDone;
    Job* next = nullptr;
};

void WorkerPool::TakeBands(Job& job, FilterScratch* scratch, DeepScratch* deepScratch) {
    for (int band; (band = job.nextBand.fetch_add(1)) < job.bandCount;) {
        const int firstRow = band * job.bandRows;
        if (job.deep) {
            FilterDeepFrameRows(job.deepSource, job.deepOutput, job.config, firstRow, firstRow + job.bandRows,
                                *deepScratch);
        } else {
            FilterFrameRows(job.source, job.output, job.config, firstRow, firstRow + job.bandRows, *scratch);
        }
    }
}

WorkerPool::WorkerPool(int threads, ThreadStarter start) {
    threads = std::clamp(threads, 1, kMaxThreads);
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) {
        try {
            workers_.push_back(start([this] { WorkerLoop(); }));
        } catch (const std::exception&) {
            break;  // the callers and the workers already running carry the load
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobsWaiting_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::Filter(const FrameView& source, const FrameView& output,
                        const FilterConfig& config) {
    if (workers_.empty()) {
        FilterFrame(source, output, config);
        return;
    }
    const int height = std::max(source.height, 0);
    const int bandCount = std::min(height, ThreadCount() * kBandsPerThread);
    if (bandCount == 0) return;
    Job job;
    job.source = source;
    job.output = output;
    job.config = config;
    job.bandRows = (height + bandCount - 1) / bandCount;
    job.bandCount = bandCount;
    FilterScratch scratch;  // about 140 KB, on this thread's stack as FilterFrame has it
    Run(job, &scratch, nullptr);
}

int WorkerPool::FilterDeep(const DeepFrameView& source, const DeepFrameView& output,
                           const FilterConfig& config) {
    if (workers_.empty()) return FilterDeepFrame(source, output, config);
    if (!DeepViewsFit(source, output)) return 1;
    const int height = std::max(source.height, 0);
    const int bandCount = std::min(height, ThreadCount() * kBandsPerThread);
    if (bandCount == 0) return 0;
    std::unique_ptr<DeepScratch> scratch(new (std::nothrow) DeepScratch);
    if (scratch == nullptr) return 1;
    Job job;
    job.deep = true;
    job.deepSource = source;
    job.deepOutput = output;
    job.config = config;
    job.bandRows = (height + bandCount - 1) / bandCount;
    job.bandCount = bandCount;
    Run(job, nullptr, scratch.get());
    return 0;
}

void WorkerPool::Run(Job& job, FilterScratch* scratch, DeepScratch* deepScratch) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job** last = &firstJob_;
        while (*last != nullptr) last = &(*last)->next;
        *last = &job;
    }
    jobsWaiting_.notify_all();

    TakeBands(job, scratch, deepScratch);

    // Every band is handed out: no worker joins from now on, and the job
    // refers to the caller's frames, so those inside must be done with it.
    std::unique_lock<std::mutex> lock(mutex_);
    Job** link = &firstJob_;
    while (*link != &job) link = &(*link)->next;
    *link = job.next;
    job.helpersDone.wait(lock, [&job] { return job.helpers == 0; });
}

WorkerPool::Job* WorkerPool::OpenJob(bool takesDeep) const {
    for (Job* job = firstJob_; job != nullptr; job = job->next) {
        if ((takesDeep || !job->deep) && job->nextBand.load() < job->bandCount) return job;
    }
    return nullptr;
}

void WorkerPool::WorkerLoop() {
    FilterScratch scratch;
    // Made on the first deep frame: most processes never see one.
    std::unique_ptr<DeepScratch> deepScratch;
    bool deepScratchFailed = false;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        jobsWaiting_.wait(lock, [&] { return stopping_ || (job = OpenJob(!deepScratchFailed)) != nullptr; });
        if (stopping_) return;
        if (job->deep && deepScratch == nullptr) {
            deepScratch.reset(new (std::nothrow) DeepScratch);
            if (deepScratch == nullptr) {
                deepScratchFailed = true;
                continue;
            }
        }
        ++job->helpers;
        lock.unlock();
        TakeBands(*job, &scratch, deepScratch.get());
        lock.lock();
        // Notified under the lock: the caller cannot return and end the job before.
        if (--job->helpers == 0) job->helpersDone.notify_one();
    }
}
