// Running the engine on pictures and frames.
#pragma once

#include "engine/settings/filter_config.h"
#include "engine/threads/worker_pool.h"
#include "cli/picture.h"

// Holds a reference to the filter's shared work tables while it lives.
// Every build is balanced by a release, failed or not.
class WorkTablesHold {
public:
    WorkTablesHold();
    ~WorkTablesHold();
    WorkTablesHold(const WorkTablesHold&) = delete;
    WorkTablesHold& operator=(const WorkTablesHold&) = delete;

    bool Ready() const { return ready_; }

private:
    bool ready_;
};

// The filtered picture: colour from the filter, alpha as it was.
Picture FilterPicture(const Picture& source, const FilterConfig& config, WorkerPool& filter);
