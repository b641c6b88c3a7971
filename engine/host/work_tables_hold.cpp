/*
 * Records whether BuildWorkTables returned 0; the destructor releases either way.
 */
#include "engine/host/work_tables_hold.h"

#include "engine/filter/work_tables.h"

WorkTablesHold::WorkTablesHold() : ready_(BuildWorkTables() == 0) {}

WorkTablesHold::~WorkTablesHold() { ReleaseWorkTables(); }
