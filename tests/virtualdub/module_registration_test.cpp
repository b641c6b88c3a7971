// Loading and registering the module, as the host does at start-up and
// whenever it creates an instance.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/virtualdub/test_host.h"

namespace {

using testhost::HostSession;

#if defined(_WIN64)
// The byte count the module must pass to addFilter. It depends on the pointer width, hence one
// value for each kind of build.
constexpr int kDefinitionSize = 176;
#else
constexpr int kDefinitionSize = 88;
#endif

TEST(ModuleRegistration, RegistersOneFilterWithItsRecordAndWritesTheVersions) {
    HostSession host;
    ASSERT_TRUE(host.Loaded()) << testhost::LoadPelk().error;
    // Any value other than 8 works here: the check after Init then proves that the module wrote
    // the version itself.
    host.version = 20;  // VirtualDub2 passes its own version in
    ASSERT_EQ(host.Init(), 0);
    EXPECT_EQ(host.version, 8);
    EXPECT_EQ(host.compatibleVersion, 4);

    const testhost::RegistrationLog& log = host.Log();
    EXPECT_EQ(log.addFilterCalls, 1);
    EXPECT_EQ(log.module, &host.module);
    EXPECT_EQ(log.offeredSize, kDefinitionSize);
    ASSERT_NE(log.offered, nullptr);
    // This is the host's copy, so the strings and sizes below also show that the offered size
    // covered these fields.
    const FilterDefinition& definition = *host.Definition();
    EXPECT_STREQ(definition.name, "Pelk v1.0");
    EXPECT_STREQ(definition.maker, "Orrinbel");
    EXPECT_STREQ(definition.desc,
                 "Tressimor v1.0 by Orrinbel\n\nUses the combined average/median algorithm to "
                 "suppress different kinds of video artifacts.");
    EXPECT_EQ(definition.private_data, nullptr);
    // FilterInstance sizes its block from this number: 32 bytes make four 8-byte words.
    EXPECT_EQ(definition.inst_data_size, 32);
}

TEST(ModuleRegistration, TheRecordLeavesTheHostLinksEmptyAndSetsExactlyItsProcedures) {
    HostSession host;
    ASSERT_EQ(host.Init(), 0);
    // The links are read from the module's own record, not from the host's copy. AddFilter sets
    // `module` in the copy, so the null check would fail there.
    const FilterDefinition& offered = *host.Log().offered;
    EXPECT_EQ(offered.next, nullptr);
    EXPECT_EQ(offered.prev, nullptr);
    EXPECT_EQ(offered.module, nullptr);

    const FilterDefinition& definition = *host.Definition();
    EXPECT_NE(definition.initProc, nullptr);
    EXPECT_NE(definition.runProc, nullptr);
    EXPECT_NE(definition.paramProc, nullptr);
    EXPECT_NE(definition.configProc, nullptr);
    EXPECT_NE(definition.stringProc, nullptr);
    EXPECT_NE(definition.startProc, nullptr);
    EXPECT_NE(definition.endProc, nullptr);
    EXPECT_NE(definition.fssProc, nullptr);
    // A null pointer tells the host that the procedure does not exist. Adding one of these to the
    // module means moving its line to the group above.
    EXPECT_EQ(definition.deinitProc, nullptr);
    EXPECT_EQ(definition.stringProc2, nullptr);
    EXPECT_EQ(definition.serializeProc, nullptr);
    EXPECT_EQ(definition.deserializeProc, nullptr);
    EXPECT_EQ(definition.copyProc, nullptr);
}

TEST(ModuleRegistration, TheScriptObjectDeclaresOnlyConfigWithEightIntegers) {
    HostSession host;
    ASSERT_EQ(host.Init(), 0);
    const ScriptObject* script = host.Definition()->script_obj;
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->lookup, nullptr);
    EXPECT_EQ(script->objects, nullptr);
    const ScriptFunctionEntry* functions = script->functions;
    ASSERT_NE(functions, nullptr);
    EXPECT_NE(functions[0].handler, nullptr);
    EXPECT_STREQ(functions[0].name, "Config");
    // The 0 stands for no return value, and each i for one integer argument, eight in all.
    EXPECT_STREQ(functions[0].signature, "0iiiiiiii");
    // The empty entry ends the table. CallScript walks the entries until it meets a null handler,
    // so without this one a search for an unknown name would run past the array.
    EXPECT_EQ(functions[1].handler, nullptr);
    EXPECT_EQ(functions[1].name, nullptr);
    EXPECT_EQ(functions[1].signature, nullptr);
}

TEST(ModuleRegistration, ARefusedRegistrationFailsTheInitAndWritesNoVersion) {
    HostSession host;
    // Neither number is one that a successful init writes (8 and 4), so finding them unchanged
    // shows that the refused call stored nothing.
    host.version = 99;
    host.compatibleVersion = 98;
    EXPECT_EQ(host.Init(false), 1);
    // AddFilter counts the call before it refuses, so 1 means that the module asked once and did
    // not try again.
    EXPECT_EQ(host.Log().addFilterCalls, 1);
    EXPECT_EQ(host.version, 99);
    EXPECT_EQ(host.compatibleVersion, 98);
}

TEST(ModuleRegistration, DeinitHandsBackThePointerTheHostReturned) {
    HostSession host;
    ASSERT_EQ(host.Init(), 0);
    FilterDefinition* returned = host.Definition();
    // If both pointers were equal, the last check could not tell which of them the module handed
    // back.
    ASSERT_NE(returned, host.Log().offered);  // the host's copy, not the module's record
    // Deinit also clears the session's flag, so the destructor does not deinit a second time.
    host.Deinit();
    EXPECT_EQ(host.Log().removeFilterCalls, 1);
    EXPECT_EQ(host.Log().removed, returned);
}

// The host inits and deinits the module at start-up and inits it again for
// every instance it creates; a refusal in between leaves no trace.
TEST(ModuleRegistration, RegistersAgainAfterDeinitAndAfterARefusal) {
    for (const bool accept : {true, false, true, true}) {
        SCOPED_TRACE(accept ? "host accepts" : "host refuses");
        // Each round gets a fresh session, whose constructor clears the log and the host's copy.
        // After a refusal Init has returned 1, so the destructor skips module deinit.
        HostSession host;
        ASSERT_EQ(host.Init(accept), accept ? 0 : 1);
        if (!accept) continue;
        EXPECT_STREQ(host.Definition()->name, "Pelk v1.0");
        host.Deinit();
        EXPECT_EQ(host.Log().removed, host.Log().returned);
    }
}

}  // namespace
