// Loading and registering the module, as the host does at start-up and
// whenever it creates an instance.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/win/test_host.h"

namespace {

using testhost::HostSession;

#if defined(_WIN64)
// Loads the module through a HostSession, runs its Init, then checks the versions written back and
// the registration log: one call, made with the host's own module record, offering a definition of
// the expected size and texts.
constexpr int kDefinitionSize = 176;
#else
// Pointers take 4 bytes here instead of 8, so the record is smaller.
constexpr int kDefinitionSize = 88;
#endif

TEST(ModuleRegistration, RegistersOneFilterWithItsRecordAndWritesTheVersions) {
    HostSession host;
    ASSERT_TRUE(host.Loaded()) << testhost::LoadPelk().error;
    ASSERT_EQ(host.Init(), 0);
    EXPECT_EQ(host.version, 8);
    EXPECT_EQ(host.compatibleVersion, 4);

    const testhost::RegistrationLog& log = host.Log();
    EXPECT_EQ(log.addFilterCalls, 1);
    EXPECT_EQ(log.module, &host.module);
    EXPECT_EQ(log.offeredSize, kDefinitionSize);
    // Ends the test before the definition is read if no record was offered.
    ASSERT_NE(log.offered, nullptr);
    const FilterDefinition& definition = *host.Definition();
    EXPECT_STREQ(definition.name, "Pelk v1.0");
    EXPECT_STREQ(definition.maker, "Orrinbel");
    EXPECT_STREQ(definition.desc,
                 "Tressimor v1.0 by Orrinbel\n\nUses the combined average/median algorithm to "
                 "suppress different kinds of video artifacts.");
    EXPECT_EQ(definition.inst_data_size, 32);
}

}  // namespace
