// The host unloads Pelk.vdf after the last endProc: no worker of ours is
// left running code that is gone. A program of its own, since it unloads
// the module that the other tests keep loaded.
#include <gtest/gtest.h>

#include "tests/virtualdub/host_bitmap.h"
#include "tests/virtualdub/test_host.h"

namespace {

TEST(ModuleUnload, FreeLibraryAfterTheLastEndLeavesNoThreadOfOurs) {
    SetEnvironmentVariableA("PELK_THREADS", "6");
    const int threadsBefore = testhost::ProcessThreadCount();
    {
        testhost::HostSession host;
        ASSERT_EQ(host.Init(), 0);
        testhost::FilterInstance instance(*host.Definition());
        HostBitmap source = MakeHostBitmap(80, 60, 0, false, 0);
        WriteImage(source, NoisyImage(80, 60, 3));
        HostBitmap output = MakeHostBitmap(80, 60, 0, false, 0);
        DescribeBitmap(source, instance.source);
        DescribeBitmap(output, instance.output);
        instance.Init();
        ASSERT_EQ(instance.Start(), 0);
        EXPECT_EQ(instance.Run(), 0);
        EXPECT_EQ(testhost::ProcessThreadCount(), threadsBefore + 5);
        EXPECT_EQ(instance.End(), 0);
        host.Deinit();
    }
    EXPECT_EQ(testhost::ProcessThreadCount(), threadsBefore);

    const HMODULE module = testhost::LoadPelk().handle;
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(FreeLibrary(module));
    char path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(module, path, sizeof path), 0u) << "the module is still loaded";
    // A thread of ours would crash the process in code that is gone by now.
    Sleep(200);
    EXPECT_EQ(testhost::ProcessThreadCount(), threadsBefore);
}

}  // namespace
