#include "virtualdub/thread_setting.h"

#include <windows.h>

#include <bitset>

#include "engine/threads/worker_pool.h"

namespace {

// The processors in the process's affinity mask, which a user may narrow
// with "start /affinity"; the engine's count knows no mask on Windows.
int AffinityProcessors() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) ||
        processMask == 0) {
        return UsableProcessors();
    }
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(processMask).count());
}

}  // namespace

// Read from the system's environment rather than the C runtime's copy, which
// misses what the host process set after it started.
int ModuleThreadCount() {
    char value[32];
    const DWORD length = GetEnvironmentVariableA("PELK_THREADS", value, sizeof value);
    if (length == 0 || length >= sizeof value) return 1;
    return ThreadCountSetting(value, 1, AffinityProcessors());
}
