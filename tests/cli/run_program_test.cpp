// The time limit of RunProgram, which keeps a hung program from blocking a
// test run: a program past it is killed and reported with the threads it
// still had, one within it is not.
#include <chrono>
#include <csignal>

#include <gtest/gtest.h>

#include "tests/cli/run_program.h"

namespace {

TEST(RunProgram, AProgramPastItsTimeLimitIsKilledAndSaysSo) {
    ProgramSetup setup;
    setup.timeLimitSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun hung = RunProgram("/bin/sleep", {"60"}, setup);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.threadsLeft, 1);
    EXPECT_EQ(hung.exitCode, 128 + SIGKILL);

    setup.timeLimitSeconds = 60;
    const ProgramRun quick = RunProgram("/bin/sh", {"-c", "echo done; exit 3"}, setup);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.exitCode, 3);
    EXPECT_EQ(quick.standardOutput, "done\n");
}

} // namespace
