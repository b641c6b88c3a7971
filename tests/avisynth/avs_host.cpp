/*
 * Runs AviSynth+ inside the test program through a table of C interface functions looked up by
 * name at run time. The constructor goes in a fixed order (library, function table, script
 * environment, test source, plugin) and leaves a text in failure_ when a step fails, after which
 * no script should be evaluated. Evaluate turns a script into a clip the caller must release; the
 * read methods fetch a frame from such a clip, copy what they need and release the frame. The
 * source filters are plain callbacks that cannot see the host object, so they reach the function
 * table and the stored pictures through namespace-level variables, which the host fills before it
 * registers the function that reads them.
 */
#include "tests/avisynth/avs_host.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Mixes the bits with xor-shifts and multiplications by odd constants. Unsigned arithmetic wraps,
// so the result is the same on every platform, and each step can be undone, so different inputs
// give different outputs. Zero stays zero.
std::uint32_t Hash(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

// A smooth slope with grain and the odd speck, byte by byte of each row.
std::uint8_t TestSample(int seed, int n, int plane, int x, int y) {
    // Each coordinate gets its own odd multiplier before the xor, so that swapping two of them, x
    // and y say, does not give the same noise.
    const std::uint32_t noise = Hash(static_cast<std::uint32_t>(seed) * 0x9e3779b9U ^
                                     static_cast<std::uint32_t>(n) * 0x85ebca6bU ^
                                     static_cast<std::uint32_t>(plane) * 0xc2b2ae35U ^
                                     static_cast<std::uint32_t>(x) * 0x27d4eb2fU ^
                                     static_cast<std::uint32_t>(y) * 0x165667b1U);
    // About one sample in 64 is a speck, and the next bit of the noise chooses white or black.
    // With seed, frame, plane, x and y all zero the noise is 0, so that sample is a black speck.
    if ((noise & 63) == 0) return (noise & 64) != 0 ? 255 : 0;
    // The slope runs from 28 to 227 and the grain from -16 to 16, so the sum stays within 12 to
    // 243 and needs no clamp. For x=10, y=4, n=1, plane=1 the slope is (30 + 8 + 5 + 60) % 200 +
    // 28 = 131.
    const int slope = (x * 3 + y * 2 + n * 5 + plane * 60) % 200 + 28;
    const int grain = static_cast<int>((noise >> 8) % 33) - 16;
    return static_cast<std::uint8_t>(slope + grain);
}

} // namespace

// Filled by the constructor, which uses the member's own name as the name to look up: a member
// must be spelled exactly like the library's export.
struct AvsHost::Api {
    avs_create_script_environment_func avs_create_script_environment;
    avs_delete_script_environment_func avs_delete_script_environment;
    avs_invoke_func avs_invoke;
    avs_add_function_func avs_add_function;
    avs_new_c_filter_func avs_new_c_filter;
    avs_set_to_clip_func avs_set_to_clip;
    avs_take_clip_func avs_take_clip;
    avs_release_clip_func avs_release_clip;
    avs_release_value_func avs_release_value;
    avs_get_video_info_func avs_get_video_info;
    avs_get_frame_func avs_get_frame;
    avs_clip_get_error_func avs_clip_get_error;
    avs_release_video_frame_func avs_release_video_frame;
    avs_new_video_frame_a_func avs_new_video_frame_a;
    avs_get_pitch_p_func avs_get_pitch_p;
    avs_get_row_size_p_func avs_get_row_size_p;
    avs_get_height_p_func avs_get_height_p;
    avs_get_read_ptr_p_func avs_get_read_ptr_p;
    avs_get_write_ptr_p_func avs_get_write_ptr_p;
    avs_get_frame_props_ro_func avs_get_frame_props_ro;
    avs_prop_get_int_func avs_prop_get_int;
    avs_save_string_func avs_save_string;
};

