#include "avisynth/avs_api.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#endif

namespace {

#ifdef _WIN32

// A null handle is a library that is not loaded.
struct Library {
    HMODULE handle = nullptr;
    bool found = false;
};

Library FindAviSynth() {
    const HMODULE handle = GetModuleHandleW(L"AviSynth.dll");
    return Library{handle, handle != nullptr};
}

void* FindFunction(const Library& library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library.handle, name));
}

#else

// `handle` may be RTLD_DEFAULT, which glibc defines as a null pointer: a
// found library is told by `found`, never by the handle.
struct Library {
    void* handle = nullptr;
    bool found = false;
};

// Each loaded object whose file name starts "libavisynth.so", the first one
// that is already loaded wins; the host may have loaded it with RTLD_LOCAL,
// where a global lookup would not find its functions.
int FindLoadedAviSynth(dl_phdr_info* info, size_t /*size*/, void* data) {
    const char* path = info->dlpi_name;
    if (path == nullptr) return 0;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    // Compares the 14 characters of the prefix only, so a file name with a version after ".so"
    // matches too.
    if (std::strncmp(name, "libavisynth.so", 14) != 0) return 0;
    // RTLD_NOLOAD gives a handle to an object already in memory and loads nothing new.
    void* library = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return 0;
    *static_cast<void**>(data) = library;
    // A nonzero return ends dl_iterate_phdr, which keeps a later match from replacing this one.
    return 1;
}

Library FindAviSynth() {
    // A host linked with the library, or one that loaded it RTLD_GLOBAL (or
    // carries the functions itself), has them in the global scope.
    if (dlsym(RTLD_DEFAULT, "avs_add_function") != nullptr) return Library{RTLD_DEFAULT, true};
    void* library = nullptr;
    dl_iterate_phdr(FindLoadedAviSynth, &library);
    return Library{library, library != nullptr};
}

void* FindFunction(const Library& library, const char* name) {
    return dlsym(library.handle, name);
}

#endif

struct ApiLookup {
    AvsApi api{};
    bool complete = false;
    std::string failure; // why not complete
};

template <typename Function>
bool Find(const Library& library, const char* name, Function& function, std::string& failure) {
    function = reinterpret_cast<Function>(FindFunction(library, name));
    if (function != nullptr) return true;
    failure = std::string("AviSynth+ lacks the function ") + name +
              " (AviSynth+ 3.6 or later is needed)";
    return false;
}

ApiLookup LoadAll() {
    ApiLookup lookup;
    const Library library = FindAviSynth();
    if (!library.found) {
        lookup.failure = "no AviSynth+ library is loaded in this program";
        return lookup;
    }
    AvsApi& api = lookup.api;
    std::string& failure = lookup.failure;
#define PELK_FIND(name) Find(library, #name, api.name, failure)
    lookup.complete =
        PELK_FIND(avs_add_function) && PELK_FIND(avs_new_c_filter) &&
        PELK_FIND(avs_set_to_clip) && PELK_FIND(avs_take_clip) && PELK_FIND(avs_release_clip) &&
        PELK_FIND(avs_get_video_info) && PELK_FIND(avs_get_frame) &&
        PELK_FIND(avs_clip_get_error) && PELK_FIND(avs_release_video_frame) &&
        PELK_FIND(avs_new_video_frame_p) && PELK_FIND(avs_get_pitch_p) &&
        PELK_FIND(avs_get_read_ptr_p) && PELK_FIND(avs_get_write_ptr_p) &&
        PELK_FIND(avs_save_string) && PELK_FIND(avs_invoke) && PELK_FIND(avs_release_value) &&
        PELK_FIND(avs_check_version) && PELK_FIND(avs_bits_per_component) &&
        PELK_FIND(avs_is_y) && PELK_FIND(avs_is_yuva) && PELK_FIND(avs_is_planar_rgb) &&
        PELK_FIND(avs_is_planar_rgba) && PELK_FIND(avs_get_plane_width_subsampling) &&
        PELK_FIND(avs_get_plane_height_subsampling) && PELK_FIND(avs_get_frame_props_ro) &&
        PELK_FIND(avs_prop_get_int);
#undef PELK_FIND
    return lookup;
}

const ApiLookup& Lookup() {
    static const ApiLookup lookup = LoadAll();
    return lookup;
}

} // namespace

const AvsApi* LoadAvsApi() { return Lookup().complete ? &Lookup().api : nullptr; }

const std::string& AvsApiFailure() { return Lookup().failure; }

avs_add_function_func FoundAvsAddFunction() { return Lookup().api.avs_add_function; }
