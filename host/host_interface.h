// The VirtualDub host's records and calls for old-style filter modules
// (interface version 8), declared from the host's published binary layout.
// The same declarations serve the 32-bit and the 64-bit module; the
// static_asserts below pin every offset the host relies on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct FilterActivation;
struct FilterDefinition;
struct FilterFunctions;
struct ScriptObject;
class IScriptInterpreter;  // the host's interpreter; only ever passed through

// The host's record of one loaded module; of it we read only hInstModule.
// Later fields differ between host versions and are not declared.
struct FilterModule {
    FilterModule* next;
    FilterModule* prev;
    HINSTANCE hInstModule;
};

// The host's table of services; only its first two entries are used.
struct FilterFunctions {
    FilterDefinition* (*addFilter)(FilterModule* module, FilterDefinition* definition,
                                   int definitionSize);
    void (*removeFilter)(FilterDefinition* registered);
};

// One frame bitmap of the host. It starts with a table of virtual methods
// that we never call, so it is declared as an opaque pointer.
struct VFBitmap {
    void* methodTable;
    std::uint32_t* data;  // lowest address; holds the bottom row of the picture
    std::uint32_t* palette;
    int depth;
    int w;
    int h;
    std::ptrdiff_t pitch;  // bytes from one row to the next, may exceed 4 * w
    std::ptrdiff_t modulo;
    std::ptrdiff_t size;
    std::ptrdiff_t offset;
};

// The host's preview window service (a C++ interface; __thiscall on x86).
// Only Toggle, RedoFrame and InitButton are called; the others hold their
// places in the method table.
class IFilterPreview {
public:
    virtual void SetButtonCallback(void (*callback)(bool, void*), void* context) = 0;
    virtual void SetSampleCallback(void (*callback)(VFBitmap*, long, long, void*), void* context) = 0;
    virtual bool isPreviewEnabled() = 0;
    virtual void Toggle(HWND button) = 0;
    virtual void Display(HWND parent, bool show) = 0;
    virtual void RedoFrame() = 0;
    virtual void RedoSystem() = 0;
    virtual void UndoSystem() = 0;
    virtual void InitButton(HWND button) = 0;
    virtual void Close() = 0;
    virtual bool SampleCurrentFrame() = 0;
    virtual long SampleFrames() = 0;
};

// The host's per-instance record, handed to every procedure.
struct FilterActivation {
    FilterDefinition* filter;  // the host's copy of our registered definition
    void* filter_data;         // the instance block, inst_data_size bytes
    VFBitmap* dst;             // a reference in the host's terms: never null
    VFBitmap* src;
    VFBitmap* reserved;
    VFBitmap* last;
    std::uint32_t x1, y1, x2, y2;
    void* pfsi;
    IFilterPreview* ifp;  // set only while the configuration procedure runs
};

using FilterInitProc = int (*)(FilterActivation*, const FilterFunctions*);
using FilterDeinitProc = void (*)(FilterActivation*, const FilterFunctions*);
using FilterRunProc = int (*)(const FilterActivation*, const FilterFunctions*);
using FilterParamProc = long (*)(FilterActivation*, const FilterFunctions*);  // 32-bit long on Win64 too
using FilterConfigProc = int (*)(FilterActivation*, const FilterFunctions*, HWND);
using FilterStringProc = void (*)(const FilterActivation*, const FilterFunctions*, char* buffer);
using FilterStartProc = int (*)(FilterActivation*, const FilterFunctions*);
using FilterEndProc = int (*)(FilterActivation*, const FilterFunctions*);
using FilterScriptLineProc = bool (*)(FilterActivation*, const FilterFunctions*, char* buffer,
                                      int capacity);
using FilterStringProc2 = void (*)(const FilterActivation*, const FilterFunctions*, char* buffer,
                                   int capacity);

// The filter's registration record; the host copies it in addFilter.
struct FilterDefinition {
    FilterDefinition* next;
    FilterDefinition* prev;
    FilterModule* module;
    const char* name;
    const char* desc;
    const char* maker;
    void* private_data;
    int inst_data_size;
    FilterInitProc initProc;
    FilterDeinitProc deinitProc;
    FilterRunProc runProc;
    FilterParamProc paramProc;
    FilterConfigProc configProc;
    FilterStringProc stringProc;
    FilterStartProc startProc;
    FilterEndProc endProc;
    ScriptObject* script_obj;
    FilterScriptLineProc fssProc;
    FilterStringProc2 stringProc2;
    void* serializeProc;
    void* deserializeProc;
    void* copyProc;
};

// One argument of a script call: a type tag, then the value; integers are
// read from asInt.
struct ScriptValue {
    int type;
    void* object;
    union {
        int asInt;
        long long asLong;
        double asDouble;
        void* asPointer;
    } value;
};
constexpr int kScriptValueInt = 1;

using ScriptFunctionHandler = void (*)(IScriptInterpreter* interpreter, void* activation,
                                       const ScriptValue* arguments, int argumentCount);

// One script function: the list ends at the first entry whose handler is null.
struct ScriptFunctionEntry {
    ScriptFunctionHandler handler;
    const char* name;
    const char* signature;  // result kind, then one 'i' per integer argument
};

struct ScriptObject {
    void* lookup;
    const ScriptFunctionEntry* functions;
    void* objects;
};