// In a Windows build "/build/a.dll" becomes "Z:\build\a.dll", while a path that already starts
// with a drive letter only has its slashes turned. Elsewhere the path comes back unchanged.
std::string HostPath(const char* path) {
    std::string converted = path;
#ifdef _WIN32
    if (!converted.empty() && converted[0] == '/') converted = "Z:" + converted;
    for (char& c : converted) {
        if (c == '/') c = '\\';
    }
#endif
    return converted;
}

const char* HostKind() {
#ifdef PELK_AVISYNTH_LINKED
    return "linked";
#else
    return "loaded";
#endif
}

namespace {

void* OpenLibrary(const char* path) {
#ifdef _WIN32
    // The compiler runtime DLLs lie beside AviSynth.dll.
    return reinterpret_cast<void*>(LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
#elif defined(PELK_AVISYNTH_LINKED)
    // Linked with the library: its functions are in the program's global
    // scope, as in a host built against libavisynth.so.
    (void)path;
    // A null path gives a handle for the program itself, through which dlsym also finds the
    // libraries it was linked with.
    return dlopen(nullptr, RTLD_NOW);
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later, so the plugin cannot
    // count on finding them in the global scope.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

void* FindFunction(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

// The pointer type is deduced from the table's member, so the cast follows the header's typedef. A
// missing name leaves the member null and returns false.
template <typename Function> bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(FindFunction(library, name));
    return function != nullptr;
}

// Belongs to one TestSource filter: allocated when the filter is made, reached through its
// user_data and deleted by SourceFree.
struct SourceData {
    const AvsHost::Api* api;
    int seed;
};

// The bits of each sample of a planar clip: 8, or 10 to 16 in 16-bit words.
int SampleBits(int pixelType) {
    switch (pixelType & AVS_CS_SAMPLE_BITS_MASK) {
    case AVS_CS_SAMPLE_BITS_10: return 10;
    case AVS_CS_SAMPLE_BITS_12: return 12;
    case AVS_CS_SAMPLE_BITS_14: return 14;
    case AVS_CS_SAMPLE_BITS_16: return 16;
    default: return 8;
    }
}

// TestSource is registered without user data and finds the function table here, so this must be
// set before a script can call it.
const AvsHost::Api* sourceApi = nullptr;

int RowBytes(const AvsHost::Api& api, const AVS_VideoFrame* frame, int plane) {
    return api.avs_get_row_size_p(frame, plane);
}

// Fills a new frame of the clip's own format and hands it to the caller, who releases it. The
// picture depends on nothing but the seed, frame number, plane index and position, so a frame can
// be made again, in any order or on several threads, with the same result.
AVS_VideoFrame* AVSC_CC SourceFrame(AVS_FilterInfo* info, int n) {
    const SourceData& data = *static_cast<SourceData*>(info->user_data);
    const AvsHost::Api& api = *data.api;
    AVS_VideoFrame* frame = api.avs_new_video_frame_a(info->env, &info->vi, FRAME_ALIGN);
    const int type = info->vi.pixel_type;
    const bool planar = (type & AVS_CS_PLANAR) != 0;
    const bool rgb = (type & AVS_CS_BGR) != 0;
    // The mask leaves out the sample depth, so this matches grey of 8 bits and of more.
    const bool grey = (type & AVS_CS_PLANAR_MASK) == (AVS_CS_GENERIC_Y & AVS_CS_PLANAR_FILTER);
    const bool alpha = (type & AVS_CS_RGBA_TYPE) != 0 || (type & AVS_CS_YUVA) != 0;
    const int rgbPlanes[] = {AVS_PLANAR_G, AVS_PLANAR_B, AVS_PLANAR_R, AVS_PLANAR_A};
    const int yuvPlanes[] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V, AVS_PLANAR_A};
    // A packed format has its channels, alpha included, interleaved in a single plane; this is why
    // planar is tested before alpha.
    const int count = !planar ? 1 : grey ? 1 : alpha ? 4 : 3;
    const int bits = planar ? SampleBits(type) : 8;
    for (int p = 0; p < count; ++p) {
        const int plane = !planar ? 0 : rgb ? rgbPlanes[p] : yuvPlanes[p];
        std::uint8_t* row0 = api.avs_get_write_ptr_p(frame, plane);
        const int pitch = api.avs_get_pitch_p(frame, plane);
        const int bytes = RowBytes(api, frame, plane);
        const int height = api.avs_get_height_p(frame, plane);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = row0 + static_cast<std::ptrdiff_t>(y) * pitch;
            if (bits == 8) {
                // x counts bytes, not pixels, so a packed RGB24 clip and an RGB32 clip of the same
                // size and seed show different pictures. The plane is given as the index p, not as
                // AviSynth+'s plane constant.
                for (int x = 0; x < bytes; ++x) row[x] = TestSample(data.seed, n, p, x, y);
                continue;
            }
            // The 8-bit picture in the high bits, its own grain below, within the depth.
            for (int x = 0; x < bytes / 2; ++x) {
                // Seed + 1 gives the low bits noise of their own. At 10 bits the mask is 3, so an
                // 8-bit sample of 131 becomes 131 * 4 plus 0 to 3, that is 524 to 527, and
                // shifting it back right by 2 gives 131 again.
                const int low = TestSample(data.seed + 1, n, p, x, y) & ((1 << (bits - 8)) - 1);
                const std::uint16_t word = static_cast<std::uint16_t>(
                    TestSample(data.seed, n, p, x, y) << (bits - 8) | low);
                std::memcpy(row + 2 * x, &word, 2);
            }
        }
    }
    return frame;
}

// Tells AviSynth+ that one instance may serve several threads at once. That holds because the
// frame functions here read their shared data and write nothing but the frame they have just made.
// Other hints are answered with 0.
int AVSC_CC SourceHints(AVS_FilterInfo*, int hint, int) {
    return hint == AVS_CACHE_GET_MTMODE ? AVS_MT_NICE_FILTER : 0;
}

void AVSC_CC SourceFree(AVS_FilterInfo* info) { delete static_cast<SourceData*>(info->user_data); }

// What StoredFrames plays. The frames are borrowed from the caller of AddStoredFrames and must
// outlive the clips made from them.
struct StoredFrames {
    const AvsHost::Api* api;
    const std::vector<std::vector<std::uint32_t>>* frames;
    int width;
    int height;
};

// One slot for the whole process, read at each frame request: adding new frames also changes what
// a StoredFrames clip made earlier would give.
StoredFrames storedFrames{};

// Wraps the frame number around the list, which must therefore not be empty. The copy uses the
// stored width and height rather than the clip's, so the template has to be an RGB32 clip of just
// that size.
AVS_VideoFrame* AVSC_CC StoredFrame(AVS_FilterInfo* info, int n) {
    const AvsHost::Api& api = *storedFrames.api;
    const std::vector<std::uint32_t>& pixels =
        (*storedFrames.frames)[static_cast<std::size_t>(n) % storedFrames.frames->size()];
    AVS_VideoFrame* frame = api.avs_new_video_frame_a(info->env, &info->vi, FRAME_ALIGN);
    std::uint8_t* row0 = api.avs_get_write_ptr_p(frame, 0);
    const int pitch = api.avs_get_pitch_p(frame, 0);
    const int width = storedFrames.width;
    const int height = storedFrames.height;
    for (int y = 0; y < height; ++y) {
        // RGB32 lies bottom-up in memory while the stored pixels are top-down: with a height of 3,
        // stored row 0 goes to memory row 2.
        std::memcpy(row0 + static_cast<std::ptrdiff_t>(height - 1 - y) * pitch,
                    pixels.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width) * 4);
    }
    return frame;
}

