/*
 * Plays the host's side of the plugin interface for the tests. HostSession hands the module a
 * function table whose addFilter copies the offered definition into `hostCopy` and logs the call,
 * and FilterInstance then calls the procedures found in that copy. The copy, the log and the table
 * pointer are shared by the whole process, and each new session resets them. A session must
 * therefore be initialised before an instance is made from its definition, and must outlive the
 * calls made through that instance.
 */
#include "tests/virtualdub/test_host.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>

#ifndef PELK_MODULE_PATH
#error "PELK_MODULE_PATH must name the built Pelk.vdf"
#endif

namespace testhost {
namespace {

// The host copies the definition into a record of its own, as VirtualDub
// does; the module must use the copy, not its own record, from then on.
FilterDefinition hostCopy;
RegistrationLog registrationLog;
bool acceptRegistration = true;
// Points into the live HostSession and is null between sessions. FilterInstance passes it to every
// procedure.
const FilterFunctions* currentFunctions = nullptr;

// Logs the call before deciding, so a refused registration still shows what was offered.
FilterDefinition* AddFilter(FilterModule* module, FilterDefinition* definition, int size) {
    ++registrationLog.addFilterCalls;
    registrationLog.module = module;
    registrationLog.offered = definition;
    registrationLog.offeredSize = size;
    if (!acceptRegistration) {
        registrationLog.returned = nullptr;
        return nullptr;
    }
    hostCopy = FilterDefinition{};
    // Limits the copy to the range from 0 to the size of the host's record: a size of -4 copies
    // nothing, and one that is too large stops at the end. Fields beyond the copied part stay zero
    // from the reset above.
    const int copied = size < 0 ? 0 : (size < static_cast<int>(sizeof hostCopy) ? size : static_cast<int>(sizeof hostCopy));
    std::memcpy(&hostCopy, definition, static_cast<std::size_t>(copied));
    // Must follow the memcpy, which would overwrite it with the module's own value.
    hostCopy.module = module;
    registrationLog.returned = &hostCopy;
    return &hostCopy;
}

void RemoveFilter(FilterDefinition* definition) {
    ++registrationLog.removeFilterCalls;
    registrationLog.removed = definition;
}

// Keeps a failure as text instead of reporting it, because the result is cached and
// HostSession::Init reports it in whichever test needs the module.
PelkLibrary Load() {
    PelkLibrary library{WindowsPath(PELK_MODULE_PATH), nullptr, nullptr, nullptr, {}};
    library.handle = LoadLibraryA(library.path.c_str());
    if (library.handle == nullptr) {
        library.error = "LoadLibrary(\"" + library.path + "\") failed, error " +
                        std::to_string(GetLastError());
        return library;
    }
    library.init = reinterpret_cast<ModuleInitProc>(
        reinterpret_cast<void*>(GetProcAddress(library.handle, "VirtualdubFilterModuleInit2")));
    library.deinit = reinterpret_cast<ModuleDeinitProc>(
        reinterpret_cast<void*>(GetProcAddress(library.handle, "VirtualdubFilterModuleDeinit")));
    if (library.init == nullptr || library.deinit == nullptr) {
        library.error = library.path + " lacks an entry point";
        // Loaded and Init look only at the handle, so a file without both entry points counts as
        // not loaded.
        library.handle = nullptr;
    }
    return library;
}

// Records a test failure without ending the test. Callers use the result to skip the call through
// a null pointer.
template <typename Proc>
bool Present(Proc proc, const char* name) {
    if (proc == nullptr) ADD_FAILURE() << "the definition has no " << name;
    return proc != nullptr;
}

}  // namespace

std::string WindowsPath(std::string path) {
    // /build/Pelk.vdf becomes Z:\build\Pelk.vdf, while a relative path only has its slashes
    // turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

const PelkLibrary& LoadPelk() {
    // Initialised once, on the first call. A failed load is kept as well and not tried again.
    static const PelkLibrary library = Load();
    return library;
}

const FilterFunctions* CurrentFunctions() { return currentFunctions; }

int ProcessThreadCount() {
    // A thread snapshot covers the whole system whatever process id is given, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateToolhelp32Snapshot failed, error " << GetLastError();
        return -1;
    }
    const DWORD process = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process) ++count;
        // The call may have changed the size to what it filled in, so it is restored before the
        // next one.
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return count;
}

HostSession::HostSession() {
    module.hInstModule = LoadPelk().handle;
    functions.addFilter = AddFilter;
    functions.removeFilter = RemoveFilter;
    registrationLog = RegistrationLog{};
    hostCopy = FilterDefinition{};
    currentFunctions = &functions;
}

HostSession::~HostSession() {
    // Runs while `module` and `functions` still exist, since module deinit receives pointers to
    // both.
    if (initialised_) Deinit();
    currentFunctions = nullptr;
}

