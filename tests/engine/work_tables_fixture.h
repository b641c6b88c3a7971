// Holds one reference to the shared work tables for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include "engine/filter/work_tables.h"

class WithWorkTables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(BuildWorkTables(), 0); }
    void TearDown() override { ReleaseWorkTables(); }
};