AVS_Value AVSC_CC StoredFramesSource(AVS_ScriptEnvironment* env, AVS_Value args, void*) {
    const AvsHost::Api& api = *storedFrames.api;
    AVS_FilterInfo* info = nullptr;
    // The template clip becomes the filter's child, and the new filter starts with its size,
    // format and length. The final 1 has the filter keep that child.
    AVS_Clip* clip = api.avs_new_c_filter(env, &info, avs_array_elt(args, 0), 1);
    info->get_frame = StoredFrame;
    info->set_cache_hints = SourceHints;
    AVS_Value result;
    // The value takes a reference of its own, so the one from avs_new_c_filter is given back;
    // without that release the filter would not be freed.
    api.avs_set_to_clip(&result, clip);
    api.avs_release_clip(clip);
    return result;
}

// Like StoredFrames, a borrowed list that must outlive its clips, but here each frame carries its
// own plane sizes.
struct StoredPlanes {
    const AvsHost::Api* api;
    const std::vector<RawPlanes>* frames;
};

StoredPlanes storedPlanes{};

// The planes of a planar clip in ReadPlanes' order: Y, U, V or red, green,
// blue (grey's Y alone), then alpha.
int PlaneOrder(int pixelType, int order[4]) {
    const bool rgb = (pixelType & AVS_CS_BGR) != 0;
    const bool grey =
        (pixelType & AVS_CS_PLANAR_MASK) == (AVS_CS_GENERIC_Y & AVS_CS_PLANAR_FILTER);
    const bool alpha = (pixelType & AVS_CS_RGBA_TYPE) != 0 || (pixelType & AVS_CS_YUVA) != 0;
    const int rgbPlanes[] = {AVS_PLANAR_R, AVS_PLANAR_G, AVS_PLANAR_B};
    const int yuvPlanes[] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V};
    int count = 0;
    for (int k = 0; k < (grey ? 1 : 3); ++k) order[count++] = rgb ? rgbPlanes[k] : yuvPlanes[k];
    if (alpha) order[count++] = AVS_PLANAR_A;
    return count;
}

