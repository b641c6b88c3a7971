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

// Every offset and size the host relies on, as (x86, x64).
#if defined(_WIN64)
#define PELK_HOST_LAYOUT(x86, x64) (x64)
#else
#define PELK_HOST_LAYOUT(x86, x64) (x86)
#endif
#define PELK_PIN_OFFSET(record, field, x86, x64) \
    static_assert(offsetof(record, field) == PELK_HOST_LAYOUT(x86, x64), #record "::" #field)
#define PELK_PIN_SIZE(record, x86, x64) \
    static_assert(sizeof(record) == PELK_HOST_LAYOUT(x86, x64), "size of " #record)

PELK_PIN_OFFSET(FilterModule, next, 0, 0);
PELK_PIN_OFFSET(FilterModule, prev, 4, 8);
PELK_PIN_OFFSET(FilterModule, hInstModule, 8, 16);

PELK_PIN_OFFSET(FilterFunctions, addFilter, 0, 0);
PELK_PIN_OFFSET(FilterFunctions, removeFilter, 4, 8);

PELK_PIN_OFFSET(FilterDefinition, next, 0, 0);
PELK_PIN_OFFSET(FilterDefinition, prev, 4, 8);
PELK_PIN_OFFSET(FilterDefinition, module, 8, 16);
PELK_PIN_OFFSET(FilterDefinition, name, 12, 24);
PELK_PIN_OFFSET(FilterDefinition, desc, 16, 32);
PELK_PIN_OFFSET(FilterDefinition, maker, 20, 40);
PELK_PIN_OFFSET(FilterDefinition, private_data, 24, 48);
PELK_PIN_OFFSET(FilterDefinition, inst_data_size, 28, 56);
PELK_PIN_OFFSET(FilterDefinition, initProc, 32, 64);
PELK_PIN_OFFSET(FilterDefinition, deinitProc, 36, 72);
PELK_PIN_OFFSET(FilterDefinition, runProc, 40, 80);
PELK_PIN_OFFSET(FilterDefinition, paramProc, 44, 88);
PELK_PIN_OFFSET(FilterDefinition, configProc, 48, 96);
PELK_PIN_OFFSET(FilterDefinition, stringProc, 52, 104);
PELK_PIN_OFFSET(FilterDefinition, startProc, 56, 112);
PELK_PIN_OFFSET(FilterDefinition, endProc, 60, 120);
PELK_PIN_OFFSET(FilterDefinition, script_obj, 64, 128);
PELK_PIN_OFFSET(FilterDefinition, fssProc, 68, 136);
PELK_PIN_OFFSET(FilterDefinition, stringProc2, 72, 144);
PELK_PIN_OFFSET(FilterDefinition, serializeProc, 76, 152);
PELK_PIN_OFFSET(FilterDefinition, deserializeProc, 80, 160);
PELK_PIN_OFFSET(FilterDefinition, copyProc, 84, 168);
PELK_PIN_SIZE(FilterDefinition, 88, 176);

PELK_PIN_OFFSET(FilterActivation, filter, 0, 0);
PELK_PIN_OFFSET(FilterActivation, filter_data, 4, 8);
PELK_PIN_OFFSET(FilterActivation, dst, 8, 16);
PELK_PIN_OFFSET(FilterActivation, src, 12, 24);
PELK_PIN_OFFSET(FilterActivation, reserved, 16, 32);
PELK_PIN_OFFSET(FilterActivation, last, 20, 40);
PELK_PIN_OFFSET(FilterActivation, x1, 24, 48);
PELK_PIN_OFFSET(FilterActivation, y1, 28, 52);
PELK_PIN_OFFSET(FilterActivation, x2, 32, 56);
PELK_PIN_OFFSET(FilterActivation, y2, 36, 60);
PELK_PIN_OFFSET(FilterActivation, pfsi, 40, 64);
PELK_PIN_OFFSET(FilterActivation, ifp, 44, 72);

PELK_PIN_OFFSET(VFBitmap, methodTable, 0, 0);
PELK_PIN_OFFSET(VFBitmap, data, 4, 8);
PELK_PIN_OFFSET(VFBitmap, palette, 8, 16);
PELK_PIN_OFFSET(VFBitmap, depth, 12, 24);
PELK_PIN_OFFSET(VFBitmap, w, 16, 28);
PELK_PIN_OFFSET(VFBitmap, h, 20, 32);
PELK_PIN_OFFSET(VFBitmap, pitch, 24, 40);
PELK_PIN_OFFSET(VFBitmap, modulo, 28, 48);
PELK_PIN_OFFSET(VFBitmap, size, 32, 56);
PELK_PIN_OFFSET(VFBitmap, offset, 36, 64);

PELK_PIN_OFFSET(ScriptObject, lookup, 0, 0);
PELK_PIN_OFFSET(ScriptObject, functions, 4, 8);
PELK_PIN_OFFSET(ScriptObject, objects, 8, 16);

PELK_PIN_OFFSET(ScriptFunctionEntry, handler, 0, 0);
PELK_PIN_OFFSET(ScriptFunctionEntry, name, 4, 8);
PELK_PIN_OFFSET(ScriptFunctionEntry, signature, 8, 16);
PELK_PIN_SIZE(ScriptFunctionEntry, 12, 24);

PELK_PIN_OFFSET(ScriptValue, type, 0, 0);
PELK_PIN_OFFSET(ScriptValue, object, 4, 8);
PELK_PIN_OFFSET(ScriptValue, value, 8, 16);
PELK_PIN_OFFSET(ScriptValue, value.asInt, 8, 16);
PELK_PIN_SIZE(ScriptValue, 16, 24);

static_assert(sizeof(long) == 4, "paramProc's result is a 32-bit long on both targets");

#undef PELK_PIN_SIZE
#undef PELK_PIN_OFFSET
#undef PELK_HOST_LAYOUT
