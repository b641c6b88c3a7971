// The AviSynth+ plugin: one script function, Pelk(clip, ...), through
// AviSynth+'s C interface. AviSynth+ calls these from C on many threads at
// once; nothing here lets an exception through.
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "avisynth/arguments.h"
#include "avisynth/avs_api.h"
#include "avisynth/clip_format.h"
#include "avisynth/clip_noise.h"
#include "avisynth/frame_planes.h"
#include "avisynth/pixels.h"
#include "engine/settings/filter_config.h"
#include "engine/filter/frame_filter.h"
#include "engine/host/frame_work.h"
#include "engine/analysis/noise_estimate.h"
#include "engine/host/plane_filter.h"
#include "engine/host/work_tables_hold.h"
#include "engine/format/rgb_view.h"
#include "engine/settings/script_line.h"
#include "engine/settings/setting_table.h"

namespace {

constexpr const char* kFunctionName = "Pelk";
// LogMsg's levels.
constexpr int kLogWarning = 2;
constexpr int kLogInformation = 3;

// One call of Pelk. It holds a reference to the shared work tables from its
// creation to its free; every frame uses only its own FrameWork.
struct PelkFilter {
    WorkTablesHold tables; // first, so that it is let go of last
    const AvsApi* api = nullptr;
    ClipFormat format;
    FilterConfig config{};
    FrameWorkPool work;
};

std::string ErrorText(const std::string& reason) {
    return std::string(kFunctionName) + ": " + reason;
}

// AviSynth+ keeps the text for as long as the script environment lives.
const char* SavedText(const AvsApi& api, AVS_ScriptEnvironment* env, const std::string& text) {
    return api.avs_save_string(env, text.c_str(), static_cast<int>(text.size()));
}

// A line in AviSynth+'s log (SetLogParams says where it goes and from which
// level on).
void Log(const AvsApi& api, AVS_ScriptEnvironment* env, const std::string& text, int level) {
    AVS_Value message[2];
    message[0] = avs_new_value_string(SavedText(api, env, text));
    message[1] = avs_new_value_int(level);
    AVS_Value arguments;
    arguments.type = 'a';
    arguments.array_size = 2;
    arguments.d.array = message;
    AVS_Value result = api.avs_invoke(env, "LogMsg", arguments, nullptr);
    api.avs_release_value(result);
}

ConstPlane ReadPlane(const AvsApi& api, const AVS_VideoFrame* frame, int plane) {
    return ConstPlane{api.avs_get_read_ptr_p(frame, plane), api.avs_get_pitch_p(frame, plane)};
}

Plane WritePlane(const AvsApi& api, const AVS_VideoFrame* frame, int plane) {
    return Plane{api.avs_get_write_ptr_p(frame, plane), api.avs_get_pitch_p(frame, plane)};
}

void FilterPacked(const PelkFilter& filter, FrameWork& work, int width, int height) {
    FilterFrameRows(MakeFrameView(work.view.data(), width, height),
                    MakeFrameView(work.filtered.data(), width, height), filter.config, 0, height,
                    work.scratch);
}

// Empty, or why the frame could not be filtered.
std::string FilterPixels(const PelkFilter& filter, FrameWork& work, AVS_ScriptEnvironment* env,
                         const AVS_VideoInfo& info, const AVS_VideoFrame* source,
                         AVS_VideoFrame* output) {
    const AvsApi& api = *filter.api;
    const int width = info.width;
    const int height = info.height;
    switch (filter.format.layout) {
    case PixelLayout::Bgra32: {
        // The engine reads and writes AviSynth+'s own frames; no copies.
        const ConstPlane from = ReadPlane(api, source, 0);
        const Plane to = WritePlane(api, output, 0);
        FilterFrameRows(Bgra32View(const_cast<std::uint8_t*>(from.row0), from.pitch, width, height),
                        Bgra32View(to.row0, to.pitch, width, height), filter.config, 0, height,
                        work.scratch);
        CopyAlpha(from, to, width, height);
        return "";
    }
    case PixelLayout::Bgr24:
        PackBgr24(ReadPlane(api, source, 0), width, height, work.view.data());
        FilterPacked(filter, work, width, height);
        UnpackBgr24(work.filtered.data(), width, height, WritePlane(api, output, 0));
        return "";
    case PixelLayout::Planes: {
        PlaneFormat format = filter.format.planes;
        ReadColourCoding(api, env, source, width, height, format);
        if (!FilterPlaneSet(FramePlanes(api, source, format, width, height, false),
                            FramePlanes(api, output, format, width, height, true), filter.config,
                            work)) {
            return "out of memory for the frame";
        }
        if (filter.format.alpha) {
            CopyPlane(ReadPlane(api, source, AVS_PLANAR_A), WritePlane(api, output, AVS_PLANAR_A),
                      width * SampleBytes(format.bitDepth), height);
        }
        return "";
    }
    }
    return "";
}

AVS_VideoFrame* AVSC_CC GetFrame(AVS_FilterInfo* info, int n) {
    PelkFilter& filter = *static_cast<PelkFilter*>(info->user_data);
    const AvsApi& api = *filter.api;
    AVS_VideoFrame* source = api.avs_get_frame(info->child, n);
    if (source == nullptr) return nullptr; // the child's error is already set
    // Bypass gives the source's pixels and properties, as filtering would.
    if (filter.config.bypass != 0) return source;

    // The new frame carries the source's frame properties.
    AVS_VideoFrame* output = api.avs_new_video_frame_p(info->env, &info->vi, source);
    if (output == nullptr) {
        const std::string reason = "out of memory for frame " + std::to_string(n);
        info->error = SavedText(api, info->env, ErrorText(reason));
        api.avs_release_video_frame(source);
        return nullptr;
    }
    std::string error;
    try {
        std::unique_ptr<FrameWork> work = TakeFrameWork(filter.work);
        error = FilterPixels(filter, *work, info->env, info->vi, source, output);
        ReturnFrameWork(filter.work, std::move(work));
    } catch (const std::bad_alloc&) {
        error = "out of memory for frame " + std::to_string(n);
    }
    if (!error.empty()) {
        info->error = SavedText(api, info->env, ErrorText(error));
        api.avs_release_video_frame(output);
        output = nullptr;
    }
    api.avs_release_video_frame(source);
    return output;
}

int AVSC_CC SetCacheHints(AVS_FilterInfo* /*info*/, int hint, int /*frameRange*/) {
    // Frames share nothing but read-only tables and a pool of scratch sets.
    return hint == AVS_CACHE_GET_MTMODE ? AVS_MT_NICE_FILTER : 0;
}

void AVSC_CC FreeFilter(AVS_FilterInfo* info) {
    delete static_cast<PelkFilter*>(info->user_data);
    info->user_data = nullptr;
}

AVS_Value ErrorValue(const AvsApi& api, AVS_ScriptEnvironment* env, const std::string& reason) {
    return avs_new_value_error(SavedText(api, env, ErrorText(reason)));
}

// The clip the script hands Pelk, released when the call is done with it.
struct ClipReference {
    const AvsApi& api;
    AVS_Clip* clip;
    ~ClipReference() { api.avs_release_clip(clip); }
};

AVS_Value CreateFilter(const AvsApi& api, AVS_ScriptEnvironment* env, AVS_Value arguments) {
    const AVS_Value clipArgument = avs_array_elt(arguments, 0);
    const ClipReference clip{api, api.avs_take_clip(clipArgument, env)};
    const AVS_VideoInfo clipInfo = *api.avs_get_video_info(clip.clip);

    std::string error;
    FilterConfig config{};
    ClipNoise clipNoise;
    const NoiseMeasure measure = [&](NoiseEstimate& estimate, std::string& reason) {
        ClipFormat format;
        if (!ReadClipFormat(api, clipInfo, format, reason) ||
            !MeasureClipNoise(api, env, clip.clip, clipInfo, format, clipNoise, reason)) {
            return false;
        }
        estimate = clipNoise.estimate;
        return true;
    };
    bool measured = false;
    NoiseEstimate estimate{};
    if (!ReadFilterSettings(arguments, measure, config, measured, estimate, error)) {
        return ErrorValue(api, env, error);
    }
    if (measured) {
        Log(api, env,
            ErrorText(DescribeClipNoise(clipNoise) + "; settings " + FormatScriptLine(config)),
            kLogInformation);
    }
    ClipFormat format;
    if (!ReadClipFormat(api, clipInfo, format, error)) return ErrorValue(api, env, error);
    for (const std::string& warning : RangeWarnings(config)) {
        Log(api, env, ErrorText(warning), kLogWarning);
    }

    std::unique_ptr<PelkFilter> filter(new (std::nothrow) PelkFilter);
    if (filter == nullptr) return ErrorValue(api, env, "out of memory");
    if (!filter->tables.Ready()) return ErrorValue(api, env, "out of memory for the filter's tables");
    filter->api = &api;
    filter->format = format;
    filter->config = config;

    AVS_FilterInfo* info = nullptr;
    AVS_Clip* node = api.avs_new_c_filter(env, &info, clipArgument, 1);
    if (node == nullptr || info == nullptr) return ErrorValue(api, env, "AviSynth+ refused the filter");
    // RGB32 is filtered in place; the others are packed for the engine first,
    // in 32-bit words per pixel, or 64-bit above 8 bits.
    if (format.layout != PixelLayout::Bgra32) {
        filter->work.deep = format.layout == PixelLayout::Planes && format.planes.bitDepth > 8;
        filter->work.words = static_cast<std::size_t>(info->vi.width) *
                             static_cast<std::size_t>(info->vi.height) *
                             (filter->work.deep ? 2 : 1);
    }
    info->user_data = filter.release(); // freed by FreeFilter with the clip
    info->get_frame = GetFrame;
    info->set_cache_hints = SetCacheHints;
    info->free_filter = FreeFilter;

    AVS_Value result;
    api.avs_set_to_clip(&result, node);
    api.avs_release_clip(node);
    return result;
}

AVS_Value AVSC_CC Apply(AVS_ScriptEnvironment* env, AVS_Value arguments, void* /*userData*/) {
    const AvsApi& api = *LoadAvsApi(); // found when the plugin was registered
    try {
        return CreateFilter(api, env, arguments);
    } catch (const std::exception& failure) {
        return ErrorValue(api, env, failure.what());
    }
}

// Why the filter cannot run here, as Pelk's calls and the plugin's init say it.
const std::string& UnavailableText() {
    static const std::string text = "Pelk: " + AvsApiFailure();
    return text;
}

// Stands in for the filter when AviSynth+ lacks a function it needs, so
// that a script calling Pelk is told which one rather than that there is
// no function named Pelk.
AVS_Value AVSC_CC ApplyUnavailable(AVS_ScriptEnvironment*, AVS_Value, void*) {
    return avs_new_value_error(UnavailableText().c_str());
}

const char* RegisterPlugin(AVS_ScriptEnvironment* env) {
    const AvsApi* api = LoadAvsApi();
    if (api == nullptr) {
        try {
            static const std::string parameters = FilterParameters();
            if (const avs_add_function_func addFunction = FoundAvsAddFunction()) {
                addFunction(env, kFunctionName, parameters.c_str(), ApplyUnavailable, nullptr);
            }
            return UnavailableText().c_str();
        } catch (const std::exception&) {
            return "Pelk: out of memory";
        }
    }
    // Frame properties came with interface version 8.
    if (api->avs_check_version(env, 8) != 0) {
        return "Pelk: needs AviSynth+ 3.6 or later (interface version 8)";
    }
    try {
        const std::string parameters = FilterParameters();
        api->avs_add_function(env, kFunctionName, SavedText(*api, env, parameters), Apply, nullptr);
    } catch (const std::exception&) {
        return "Pelk: out of memory";
    }
    return "Pelk adaptive average/median noise reduction";
}

} // namespace

// AviSynth+ calls the first entry point it finds; init2 tells it that the
// plugin reads 64-bit integers.
AVSC_EXPORT const char* AVSC_CC avisynth_c_plugin_init2(AVS_ScriptEnvironment* env) {
    return RegisterPlugin(env);
}

AVSC_EXPORT const char* AVSC_CC avisynth_c_plugin_init(AVS_ScriptEnvironment* env) {
    return RegisterPlugin(env);
}
