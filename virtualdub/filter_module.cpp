#include "virtualdub/filter_module.h"

#include <algorithm>

#include "engine/settings/filter_config.h"
#include "engine/threads/shared_pool.h"
#include "engine/filter/work_tables.h"
#include "virtualdub/config_dialog.h"
#include "virtualdub/script_config.h"
#include "virtualdub/thread_setting.h"

// The library's entry routine is the runtime's default one, which accepts
// every attach and detach and keeps nothing: the dialog finds its template
// through the hInstModule the host supplies. Worker threads, when
// PELK_THREADS asks for them, start at a frame and are joined at the last
// end, never at load or unload.

namespace {

constexpr char kFilterName[] = "Pelk v1.0";
constexpr char kFilterMaker[] = "Orrinbel";
constexpr char kFilterDescription[] =
    "Tressimor v1.0 by Orrinbel\n\n"
    "Uses the combined average/median algorithm to suppress different kinds of video artifacts.";

// The host's copy of our record, from addFilter until removeFilter.
FilterDefinition* registeredDefinition = nullptr;

FilterConfig& InstanceConfig(const FilterActivation* activation) {
    return *static_cast<FilterConfig*>(activation->filter_data);
}

// A view of `bitmap`'s first `width` x `height` pixels, with the bitmap's
// own pitch (rows may be padded, or run towards lower addresses).
FrameView ViewOf(const VFBitmap& bitmap, int width, int height) {
    return FrameView{bitmap.data, width, height, bitmap.pitch};
}

}  // namespace

FilterDefinition filterDefinition = {
    nullptr,  // next, prev and module belong to the host
    nullptr,
    nullptr,
    kFilterName,
    kFilterDescription,
    kFilterMaker,
    nullptr,  // private_data
    static_cast<int>(sizeof(FilterConfig)),
    InitProc,
    nullptr,  // deinitProc: the instance block holds nothing to release
    RunProc,
    ParamProc,
    ConfigProc,
    StringProc,
    StartProc,
    EndProc,
    &scriptObject,
    FormatScriptLine,
    nullptr,  // stringProc2
    nullptr,  // serializeProc
    nullptr,  // deserializeProc
    nullptr,  // copyProc: a byte copy of the block is a complete copy
};

extern "C" int VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* functions,
                                           int& version, int& compatibleVersion) noexcept {
    registeredDefinition = functions->addFilter(module, &filterDefinition,
                                                static_cast<int>(sizeof(FilterDefinition)));
    if (registeredDefinition == nullptr) return 1;
    version = kFilterInterfaceVersion;
    compatibleVersion = kFilterInterfaceCompatible;
    return 0;
}

extern "C" void VirtualdubFilterModuleDeinit(FilterModule*, const FilterFunctions* functions) noexcept {
    functions->removeFilter(registeredDefinition);
}

int InitProc(FilterActivation* activation, const FilterFunctions*) noexcept {
    SetDefaultConfig(InstanceConfig(activation));
    return 0;
}

// The host gives the output the size of the source. Should a host ever
// hand over frames of different sizes, only the area both share, counted
// from each bitmap's first row, is filtered, so nothing outside either
// bitmap is read or written. With PELK_THREADS unset the frame is
// filtered on the host's thread alone and no thread is started.
int RunProc(const FilterActivation* activation, const FilterFunctions*) noexcept {
    const VFBitmap& source = *activation->src;
    const VFBitmap& output = *activation->dst;
    const int width = std::max(0, std::min(source.w, output.w));
    const int height = std::max(0, std::min(source.h, output.h));
    FilterWithSharedPool(ViewOf(source, width, height), ViewOf(output, width, height),
                         InstanceConfig(activation), ModuleThreadCount());
    return 0;
}

long ParamProc(FilterActivation*, const FilterFunctions*) noexcept {
    return FILTERPARAM_SWAP_BUFFERS;
}

void StringProc(const FilterActivation*, const FilterFunctions*, char*) noexcept {}

int StartProc(FilterActivation*, const FilterFunctions*) noexcept {
    HoldSharedPool();
    return BuildWorkTables();
}

// Balances every start, the failed ones too: a start that ran out of memory
// still holds a reference to the shared tables. The last end joins the
// workers before the tables they read are released.
int EndProc(FilterActivation*, const FilterFunctions*) noexcept {
    ReleaseSharedPool();
    return ReleaseWorkTables();
}
