#include "tools/pelk/parallel_filter.h"

#include <algorithm>
#include <system_error>

#include "engine/fast_scratch.h"
#include "engine/frame_filter.h"

namespace {

// Rows cost more where the filter takes medians than where it keeps pixels,
// so a frame is cut into more bands than threads and each thread takes the
// next band left: on 1080p frames four per thread beat one by about 10 %.
constexpr int kBandsPerThread = 4;

} // namespace

int DefaultThreadCount() {
    unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(kMaxThreads)));
}

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

ParallelFilter::ParallelFilter(int threads, ThreadStarter start) {
    threads = std::clamp(threads, 1, kMaxThreads);
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) {
        try {
            workers_.push_back(start([this] { WorkerLoop(); }));
        } catch (const std::system_error&) {
            break; // the caller and the workers already running carry the load
        }
    }
}

ParallelFilter::~ParallelFilter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ParallelFilter::Filter(const FrameView& source, const FrameView& output,
                            const FilterConfig& config) {
    const int height = std::max(source.height, 0);
    const int bandCount = std::min(height, ThreadCount() * kBandsPerThread);
    if (bandCount == 0) return;
    Job job{source, output, config, (height + bandCount - 1) / bandCount, bandCount};
    if (!workers_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = job;
            nextBand_.store(0);
            workersBusy_ = static_cast<int>(workers_.size());
            ++jobNumber_;
        }
        jobReady_.notify_all();
    } else {
        nextBand_.store(0);
    }
    TakeBands(job);
    // The job refers to the caller's frames: every worker must be done with it.
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [this] { return workersBusy_ == 0; });
}

void ParallelFilter::WorkerLoop() {
    unsigned long long jobsSeen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [&] { return stopping_ || jobNumber_ != jobsSeen; });
        if (stopping_) return;
        jobsSeen = jobNumber_;
        const Job job = job_;
        lock.unlock();
        TakeBands(job);
        lock.lock();
        if (--workersBusy_ == 0) jobDone_.notify_one();
    }
}

void ParallelFilter::TakeBands(const Job& job) {
    FilterScratch scratch; // about 36 KB, on this thread's stack
    for (int band; (band = nextBand_.fetch_add(1)) < job.bandCount;) {
        const int firstRow = band * job.bandRows;
        FilterFrameRows(job.source, job.output, job.config, firstRow, firstRow + job.bandRows,
                        scratch);
    }
}