// Copies the part that the stored planes and the template have in common: the smaller plane count,
// row length and height. What a larger template has beyond that is not written.
AVS_VideoFrame* AVSC_CC StoredPlanesFrame(AVS_FilterInfo* info, int n) {
    const AvsHost::Api& api = *storedPlanes.api;
    const RawPlanes& planes =
        (*storedPlanes.frames)[static_cast<std::size_t>(n) % storedPlanes.frames->size()];
    AVS_VideoFrame* frame = api.avs_new_video_frame_a(info->env, &info->vi, FRAME_ALIGN);
    int order[4];
    const int count = PlaneOrder(info->vi.pixel_type, order);
    for (int k = 0; k < count && k < planes.count; ++k) {
        std::uint8_t* row0 = api.avs_get_write_ptr_p(frame, order[k]);
        const int pitch = api.avs_get_pitch_p(frame, order[k]);
        const int bytes = std::min(planes.rowBytes[k], api.avs_get_row_size_p(frame, order[k]));
        const int rows = std::min(planes.rows[k], api.avs_get_height_p(frame, order[k]));
        for (int y = 0; y < rows; ++y) {
            // The stored row advances by its own full length, not by the `bytes` copied, so the
            // rows stay aligned when the template is narrower.
            std::memcpy(row0 + static_cast<std::ptrdiff_t>(y) * pitch,
                        planes.bytes[k].data() + static_cast<std::size_t>(y) * planes.rowBytes[k],
                        static_cast<std::size_t>(bytes));
        }
    }
    return frame;
}

AVS_Value AVSC_CC StoredPlanesSource(AVS_ScriptEnvironment* env, AVS_Value args, void*) {
    const AvsHost::Api& api = *storedPlanes.api;
    AVS_FilterInfo* info = nullptr;
    AVS_Clip* clip = api.avs_new_c_filter(env, &info, avs_array_elt(args, 0), 1);
    info->get_frame = StoredPlanesFrame;
    info->set_cache_hints = SourceHints;
    AVS_Value result;
    api.avs_set_to_clip(&result, clip);
    api.avs_release_clip(clip);
    return result;
}

