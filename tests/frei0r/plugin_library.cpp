/*
 * Turns a shared object into a table of function pointers by looking up each entry point by name.
 * Opening empties the table, loads the library and stops at the first name it cannot find, then
 * closes the library again, so the caller ends up with either a full table or an empty one. The
 * pointers lead into the loaded library and are cleared with the handle when it is closed.
 */
#include "tests/frei0r/plugin_library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool Find(void* handle, const char* name, Function& function, std::string& error) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        error = std::string("missing entry point ") + name;
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

bool OpenPluginLibrary(const std::string& path, PluginLibrary& library, std::string& error) {
    library = PluginLibrary{};
    // RTLD_NOW makes unresolved functions fail here, with a reason, rather than at their first
    // call; RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        error = dlerror();
        return false;
    }
    void* h = library.handle;
    const bool found = Find(h, "f0r_init", library.init, error) &&
                       Find(h, "f0r_deinit", library.deinit, error) &&
                       Find(h, "f0r_get_plugin_info", library.getPluginInfo, error) &&
                       Find(h, "f0r_get_param_info", library.getParamInfo, error) &&
                       Find(h, "f0r_construct", library.construct, error) &&
                       Find(h, "f0r_destruct", library.destruct, error) &&
                       Find(h, "f0r_set_param_value", library.setParamValue, error) &&
                       Find(h, "f0r_get_param_value", library.getParamValue, error) &&
                       Find(h, "f0r_update", library.update, error) &&
                       Find(h, "f0r_update2", library.update2, error);
    if (!found) ClosePluginLibrary(library);
    return found;
}

void ClosePluginLibrary(PluginLibrary& library) {
    if (library.handle != nullptr) dlclose(library.handle);
    library = PluginLibrary{};
}
