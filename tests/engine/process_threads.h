// Counting the threads of this process, and setting PELK_THREADS for a
// while, for tests that a pool starts and ends its workers when it should.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// The thread count once it is `expected`, or after two seconds if it never
// gets there. A joined thread can still be listed for a moment, since the
// system reaps its task after join has returned, and on a loaded machine
// that moment is long enough to be counted.
inline int ProcessThreadsOnceAt(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = ProcessThreads();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = ProcessThreads();
    }
    return count;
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
