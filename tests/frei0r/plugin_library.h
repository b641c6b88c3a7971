// The built pelk.so, opened the way a frei0r host opens it: by dlopen and
// the entry points' names.
#pragma once

extern "C" {
#include <frei0r.h>
}

#include <string>

struct PluginLibrary {
    void* handle = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                    uint32_t*) = nullptr;
};

// Opens `path` and finds every entry point; on failure returns false with
// the loader's reason.
bool OpenPluginLibrary(const std::string& path, PluginLibrary& library, std::string& error);
void ClosePluginLibrary(PluginLibrary& library);