// Both arguments are required by the "ci" signature it is registered with, so elements 0 and 1
// exist.
AVS_Value AVSC_CC TestSource(AVS_ScriptEnvironment* env, AVS_Value args, void*) {
    const AvsHost::Api& api = *sourceApi;
    AVS_FilterInfo* info = nullptr;
    AVS_Clip* clip = api.avs_new_c_filter(env, &info, avs_array_elt(args, 0), 1);
    // Owned by the filter from here on; free_filter below is what deletes it. The stored sources
    // set no free_filter because they allocate nothing.
    info->user_data = new SourceData{&api, avs_as_int(avs_array_elt(args, 1))};
    info->get_frame = SourceFrame;
    info->set_cache_hints = SourceHints;
    info->free_filter = SourceFree;
    AVS_Value result;
    api.avs_set_to_clip(&result, clip);
    api.avs_release_clip(clip);
    return result;
}

} // namespace

// Each early return leaves the later members null, which the destructor accepts.
AvsHost::AvsHost() {
    library_ = OpenLibrary(HostPath(PELK_AVISYNTH_LIBRARY).c_str());
    if (library_ == nullptr) {
        failure_ = "cannot load " + std::string(PELK_AVISYNTH_LIBRARY);
        return;
    }
    api_ = new Api{};
    Api& api = *api_;
// Uses the name twice, as a string for the lookup and as the member to fill. The chain below stops
// at the first name not found.
#define PELK_FIND(name) Find(library_, #name, api.name)
    const bool found =
        PELK_FIND(avs_create_script_environment) && PELK_FIND(avs_delete_script_environment) &&
        PELK_FIND(avs_invoke) && PELK_FIND(avs_add_function) && PELK_FIND(avs_new_c_filter) &&
        PELK_FIND(avs_set_to_clip) && PELK_FIND(avs_take_clip) && PELK_FIND(avs_release_clip) &&
        PELK_FIND(avs_release_value) && PELK_FIND(avs_get_video_info) && PELK_FIND(avs_get_frame) &&
        PELK_FIND(avs_clip_get_error) && PELK_FIND(avs_release_video_frame) &&
        PELK_FIND(avs_new_video_frame_a) && PELK_FIND(avs_get_pitch_p) &&
        PELK_FIND(avs_get_row_size_p) && PELK_FIND(avs_get_height_p) &&
        PELK_FIND(avs_get_read_ptr_p) && PELK_FIND(avs_get_write_ptr_p) &&
        PELK_FIND(avs_get_frame_props_ro) && PELK_FIND(avs_prop_get_int) &&
        PELK_FIND(avs_save_string);
#undef PELK_FIND
    if (!found) {
        failure_ = "the AviSynth+ library lacks a C interface function";
        return;
    }
    env_ = api.avs_create_script_environment(AVISYNTH_INTERFACE_VERSION);
    if (env_ == nullptr) {
        failure_ = "no script environment";
        return;
    }
    sourceApi = api_;
    api.avs_add_function(env_, "TestSource", "ci", TestSource, nullptr);
    const std::string plugin = HostPath(PELK_AVISYNTH_PLUGIN);
    // The value just points at the characters, so `plugin` has to stay alive until the call
    // returns.
    AVS_Value path = avs_new_value_string(plugin.c_str());
    AVS_Value loaded = api.avs_invoke(env_, "LoadPlugin", path, nullptr);
    if (avs_is_error(loaded)) failure_ = std::string("LoadPlugin: ") + avs_as_error(loaded);
    // The plugin's init answers with its description, or with why it
    // registered no filter.
    if (avs_is_string(loaded) && std::strncmp(avs_as_string(loaded), "Pelk:", 5) == 0) {
        failure_ = std::string("LoadPlugin: ") + avs_as_string(loaded);
    }
    // Released last, since both checks above copy their text out of it.
    api.avs_release_value(loaded);
}

// The environment goes first, because deleting it needs the function table.
AvsHost::~AvsHost() {
    if (env_ != nullptr) api_->avs_delete_script_environment(env_);
    delete api_;
    // The library stays loaded: AviSynth+ keeps threads and plugins of its own.
}

