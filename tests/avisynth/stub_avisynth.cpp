// A stand-in for libavisynth.so that has avs_add_function and nothing else
// of the C interface: an AviSynth+ too old or too cut down for the plugin.
// It keeps what the plugin registered for the test to call.
#define AVSC_NO_DECLSPEC
#define EXTERNAL_AVS_C_API_LOADER
#include <avisynth_c.h>

#include <string>

namespace {

std::string registeredName;
AVS_ApplyFunc registeredApply = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) int AVSC_CC
avs_add_function(AVS_ScriptEnvironment*, const char* name, const char*, AVS_ApplyFunc apply,
                 void*) {
    registeredName = name;
    registeredApply = apply;
    return 0;
}

extern "C" __attribute__((visibility("default"))) AVS_ApplyFunc
stub_registered_function(const char** name) {
    *name = registeredName.c_str();
    return registeredApply;
}
