// A stand-in for the VirtualDub host, for tests that drive the built
// Pelk.vdf the way a real host does: it loads the file with LoadLibrary,
// looks up the two entry points by name, offers a FilterFunctions table
// whose addFilter copies and records what it is given (or refuses), and
// calls an instance's procedures through the registered definition.
//
// Typical use:
//
//   testhost::HostSession host;              // loads Pelk.vdf
//   ASSERT_EQ(host.Init(), 0);               // module init, filter registered
//   testhost::FilterInstance instance(*host.Definition());
//   instance.Init();                         // initProc: defaults
//   instance.CallScript("Config", {7, 4, 255, 20, 127, 0, 0, 0});
//   int result = instance.Configure(owner);  // configProc (dialog tests)
//
// Only one HostSession may exist at a time: addFilter is a plain function
// pointer, so the session's records live in module-wide state.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/settings/filter_config.h"
#include "virtualdub/host_interface.h"

namespace testhost {

// The loaded module file. Loaded on first use and kept loaded for the rest
// of the process, like a host keeps a module while instances exist.
struct PelkLibrary {
    std::string path;   // as LoadLibrary was given it
    HMODULE handle;     // null when loading failed
    ModuleInitProc init;
    ModuleDeinitProc deinit;
    std::string error;  // why loading or lookup failed, empty otherwise
};
const PelkLibrary& LoadPelk();

// What the module passed to the host's table, and what the host answered.
struct RegistrationLog {
    int addFilterCalls = 0;
    FilterModule* module = nullptr;         // as given to addFilter
    FilterDefinition* offered = nullptr;    // the module's own record
    int offeredSize = 0;                    // the fd_len argument
    FilterDefinition* returned = nullptr;   // the host's copy, null when refused
    int removeFilterCalls = 0;
    FilterDefinition* removed = nullptr;    // the argument of removeFilter
};

// One host session with the module: the host's FilterModule (hInstModule is
// the loaded library) and FilterFunctions, and the host's copy of the
// definition that addFilter made. The destructor calls module deinit when
// Init returned 0 and Deinit was not called yet.
class HostSession {
public:
    HostSession();
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // False (with LoadPelk().error) when the module could not be loaded.
    bool Loaded() const;

    // Calls VirtualdubFilterModuleInit2 with `version` and `compatibleVersion`
    // as the two integers (their values before the call are the host's, 17
    // and 4 unless a test sets others). With acceptRegistration false,
    // addFilter refuses and returns null. Returns the module's result.
    int Init(bool acceptRegistration = true);
    void Deinit();

    // The host's copy of the registered definition (null before Init or when refused).
    FilterDefinition* Definition();
    const RegistrationLog& Log() const;

    int version = 17;
    int compatibleVersion = 4;
    FilterModule module{};
    FilterFunctions functions{};

private:
    bool initialised_ = false;
};

// One filter instance as the host holds it: the instance block of the
// definition's inst_data_size bytes (zero-filled like the host's, or filled
// with `fill`), source and output bitmaps and the FilterActivation that ties
// them together. The activation points into this object, so it does not move.
class FilterInstance {
public:
    explicit FilterInstance(FilterDefinition& definition, std::uint8_t fill = 0);
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // The instance block, seen as the settings record.
    FilterConfig& Config();
    std::uint8_t* Block();
    int BlockSize() const;

    // The definition's procedures, called with this instance's activation
    // and the session's FilterFunctions; each fails the test when the
    // definition has no such procedure.
    int Init();
    int Run();
    long Param();
    int Start();
    int End();
    int Configure(HWND owner);  // ifp is whatever `activation.ifp` holds
    void String(char* buffer);  // the host's buffer is 2048 bytes
    bool ScriptLine(char* buffer, int capacity);

    // Calls the script function `name` of the definition's script object
    // with integer arguments, as the host's interpreter does (no interpreter).
    // Fails the test when no such function exists.
    void CallScript(const char* name, std::initializer_list<int> values);
    void CallScript(const char* name, const std::vector<int>& values);

    FilterDefinition& definition;
    VFBitmap source{};
    VFBitmap output{};
    FilterActivation activation{};

private:
    std::vector<std::uint64_t> blockWords_;  // aligned storage for the block
};

// A path of the build tree as Windows programs under Wine see it: Wine maps
// the Unix root to drive Z:.
std::string WindowsPath(std::string unixPath);

// The threads of this process, counted by the system (a snapshot).
int ProcessThreadCount();

// The FilterFunctions table of the current HostSession (for callers that
// need to pass it on).
const FilterFunctions* CurrentFunctions();

}  // namespace testhost