bool HostSession::Loaded() const { return LoadPelk().handle != nullptr; }

int HostSession::Init(bool accept) {
    const PelkLibrary& library = LoadPelk();
    if (library.handle == nullptr) {
        ADD_FAILURE() << library.error;
        return -1;
    }
    // Set before the call because the module calls AddFilter from inside its init.
    acceptRegistration = accept;
    const int result = library.init(&module, &functions, version, compatibleVersion);
    // After a failed init there is nothing to undo, so the destructor must not call deinit.
    initialised_ = result == 0;
    return result;
}

void HostSession::Deinit() {
    LoadPelk().deinit(&module, &functions);
    initialised_ = false;
}

FilterDefinition* HostSession::Definition() { return registrationLog.returned; }

const RegistrationLog& HostSession::Log() const { return registrationLog; }

// Rounds the block up to whole 8-byte words: 32 bytes take 4 words and 33 would take 5. A size of
// zero or less gives an empty block.
FilterInstance::FilterInstance(FilterDefinition& filterDefinition, std::uint8_t fill)
    : definition(filterDefinition),
      blockWords_((static_cast<std::size_t>(filterDefinition.inst_data_size > 0
                                                ? filterDefinition.inst_data_size
                                                : 0) + 7) / 8) {
    std::memset(blockWords_.data(), fill, blockWords_.size() * sizeof blockWords_[0]);
    activation.filter = &definition;
    activation.filter_data = blockWords_.data();
    activation.src = &source;
    activation.dst = &output;
}

// A view of the block, not a copy: a change made through it is what the module reads at its next
// call.
FilterConfig& FilterInstance::Config() { return *reinterpret_cast<FilterConfig*>(blockWords_.data()); }

std::uint8_t* FilterInstance::Block() { return reinterpret_cast<std::uint8_t*>(blockWords_.data()); }

int FilterInstance::BlockSize() const { return definition.inst_data_size; }

int FilterInstance::Init() {
    return Present(definition.initProc, "initProc") ? definition.initProc(&activation, currentFunctions) : -1;
}

int FilterInstance::Run() {
    return Present(definition.runProc, "runProc") ? definition.runProc(&activation, currentFunctions) : -1;
}

long FilterInstance::Param() {
    return Present(definition.paramProc, "paramProc") ? definition.paramProc(&activation, currentFunctions) : -1;
}

int FilterInstance::Start() {
    return Present(definition.startProc, "startProc") ? definition.startProc(&activation, currentFunctions) : -1;
}

int FilterInstance::End() {
    return Present(definition.endProc, "endProc") ? definition.endProc(&activation, currentFunctions) : -1;
}

// A missing procedure gives -2 here, where the other calls return -1.
int FilterInstance::Configure(HWND owner) {
    return Present(definition.configProc, "configProc")
               ? definition.configProc(&activation, currentFunctions, owner)
               : -2;
}

void FilterInstance::String(char* buffer) {
    if (Present(definition.stringProc, "stringProc")) {
        definition.stringProc(&activation, currentFunctions, buffer);
    }
}

bool FilterInstance::ScriptLine(char* buffer, int capacity) {
    return Present(definition.fssProc, "fssProc") &&
           definition.fssProc(&activation, currentFunctions, buffer, capacity);
}

void FilterInstance::CallScript(const char* name, std::initializer_list<int> values) {
    // The explicit vector selects the other overload; passing the list on unchanged would call
    // this function again without end.
    CallScript(name, std::vector<int>(values));
}

void FilterInstance::CallScript(const char* name, const std::vector<int>& values) {
    if (!Present(definition.script_obj, "script_obj")) return;
    for (const ScriptFunctionEntry* entry = definition.script_obj->functions;
         entry != nullptr && entry->handler != nullptr; ++entry) {
        if (entry->name != nullptr && std::strcmp(entry->name, name) == 0) {
            // The interpreter hands over one value record per argument.
            std::vector<ScriptValue> arguments(values.size());
            for (std::size_t k = 0; k < values.size(); ++k) {
                // Fills the record with junk first, so a handler that reads anything but the type,
                // the object or the integer does not find convenient zeros.
                std::memset(&arguments[k], 0xA5, sizeof arguments[k]);
                arguments[k].type = kScriptValueInt;
                arguments[k].object = nullptr;
                arguments[k].value.asInt = values[k];
            }
            // The activation is how the handler learns which instance to configure. The argument
            // records last only for this call.
            entry->handler(nullptr, &activation, arguments.data(), static_cast<int>(arguments.size()));
            return;
        }
    }
    ADD_FAILURE() << "the script object has no function \"" << name << "\"";
}

}  // namespace testhost
