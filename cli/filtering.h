// Running the engine on pictures and frames.
#pragma once

#include "engine/settings/filter_config.h"
#include "engine/host/work_tables_hold.h"
#include "engine/threads/worker_pool.h"
#include "cli/picture.h"

// The filtered picture: colour from the filter, alpha as it was.
Picture FilterPicture(const Picture& source, const FilterConfig& config, WorkerPool& filter);
