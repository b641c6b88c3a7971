// Counting the threads of this process, and setting PELK_THREADS for a
// while, for tests that a pool starts and ends its workers when it should.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include <thread>

// Threads of this process, counted by the system. ThreadSanitizer starts a
// thread of its own with the first other thread, so one is started and
// joined before the first count.
inline int ProcessThreads() {
    static const bool helpersStarted = [] {
        pid_t starter = 0;
        std::thread([&starter] { starter = gettid(); }).join();
        // Not counted as one of ours while the system is still reaping it.
        const std::string listing = "/proc/self/task/" + std::to_string(starter);
        for (int tries = 0; tries < 400 && access(listing.c_str(), F_OK) == 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }();
    (void)helpersStarted;
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(tasks);
    }
    return count;
}

// The system's ids of this process's threads.
inline std::set<pid_t> ProcessThreadIds() {
    ProcessThreads(); // starts the sanitizer's helper thread first, as above
    std::set<pid_t> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
        closedir(tasks);
    }
    return ids;
}

// The threads listed now that were not in `before`: those started since.
// Exact at any moment, as a thread is listed from its start: one that
// started and ended since may still be listed, but no other thread is.
inline std::set<pid_t> ThreadsStartedSince(const std::set<pid_t>& before) {
    std::set<pid_t> started;
    for (pid_t id : ProcessThreadIds()) {
        if (before.count(id) == 0) started.insert(id);
    }
    return started;
}

// Whether every one of `threads` has ended: waits for each thread's own
// entry to go (a joined thread can still be listed for a moment, since the
// system reaps its task after join has returned), up to a minute, which
// only a thread that never ends outlasts. No other thread's start or end
// can make up for one of these.
inline bool ThreadsEnded(const std::set<pid_t>& threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (pid_t id : threads) {
        const std::string entry = "/proc/self/task/" + std::to_string(id);
        while (access(entry.c_str(), F_OK) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

// PELK_THREADS in this process's environment, and so in the programs it
// starts, for the length of a scope (null: unset).
class ThreadSetting {
public:
    explicit ThreadSetting(const char* value) {
        if (value != nullptr) {
            setenv("PELK_THREADS", value, 1);
        } else {
            unsetenv("PELK_THREADS");
        }
    }
    ~ThreadSetting() { unsetenv("PELK_THREADS"); }
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;
};
