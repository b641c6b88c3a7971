// The per-instance procedures that involve no frames: initProc, paramProc
// and stringProc, called the way the host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/engine/describe_config.h"
#include "tests/virtualdub/test_host.h"

namespace {

using testhost::FilterInstance;
using testhost::HostSession;

class Instance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host.Init(), 0); }
    HostSession host;
};

TEST_F(Instance, InitFillsABlockOfAnyBytesWithTheDefaults) {
    const FilterConfig defaults{7, 4, 255, 20, 127, 0, 0, 0};
    for (const int fill : {0x00, 0xFF, 0xA5, 0x01, 0x80}) {
        SCOPED_TRACE("block filled with " + std::to_string(fill));
        FilterInstance instance(*host.Definition(), static_cast<std::uint8_t>(fill));
        ASSERT_EQ(instance.BlockSize(), 32);
        EXPECT_EQ(instance.Init(), 0);
        EXPECT_EQ(instance.Config(), defaults) << DescribeConfig(instance.Config());
    }
}

// A configured instance that the host re-creates from a byte copy keeps
// working without any procedure of the filter: the block holds only settings.
TEST_F(Instance, InitOverwritesAConfiguredInstance) {
    FilterInstance instance(*host.Definition());
    instance.CallScript("Config", {16, 9, 3, -7, 0, 2, 1, 1});
    EXPECT_EQ(instance.Init(), 0);
    EXPECT_EQ(instance.Config(), (FilterConfig{7, 4, 255, 20, 127, 0, 0, 0}));
}

TEST_F(Instance, ParamAsksForSeparateBuffersAndChangesNeitherBitmap) {
    FilterInstance instance(*host.Definition());
    instance.Init();
    std::uint32_t pixels[4] = {};
    instance.source = VFBitmap{nullptr, pixels, nullptr, 32, 2, 2, 16, 8, 32, 0};
    instance.output = instance.source;  // the host copies src into dst before each call
    const VFBitmap sourceBefore = instance.source;
    const VFBitmap outputBefore = instance.output;

    EXPECT_EQ(instance.Param(), 1L);
    EXPECT_EQ(std::memcmp(&instance.source, &sourceBefore, sizeof sourceBefore), 0);
    EXPECT_EQ(std::memcmp(&instance.output, &outputBefore, sizeof outputBefore), 0);
    EXPECT_EQ(instance.Param(), 1L);  // the host asks again on every chain preparation
}

TEST_F(Instance, StringLeavesTheHostsBufferAsItWas) {
    FilterInstance instance(*host.Definition());
    instance.Init();
    auto buffer = std::make_unique<char[]>(2048);
    std::memset(buffer.get(), 0x5A, 2048);
    instance.String(buffer.get());
    for (int k = 0; k < 2048; ++k) ASSERT_EQ(buffer[k], 0x5A) << "byte " << k;
}

}  // namespace
