// The one worker pool of a plugin's process, shared by all its filter
// instances: started by the first frame that asks for more than one thread,
// stopped and joined when the last instance lets go of it, so that the host
// can unload the plugin with no thread of ours left behind. Its workers are
// never started or joined at load or unload.
#pragma once

#include "engine/frame/deep_frame_view.h"
#include "engine/frame/frame_view.h"
#include "engine/settings/filter_config.h"
#include "engine/threads/worker_pool.h"

// An instance starts filtering (a start procedure, a constructor).
void HoldSharedPool();

// Balances one HoldSharedPool; the last one stops and joins the workers.
void ReleaseSharedPool();

// Stops and joins the workers now, however many holds are left (for a
// plugin's unload hook). Frames filtered later use the caller's thread alone.
void StopSharedPool();

// Filters as FilterFrame does. With `threads` above 1 and the pool held, the
// workers help, started with `threads` threads when none run (a running pool
// keeps its count until it stops); otherwise, or when no worker could be
// started, the caller's thread filters alone and no thread is started.
// Several callers may filter at the same time.
void FilterWithSharedPool(const FrameView& source, const FrameView& output,
                          const FilterConfig& config, int threads) noexcept;

// FilterDeepFrame's result and return value, made as FilterWithSharedPool
// makes 8-bit frames.
int FilterDeepWithSharedPool(const DeepFrameView& source, const DeepFrameView& output,
                             const FilterConfig& config, int threads) noexcept;

// The threads of the running pool (a caller and its workers), 0 when none runs.
int SharedPoolThreadCount();

// How the pool starts its threads, until set again; StartThread by default.
void SetSharedPoolThreadStarter(ThreadStarter start);
