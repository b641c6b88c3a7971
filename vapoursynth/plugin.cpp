// The VapourSynth plugin: namespace "pelk", one function Filter(clip, ...).
// VapourSynth calls these from C on many threads at once; nothing here lets
// an exception through.
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <VapourSynth4.h>

#include "engine/settings/filter_config.h"
#include "engine/filter/frame_filter.h"
#include "engine/host/frame_work.h"
#include "engine/analysis/noise_estimate.h"
#include "engine/host/plane_filter.h"
#include "engine/host/work_tables_hold.h"
#include "engine/format/rgb_view.h"
#include "engine/settings/script_line.h"
#include "engine/settings/setting_table.h"
#include "vapoursynth/arguments.h"
#include "vapoursynth/clip_format.h"
#include "vapoursynth/clip_noise.h"
#include "vapoursynth/frame_colour.h"

namespace {

// Turns a script call into a filter node and then serves that node's frames. CreateFilter reads
// the settings, takes a reference to the shared tables and hands a PelkFilter to VapourSynth,
// which passes it back as instanceData. GetFrame first requests the source frame; once that is
// ready it borrows work memory from the filter's pool and filters the planes into a new frame.
// After creation the settings and clip info are only read, so frame threads share just the pool.
// FreeFilter undoes the creation, dropping the clip and the table reference.
constexpr const char* kFunctionName = "Filter";

// One call of Filter. It holds a reference to the shared work tables from
// its creation to its free; every frame uses only its own FrameWork.
struct PelkFilter {
    WorkTablesHold tables; // first, so that it is let go of last
    VSNode* clip = nullptr;
    VSVideoInfo info{};
    FilterConfig config{};
    FrameWorkPool work;
};

// Log messages and warnings use this prefix as well as errors: "out of memory" becomes
// "pelk.Filter: out of memory".
std::string ErrorText(const std::string& reason) {
    return std::string("pelk.") + kFunctionName + ": " + reason;
}

// The planes of `frame` as the format layer takes them; `writable` for the output.
PlaneSet PlanesOf(const VSFrame* frame, VSFrame* writable, const PlaneFormat& format,
                  const VSVideoInfo& info, const VSAPI* vsapi) {
    PlaneSet planes;
    planes.format = format;
    planes.width = info.width;
    planes.height = info.height;
    // Only the planes the format's family has are filled in, as the frame has no others to ask
    // for.
    for (int k = 0; k < PlaneCount(format.family); ++k) {
        // The layer only reads the source's planes.
        planes.plane[k] = writable ? vsapi->getWritePtr(writable, k)
                                   : const_cast<std::uint8_t*>(vsapi->getReadPtr(frame, k));
        planes.stride[k] = vsapi->getStride(writable ? writable : frame, k);
    }
    return planes;
}

// The planes of the source and of the new frame through the filter; false
// when the deep filter found no room.
bool FilterPlanes(const PelkFilter& filter, FrameWork& work, const VSFrame* source,
                  VSFrame* output, const VSAPI* vsapi) {
    const VSVideoInfo& info = filter.info;
    // The format is worked out anew for each frame because it depends on that frame's properties,
    // while the size and sample format are fixed for the clip.
    const PlaneFormat format = PlaneFormatOfFrame(info.format, info.width, info.height,
                                                  vsapi->getFramePropertiesRO(source), vsapi);
    return FilterPlaneSet(PlanesOf(source, nullptr, format, info, vsapi),
                          PlanesOf(nullptr, output, format, info, vsapi), filter.config, work);
}

// Called at least twice per output frame: at arInitial it only requests source frame n and returns
// null, and at arAllFramesReady it produces the result. A null return in the second stage comes
// with an error set on frameCtx.
const VSFrame* VS_CC GetFrame(int n, int activationReason, void* instanceData, void** /*frameData*/,
                              VSFrameContext* frameCtx, VSCore* core, const VSAPI* vsapi) {
    PelkFilter& filter = *static_cast<PelkFilter*>(instanceData);
    if (activationReason == arInitial) {
        vsapi->requestFrameFilter(n, filter.clip, frameCtx);
        return nullptr;
    }
    if (activationReason != arAllFramesReady) return nullptr;

    const VSFrame* source = vsapi->getFrameFilter(n, filter.clip, frameCtx);
    // Bypass gives the source's pixels and properties, as filtering would.
    if (filter.config.bypass != 0) return source;

    // Passing the source as the last frame argument copies its properties to the output; the
    // pixels start out undefined and have to be written by the filter.
    VSFrame* output = vsapi->newVideoFrame(&filter.info.format, filter.info.width,
                                           filter.info.height, source, core);
    bool filtered = false;
    try {
        // If filtering throws, the unique_ptr destroys this work memory and it does not go back to
        // the pool.
        std::unique_ptr<FrameWork> work = TakeFrameWork(filter.work);
        filtered = FilterPlanes(filter, *work, source, output, vsapi);
        ReturnFrameWork(filter.work, std::move(work));
    } catch (const std::bad_alloc&) {
    }
    // Reached with false both when FilterPlanes reports no room and when bad_alloc was caught. The
    // unfinished output is freed, so the host gets null and the error text.
    if (!filtered) {
        vsapi->setFilterError(ErrorText("out of memory for frame " + std::to_string(n)).c_str(),
                              frameCtx);
        vsapi->freeFrame(output);
        output = nullptr;
    }
    vsapi->freeFrame(source);
    return output;
}

void VS_CC FreeFilter(void* instanceData, VSCore* /*core*/, const VSAPI* vsapi) {
    PelkFilter* filter = static_cast<PelkFilter*>(instanceData);
    vsapi->freeNode(filter->clip);
    delete filter;
}

// A reference to a node, freed unless handed on.
struct NodeReference {
    VSNode* node;
    const VSAPI* vsapi;
    ~NodeReference() {
        if (node != nullptr) vsapi->freeNode(node);
    }
    VSNode* Release() {
        VSNode* released = node;
        // Clearing the member makes the destructor skip the node, so the new owner alone frees it.
        node = nullptr;
        return released;
    }
};

// Any error is set on `out`; on success the new node is.
void CreateFilter(const VSMap* in, VSMap* out, VSCore* core, const VSAPI* vsapi) {
    std::string error;
    FilterConfig config{};
    ClipNoise clipNoise;
    const NoiseMeasure measure = [&](NoiseEstimate& estimate, std::string& reason) {
        NodeReference clip{vsapi->mapGetNode(in, "clip", 0, nullptr), vsapi};
        const VSVideoInfo& info = *vsapi->getVideoInfo(clip.node);
        if (!IsFilterableClip(info, vsapi, reason) ||
            !MeasureClipNoise(clip.node, info, vsapi, clipNoise, reason)) {
            return false;
        }
        estimate = clipNoise.estimate;
        return true;
    };
    bool measured = false;
    NoiseEstimate estimate{};
    if (!ReadFilterSettings(in, vsapi, measure, config, measured, estimate, error)) {
        vsapi->mapSetError(out, ErrorText(error).c_str());
        return;
    }
    if (measured) {
        const std::string report =
            DescribeClipNoise(clipNoise) + "; settings " + FormatScriptLine(config);
        vsapi->logMessage(mtInformation, ErrorText(report).c_str(), core);
    }
    NodeReference clip{vsapi->mapGetNode(in, "clip", 0, nullptr), vsapi};
    const VSVideoInfo& info = *vsapi->getVideoInfo(clip.node);
    if (!IsFilterableClip(info, vsapi, error)) {
        vsapi->mapSetError(out, ErrorText(error).c_str());
        return;
    }
    for (const std::string& warning : RangeWarnings(config)) {
        vsapi->logMessage(mtWarning, ErrorText(warning).c_str(), core);
    }

    std::unique_ptr<PelkFilter> filter(new (std::nothrow) PelkFilter);
    if (filter == nullptr) {
        vsapi->mapSetError(out, ErrorText("out of memory").c_str());
        return;
    }
    if (!filter->tables.Ready()) {
        vsapi->mapSetError(out, ErrorText("out of memory for the filter's tables").c_str());
        return;
    }
    filter->info = info;
    filter->config = config;
    filter->work.deep = info.format.bitsPerSample > 8;
    filter->work.words = static_cast<std::size_t>(info.width) *
                         static_cast<std::size_t>(info.height) * (filter->work.deep ? 2 : 1);
    filter->clip = clip.Release();

    const VSFilterDependency dependencies[] = {{filter->clip, rpStrictSpatial}};
    VSNode* node = vsapi->createVideoFilter2(kFunctionName, &filter->info, GetFrame, FreeFilter,
                                             fmParallel, dependencies, 1, filter.get(), core);
    if (node == nullptr) {
        FreeFilter(filter.release(), core, vsapi);
        vsapi->mapSetError(out, ErrorText("VapourSynth refused the filter").c_str());
        return;
    }
    filter.release(); // the node owns it now and frees it through FreeFilter
    vsapi->mapConsumeNode(out, "clip", node, maReplace);
}

void VS_CC Filter(const VSMap* in, VSMap* out, void* /*userData*/, VSCore* core,
                  const VSAPI* vsapi) {
    try {
        // A standard exception thrown during creation becomes an error on the output map, which
        // the script sees as a failed call.
        CreateFilter(in, out, core, vsapi);
    } catch (const std::exception& failure) {
        vsapi->mapSetError(out, ErrorText(failure.what()).c_str());
    }
}

} // namespace

VS_EXTERNAL_API(void) VapourSynthPluginInit2(VSPlugin* plugin, const VSPLUGINAPI* vspapi) {
    vspapi->configPlugin("org.pelk.filter", "pelk", "Pelk adaptive average/median noise reduction",
                         VS_MAKE_VERSION(PELK_VERSION_MAJOR, PELK_VERSION_MINOR),
                         VAPOURSYNTH_API_VERSION, 0, plugin);
    vspapi->registerFunction(kFunctionName, FilterArgumentList().c_str(), "clip:vnode;", Filter,
                             nullptr, plugin);
}
