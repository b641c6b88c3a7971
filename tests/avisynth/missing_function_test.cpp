// The plugin in an AviSynth+ that lacks a function it needs: its init and
// every call of Pelk name the function, instead of the script learning only
// that there is no function named Pelk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#define AVSC_NO_DECLSPEC
#define EXTERNAL_AVS_C_API_LOADER
#include <avisynth_c.h>

namespace {

using Init = const char* (*)(AVS_ScriptEnvironment*);
using Registered = AVS_ApplyFunc (*)(const char**);

TEST(AviSynthPluginInit, NamesTheMissingFunctionInItsAnswerAndInEveryCallOfPelk) {
    // Loaded local, as AviSynth+ loads itself in most hosts.
    void* avisynth = dlopen(PELK_STUB_AVISYNTH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(avisynth, nullptr) << dlerror();
    void* plugin = dlopen(PELK_AVISYNTH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    for (const char* entry : {"avisynth_c_plugin_init2", "avisynth_c_plugin_init"}) {
        const auto init = reinterpret_cast<Init>(dlsym(plugin, entry));
        ASSERT_NE(init, nullptr) << entry;
        const std::string answer = init(nullptr);
        EXPECT_THAT(answer, testing::StartsWith("Pelk: "));
        EXPECT_THAT(answer, testing::HasSubstr("avs_new_c_filter")) << entry;
    }

    const auto registered = reinterpret_cast<Registered>(dlsym(avisynth, "stub_registered_function"));
    ASSERT_NE(registered, nullptr);
    const char* name = nullptr;
    const AVS_ApplyFunc apply = registered(&name);
    ASSERT_NE(apply, nullptr) << "Pelk was not registered";
    EXPECT_STREQ(name, "Pelk");
    const AVS_Value result = apply(nullptr, avs_void, nullptr);
    ASSERT_TRUE(avs_is_error(result));
    EXPECT_THAT(avs_as_error(result), testing::HasSubstr("avs_new_c_filter"));
}

} // namespace
