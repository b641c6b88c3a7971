// An instance's hold on the process's shared worker pool (shared_pool.h),
// let go of when the record that owns it ends.
#pragma once

class SharedPoolHold {
public:
    SharedPoolHold();
    // The last hold to end stops and joins the workers.
    ~SharedPoolHold();
    SharedPoolHold(const SharedPoolHold&) = delete;
    SharedPoolHold& operator=(const SharedPoolHold&) = delete;
};
