/*
 * Finds the AviSynth library already in the process and fills a table of function pointers from it
 * by name. LoadAvsApi runs LoadAll once, which gets the library from FindAviSynth and looks up one
 * name after another through Find, stopping at the first that is missing. Both platform branches
 * supply the same Library, FindAviSynth and FindFunction, so the code after them is shared.
 */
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

using Library = HMODULE;

Library FindAviSynth() { return GetModuleHandleW(L"AviSynth.dll"); }

void* FindFunction(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}

#else

using Library = void*;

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
    // Statically linked hosts carry the functions themselves.
    if (dlsym(RTLD_DEFAULT, "avs_add_function") != nullptr) return RTLD_DEFAULT;
    void* library = nullptr;
    dl_iterate_phdr(FindLoadedAviSynth, &library);
    return library;
}

void* FindFunction(Library library, const char* name) { return dlsym(library, name); }

#endif

template <typename Function> bool Find(Library library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(FindFunction(library, name));
    return function != nullptr;
}

bool LoadAll(AvsApi& api) {
    const Library library = FindAviSynth();
    if (library == nullptr) return false;
// The name serves both as the text to look up and as the AvsApi member to fill, so the member's
// type decides the cast in Find.
#define PELK_FIND(name) Find(library, #name, api.name)
    return PELK_FIND(avs_add_function) && PELK_FIND(avs_new_c_filter) &&
           PELK_FIND(avs_set_to_clip) && PELK_FIND(avs_take_clip) && PELK_FIND(avs_release_clip) &&
           PELK_FIND(avs_get_video_info) && PELK_FIND(avs_get_frame) &&
           PELK_FIND(avs_clip_get_error) &&
           PELK_FIND(avs_release_video_frame) && PELK_FIND(avs_new_video_frame_p) &&
           PELK_FIND(avs_get_pitch_p) && PELK_FIND(avs_get_read_ptr_p) &&
           PELK_FIND(avs_get_write_ptr_p) && PELK_FIND(avs_save_string) && PELK_FIND(avs_invoke) &&
           PELK_FIND(avs_release_value) && PELK_FIND(avs_check_version) &&
           PELK_FIND(avs_bits_per_component) && PELK_FIND(avs_is_y) && PELK_FIND(avs_is_yuva) &&
           PELK_FIND(avs_is_planar_rgb) && PELK_FIND(avs_is_planar_rgba) &&
           PELK_FIND(avs_get_plane_width_subsampling) &&
           PELK_FIND(avs_get_plane_height_subsampling) && PELK_FIND(avs_get_frame_props_ro) &&
           PELK_FIND(avs_prop_get_int);
#undef PELK_FIND
}

} // namespace

const AvsApi* LoadAvsApi() {
    static AvsApi api{};
    // Declared after api because LoadAll writes into it. A failure is remembered as well: later
    // calls return null without searching again.
    static const bool loaded = LoadAll(api);
    return loaded ? &api : nullptr;
}
