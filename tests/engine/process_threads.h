// Counting the threads of this process, and setting PELK_THREADS for a
// while, for tests that a pool starts and ends its workers when it should.
#pragma once

#include <dirent.h>

#include <cstdlib>

#include <thread>

// Threads of this process, counted by the system. ThreadSanitizer starts a
// thread of its own with the first other thread, so one is started and
// joined before the first count.
inline int ProcessThreads() {
    static const bool helpersStarted = [] {
        std::thread([] {}).join();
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