constexpr long FILTERPARAM_SWAP_BUFFERS = 1;
constexpr int kFilterInterfaceVersion = 8;
constexpr int kFilterInterfaceCompatible = 4;

using ModuleInitProc = int (*)(FilterModule*, const FilterFunctions*, int& version,
                               int& compatibleVersion);
using ModuleDeinitProc = void (*)(FilterModule*, const FilterFunctions*);

#if defined(_WIN64)
static_assert(offsetof(FilterModule, hInstModule) == 16, "");
static_assert(offsetof(FilterFunctions, removeFilter) == 8, "");
static_assert(offsetof(FilterDefinition, name) == 24, "");
static_assert(offsetof(FilterDefinition, private_data) == 48, "");
static_assert(offsetof(FilterDefinition, inst_data_size) == 56, "");
static_assert(offsetof(FilterDefinition, initProc) == 64, "");
static_assert(offsetof(FilterDefinition, configProc) == 96, "");
static_assert(offsetof(FilterDefinition, endProc) == 120, "");
static_assert(offsetof(FilterDefinition, script_obj) == 128, "");
static_assert(offsetof(FilterDefinition, fssProc) == 136, "");
static_assert(offsetof(FilterDefinition, copyProc) == 168, "");
static_assert(sizeof(FilterDefinition) == 176, "");
static_assert(offsetof(FilterActivation, filter_data) == 8, "");
static_assert(offsetof(FilterActivation, dst) == 16, "");
static_assert(offsetof(FilterActivation, src) == 24, "");
static_assert(offsetof(FilterActivation, last) == 40, "");
static_assert(offsetof(FilterActivation, x1) == 48, "");
static_assert(offsetof(FilterActivation, y2) == 60, "");
static_assert(offsetof(FilterActivation, pfsi) == 64, "");
static_assert(offsetof(FilterActivation, ifp) == 72, "");
static_assert(offsetof(VFBitmap, data) == 8, "");
static_assert(offsetof(VFBitmap, depth) == 24, "");
static_assert(offsetof(VFBitmap, w) == 28, "");
static_assert(offsetof(VFBitmap, h) == 32, "");
static_assert(offsetof(VFBitmap, pitch) == 40, "");
static_assert(offsetof(VFBitmap, offset) == 64, "");
static_assert(offsetof(ScriptValue, object) == 8, "");
static_assert(offsetof(ScriptValue, value) == 16, "");
static_assert(sizeof(ScriptValue) == 24, "");
static_assert(offsetof(ScriptFunctionEntry, name) == 8, "");
static_assert(offsetof(ScriptFunctionEntry, signature) == 16, "");
static_assert(sizeof(ScriptFunctionEntry) == 24, "");
static_assert(offsetof(ScriptObject, functions) == 8, "");
static_assert(offsetof(ScriptObject, objects) == 16, "");
#else
static_assert(offsetof(FilterModule, hInstModule) == 8, "");
static_assert(offsetof(FilterFunctions, removeFilter) == 4, "");
static_assert(offsetof(FilterDefinition, name) == 12, "");
static_assert(offsetof(FilterDefinition, private_data) == 24, "");
static_assert(offsetof(FilterDefinition, inst_data_size) == 28, "");
static_assert(offsetof(FilterDefinition, initProc) == 32, "");
static_assert(offsetof(FilterDefinition, configProc) == 48, "");
static_assert(offsetof(FilterDefinition, endProc) == 60, "");
static_assert(offsetof(FilterDefinition, script_obj) == 64, "");
static_assert(offsetof(FilterDefinition, fssProc) == 68, "");
static_assert(offsetof(FilterDefinition, copyProc) == 84, "");
static_assert(sizeof(FilterDefinition) == 88, "");
static_assert(offsetof(FilterActivation, filter_data) == 4, "");
static_assert(offsetof(FilterActivation, dst) == 8, "");
static_assert(offsetof(FilterActivation, src) == 12, "");
static_assert(offsetof(FilterActivation, last) == 20, "");
static_assert(offsetof(FilterActivation, x1) == 24, "");
static_assert(offsetof(FilterActivation, y2) == 36, "");
static_assert(offsetof(FilterActivation, pfsi) == 40, "");
static_assert(offsetof(FilterActivation, ifp) == 44, "");
static_assert(offsetof(VFBitmap, data) == 4, "");
static_assert(offsetof(VFBitmap, depth) == 12, "");
static_assert(offsetof(VFBitmap, w) == 16, "");
static_assert(offsetof(VFBitmap, h) == 20, "");
static_assert(offsetof(VFBitmap, pitch) == 24, "");
static_assert(offsetof(VFBitmap, offset) == 36, "");
static_assert(offsetof(ScriptValue, object) == 4, "");
static_assert(offsetof(ScriptValue, value) == 8, "");
static_assert(sizeof(ScriptValue) == 16, "");
static_assert(offsetof(ScriptFunctionEntry, name) == 4, "");
static_assert(offsetof(ScriptFunctionEntry, signature) == 8, "");
static_assert(sizeof(ScriptFunctionEntry) == 12, "");
static_assert(offsetof(ScriptObject, functions) == 4, "");
static_assert(offsetof(ScriptObject, objects) == 8, "");
#endif