// Clears `clip` before anything can fail, so the caller may pass it to Release whatever happened.
// A script that runs but ends in something other than a clip is an error too.
std::string AvsHost::Evaluate(const std::string& script, AVS_Clip*& clip) {
    clip = nullptr;
    AVS_Value text = avs_new_value_string(script.c_str());
    AVS_Value result = api_->avs_invoke(env_, "Eval", text, nullptr);
    std::string error;
    if (avs_is_error(result)) {
        error = avs_as_error(result);
    } else if (!avs_is_clip(result)) {
        error = "the script gave no clip";
    } else {
        // Takes a reference for the caller, which survives the release of the result below.
        clip = api_->avs_take_clip(result, env_);
    }
    api_->avs_release_value(result);
    return error;
}

// Meant for 8-bit RGB clips: a format that is neither RGB24 nor RGB32 is read as planar RGB with
// one byte a sample. On failure `frame` is left untouched.
bool AvsHost::ReadFrame(AVS_Clip* clip, int n, PackedFrame& frame, std::string& error) {
    const Api& api = *api_;
    AVS_VideoFrame* source = api.avs_get_frame(clip, n);
    if (source == nullptr) {
        const char* text = api.avs_clip_get_error(clip);
        error = text != nullptr ? text : "no frame and no error";
        return false;
    }
    const AVS_VideoInfo& info = *api.avs_get_video_info(clip);
    frame.width = info.width;
    frame.height = info.height;
    // The planar branch builds pixels with |=, so they must start at zero; assign also clears what
    // a reused frame held.
    frame.pixels.assign(static_cast<std::size_t>(info.width) * info.height, 0);
    const int type = info.pixel_type;
    if (type == AVS_CS_BGR24 || type == AVS_CS_BGR32) {
        const int bytes = type == AVS_CS_BGR24 ? 3 : 4;
        const std::uint8_t* row0 = api.avs_get_read_ptr_p(source, 0);
        const int pitch = api.avs_get_pitch_p(source, 0);
        for (int y = 0; y < info.height; ++y) {
            // Interleaved RGB is kept bottom-up.
            const std::uint8_t* row =
                row0 + static_cast<std::ptrdiff_t>(info.height - 1 - y) * pitch;
            for (int x = 0; x < info.width; ++x) {
                const std::uint8_t* p = row + x * bytes;
                const std::uint32_t alpha = bytes == 4 ? p[3] : 0;
                // Blue 1, green 2, red 3 and alpha 4 give 0x04030201. RGB24 has no fourth byte and
                // leaves it 0.
                frame.pixels[static_cast<std::size_t>(y) * info.width + x] =
                    alpha << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
            }
        }
    } else {
        // Listed from the lowest byte up, so plane k is shifted by 8 * k.
        const int planes[4] = {AVS_PLANAR_B, AVS_PLANAR_G, AVS_PLANAR_R, AVS_PLANAR_A};
        const int count = type == AVS_CS_RGBAP ? 4 : 3;
        for (int k = 0; k < count; ++k) {
            const std::uint8_t* row0 = api.avs_get_read_ptr_p(source, planes[k]);
            const int pitch = api.avs_get_pitch_p(source, planes[k]);
            for (int y = 0; y < info.height; ++y) {
                for (int x = 0; x < info.width; ++x) {
                    frame.pixels[static_cast<std::size_t>(y) * info.width + x] |=
                        std::uint32_t{row0[y * pitch + x]} << (8 * k);
                }
            }
        }
    }
    api.avs_release_video_frame(source);
    return true;
}

