// A reference to the filter's shared work tables, held as long as the
// record that owns it lives, so that no error path can forget to release it.
#pragma once

class WorkTablesHold {
public:
    // Builds the tables, or takes a reference to those already built. Every
    // hold releases its reference when it ends, failed or not.
    WorkTablesHold();
    ~WorkTablesHold();
    WorkTablesHold(const WorkTablesHold&) = delete;
    WorkTablesHold& operator=(const WorkTablesHold&) = delete;

    // False when memory ran out while building them.
    bool Ready() const { return ready_; }

private:
    bool ready_;
};