// Copies bytes without looking at the depth: 10 to 16-bit samples stay two-byte words and rowBytes
// counts both bytes. The plane order is the one PlaneOrder gives, so planes read here can be
// played back through StoredPlanes.
bool AvsHost::ReadPlanes(AVS_Clip* clip, int n, RawPlanes& planes, std::string& error) {
    const Api& api = *api_;
    AVS_VideoFrame* frame = api.avs_get_frame(clip, n);
    if (frame == nullptr) {
        const char* text = api.avs_clip_get_error(clip);
        error = text != nullptr ? text : "no frame and no error";
        return false;
    }
    const int type = api.avs_get_video_info(clip)->pixel_type;
    const bool rgb = (type & AVS_CS_BGR) != 0;
    const bool grey = (type & AVS_CS_PLANAR_MASK) == (AVS_CS_GENERIC_Y & AVS_CS_PLANAR_FILTER);
    const bool alpha = (type & AVS_CS_RGBA_TYPE) != 0 || (type & AVS_CS_YUVA) != 0;
    const int rgbPlanes[] = {AVS_PLANAR_R, AVS_PLANAR_G, AVS_PLANAR_B};
    const int yuvPlanes[] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V};
    int order[4];
    planes.count = 0;
    for (int k = 0; k < (grey ? 1 : 3); ++k)
        order[planes.count++] = rgb ? rgbPlanes[k] : yuvPlanes[k];
    if (alpha) order[planes.count++] = AVS_PLANAR_A;
    for (int k = 0; k < planes.count; ++k) {
        planes.rowBytes[k] = api.avs_get_row_size_p(frame, order[k]);
        planes.rows[k] = api.avs_get_height_p(frame, order[k]);
        const std::uint8_t* row0 = api.avs_get_read_ptr_p(frame, order[k]);
        const int pitch = api.avs_get_pitch_p(frame, order[k]);
        // Sized without the pitch's padding, so planes of equal content compare equal whatever
        // alignment their frames had.
        planes.bytes[k].resize(static_cast<std::size_t>(planes.rowBytes[k]) * planes.rows[k]);
        for (int y = 0; y < planes.rows[k]; ++y) {
            std::memcpy(planes.bytes[k].data() + static_cast<std::size_t>(y) * planes.rowBytes[k],
                        row0 + static_cast<std::ptrdiff_t>(y) * pitch,
                        static_cast<std::size_t>(planes.rowBytes[k]));
        }
    }
    api.avs_release_video_frame(frame);
    return true;
}

bool AvsHost::TouchFrame(AVS_Clip* clip, int n, std::string& error) {
    AVS_VideoFrame* frame = api_->avs_get_frame(clip, n);
    if (frame == nullptr) {
        const char* text = api_->avs_clip_get_error(clip);
        error = text != nullptr ? text : "no frame and no error";
        return false;
    }
    api_->avs_release_video_frame(frame);
    return true;
}

// Keeps the address of `frames`, not a copy: the vector must outlive the clips that StoredFrames
// makes. Call it before evaluating a script that uses the function; a later call replaces the
// frames.
void AvsHost::AddStoredFrames(const std::vector<std::vector<std::uint32_t>>& frames, int width,
                              int height) {
    storedFrames = StoredFrames{api_, &frames, width, height};
    api_->avs_add_function(env_, "StoredFrames", "c", StoredFramesSource, nullptr);
}

// Borrows `frames` in the same way as AddStoredFrames does.
void AvsHost::AddStoredPlanes(const std::vector<RawPlanes>& frames) {
    storedPlanes = StoredPlanes{api_, &frames};
    api_->avs_add_function(env_, "StoredPlanes", "c", StoredPlanesSource, nullptr);
}

// Reads the first value of the property, index 0. A frame that cannot be made also gives
// `missing`, so choose a value the property cannot have.
std::int64_t AvsHost::ReadIntProperty(AVS_Clip* clip, int n, const char* key,
                                      std::int64_t missing) {
    AVS_VideoFrame* frame = api_->avs_get_frame(clip, n);
    if (frame == nullptr) return missing;
    int error = 0;
    const std::int64_t value =
        api_->avs_prop_get_int(env_, api_->avs_get_frame_props_ro(env_, frame), key, 0, &error);
    // Released after the value is read, since the property map belongs to the frame.
    api_->avs_release_video_frame(frame);
    return error != 0 ? missing : value;
}

const AVS_VideoInfo& AvsHost::Info(AVS_Clip* clip) { return *api_->avs_get_video_info(clip); }

// Accepts null, so the clip of a failed Evaluate can be passed on without a check.
void AvsHost::Release(AVS_Clip* clip) {
    if (clip != nullptr) api_->avs_release_clip(clip);
}
