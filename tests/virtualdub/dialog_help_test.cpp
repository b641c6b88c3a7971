// The dialog's Help button: where it looks for Pelk.txt, and what the user
// sees when it is in neither place. The module is run from a copy in a
// folder of the test's own, so that the help file beside it is under the
// test's control; the test program itself plays the host executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/virtualdub/dialog_driver.h"
#include "tests/virtualdub/test_host.h"

namespace {

using dialogtest::DialogRun;
using dialogtest::WaitUntil;
using dialogtest::WindowText;

// This is the id the dialog template gives its &Help push button, so the two must change together.
constexpr int kHelpButton = 1011;

// The copy's registration, made the way a host makes it.
FilterModule copyModule{};
// It has static storage because AddCopy hands its address to the module, and SetUp builds a
// FilterInstance from it for each test, long after registration has returned.
FilterDefinition copyDefinition{};

// Plays the host's part in registration: init calls it through copyFunctions, and the filled
// copyDefinition is what later turns into filter instances.
FilterDefinition* AddCopy(FilterModule* module, FilterDefinition* definition, int size) {
    // Copies the smaller of the two sizes. A module with a shorter definition leaves the tail
    // zero, as static storage starts out, and a longer one is cut off instead of writing past
    // copyDefinition.
    std::memcpy(&copyDefinition, definition,
                static_cast<std::size_t>(size) < sizeof copyDefinition ? static_cast<std::size_t>(size)
                                                                       : sizeof copyDefinition);
    // This has to follow the memcpy, which would otherwise overwrite the pointer with the module's
    // own value.
    copyDefinition.module = module;
    return &copyDefinition;
}
// There is nothing to release, since copyDefinition is static.
void RemoveCopy(FilterDefinition*) {}
const FilterFunctions copyFunctions{AddCopy, RemoveCopy};

// Keeps the trailing backslash, so a file name can be appended directly: "C:\t\a.exe" gives
// "C:\t\". Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    // A null module asks for the path of the running executable, which is the host from the
    // filter's point of view.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return FolderOf(path);
}

// The ASSERT inside leaves this helper alone, not the test that called it; the test then runs on
// with the failure recorded.
void WriteHelpFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    const char text[] = "Pelk help for the dialog test\r\n";
    DWORD written = 0;
    // The - 1 keeps the string's terminating zero out of the file.
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
}

// The shell opens Pelk.txt through the ".txt" file class. Windows always has
// it, but a freshly made Wine prefix may lack it, so the test makes sure the
// machine has it, pointing at the editor class the prefix does have.
void EnsureTextFileClass() {
    HKEY key = nullptr;
    // Opens the key or creates it. Without the rights to do so the function gives up quietly, and
    // the machine's existing setup has to do.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.txt", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    // A null name means the key's default value, which holds the class. It is written just when it
    // is missing, so an existing association stays as it is.
    if (RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        const char textFileClass[] = "txtfile";
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(textFileClass),
                       sizeof textFileClass);
    }
    RegCloseKey(key);
}

struct WindowSearch {
    const char* part;
    HWND found;
};

// Returning FALSE ends the enumeration at the first match. Windows of this process are passed
// over, because the editor runs in a process of its own.
BOOL CALLBACK MatchTitle(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() && IsWindowVisible(window) &&
        WindowText(window).find(search->part) != std::string::npos) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The window of the text editor the shell opened for Pelk.txt, or null.
HWND FindEditorWindow() {
    // The match relies on the editor showing the file name in its window title.
    WindowSearch search{"Pelk.txt", nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK MatchErrorIcon(HWND control, LPARAM parameter) {
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    // Class and style are checked first, so STM_GETICON goes just to icon controls. The mask is
    // needed because the style also carries bits unrelated to the static's type. Comparing handles
    // works because LoadIconA with a null instance returns the shared system icon.
    if (dialogtest::ClassName(control) == "Static" && (style & SS_TYPEMASK) == SS_ICON &&
        reinterpret_cast<HICON>(SendMessageA(control, STM_GETICON, 0, 0)) == LoadIconA(nullptr, IDI_HAND)) {
        *reinterpret_cast<bool*>(parameter) = true;
    }
    return TRUE;
}

bool ShowsErrorIcon(HWND box) {
    bool found = false;
    EnumChildWindows(box, MatchErrorIcon, reinterpret_cast<LPARAM>(&found));
    return found;
}

class HelpTest : public ::testing::Test {
protected:
    // Each early return leaves registered false, and SetUp turns that into a failure with a
    // message for every test.
    static void SetUpTestSuite() {
        EnsureTextFileClass();
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time out of each other's folder.
        moduleFolder = std::string(temp) + "pelk-help-test-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(moduleFolder.c_str(), nullptr);
        const std::string copy = moduleFolder + "Pelk.vdf";
        if (!CopyFileA(testhost::LoadPelk().path.c_str(), copy.c_str(), FALSE)) return;
        copyHandle = LoadLibraryA(copy.c_str());
        if (copyHandle == nullptr) return;
        auto init = reinterpret_cast<ModuleInitProc>(
            reinterpret_cast<void*>(GetProcAddress(copyHandle, "VirtualdubFilterModuleInit2")));
        // Set before init, since AddCopy stores the address of copyModule in the definition and
        // the dialog is created from that module's handle.
        copyModule.hInstModule = copyHandle;
        int version = 17;
        int compatible = 4;
        registered = init != nullptr && init(&copyModule, &copyFunctions, version, compatible) == 0;
    }

    // The order matters: deinit runs while the code is still mapped, the file can be deleted once
    // the library is freed, and the folder can be removed once it is empty.
    static void TearDownTestSuite() {
        if (copyHandle != nullptr) {
            auto deinit = reinterpret_cast<ModuleDeinitProc>(
                reinterpret_cast<void*>(GetProcAddress(copyHandle, "VirtualdubFilterModuleDeinit")));
            if (registered && deinit != nullptr) deinit(&copyModule, &copyFunctions);
            FreeLibrary(copyHandle);
        }
        DeleteFileA((moduleFolder + "Pelk.vdf").c_str());
        RemoveDirectoryA(moduleFolder.c_str());
    }

    void SetUp() override {
        ASSERT_TRUE(registered) << "the copy of " << testhost::LoadPelk().path << " did not load";
        instance = std::make_unique<testhost::FilterInstance>(copyDefinition);
        ASSERT_EQ(instance->Init(), 0);
        instance->activation.ifp = &preview;
        // Debug mode and bypass start at 1, so that a Help path that wrongly cleared them would
        // show up in the record.
        instance->CallScript("Config", {5, 6, 70, 8, 9, 1, 1, 0});
    }

    void TearDown() override {
        DeleteFileA(HostPluginsHelp().c_str());
        // RemoveDirectoryA fails on a folder that is not empty, so a plugins folder holding other
        // files survives.
        RemoveDirectoryA((ProgramFolder() + "plugins").c_str());
        DeleteFileA((moduleFolder + "Pelk.txt").c_str());
    }

    static std::string HostPluginsHelp() { return ProgramFolder() + "plugins\\Pelk.txt"; }

    static std::string moduleFolder;
    static HMODULE copyHandle;
    static bool registered;
    // Declared before instance and therefore destroyed after it, because the instance's activation
    // points at this object.
    dialogtest::CountingPreview preview;
    std::unique_ptr<testhost::FilterInstance> instance;
};
std::string HelpTest::moduleFolder;
HMODULE HelpTest::copyHandle = nullptr;
bool HelpTest::registered = false;

// Both the Help button and the dialog's standard help command (IDHELP)
// look for the file.
TEST_F(HelpTest, WithoutAHelpFileShowsTheErrorBoxAndTheDialogStaysOpen) {
    struct Trigger {
        const char* name;
        void (*ask)(HWND dialog);
    };
    // The triggers post their message instead of sending it: the error box is modal, and a send
    // would not return until somebody closed it.
    const Trigger triggers[] = {
        {"Help button", [](HWND d) { PostMessageA(GetDlgItem(d, kHelpButton), BM_CLICK, 0, 0); }},
        {"IDHELP command", [](HWND d) { PostMessageA(d, WM_COMMAND, IDHELP, 0); }},
    };
    for (const Trigger& trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        DialogRun dialog(*instance);
        ASSERT_NE(dialog.Window(), nullptr);
        // Opening the dialog has already asked for a frame, so the later check compares with this
        // count and not with zero.
        const int redone = preview.redoFrameCalls;
        trigger.ask(dialog.Window());

        HWND box = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] { return (box = dialogtest::FindThreadDialog(dialog.ThreadId(), "Pelk")) != nullptr; }));
        EXPECT_EQ(GetWindow(box, GW_OWNER), dialog.Window());
        // 0xFFFF is the id a message box gives the static control that holds its text.
        EXPECT_EQ(WindowText(GetDlgItem(box, 0xFFFF)),
                  "Cannot open \"Pelk.txt\". Please check that it is located in the VirtualDub's "
                  "\"plugins\" folder!");
        EXPECT_TRUE(ShowsErrorIcon(box));
        HWND okButton = GetDlgItem(box, IDOK);
        ASSERT_NE(okButton, nullptr) << "a single OK button";
        EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
        EXPECT_EQ(GetDlgItem(box, IDYES), nullptr);

        SendMessageA(okButton, BM_CLICK, 0, 0);
        // The dialog is examined after the box is really gone, so the checks see the state the
        // user returns to.
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
        EXPECT_FALSE(dialog.Ended());
        EXPECT_TRUE(IsWindowVisible(dialog.Window()));
        EXPECT_EQ(preview.redoFrameCalls, redone);
        const FilterConfig& config = instance->Config();
        EXPECT_EQ(config.debugMode, 1) << "Help leaves the record alone";
        EXPECT_EQ(config.bypass, 1);

        SendMessageA(dialog.Item(IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(dialog.Result(), 0);
        // OK has just cleared debug mode and bypass, so the record is set again for the next
        // trigger, whose checks expect both to be 1.
        instance->CallScript("Config", {5, 6, 70, 8, 9, 1, 1, 0});
    }
}

// The shell opens the file with the text editor; the test closes it again.
TEST_F(HelpTest, OpensTheHelpFileFromTheHostsPluginsFolderOrBesideTheModule) {
    struct Place {
        const char* name;
        std::string path;
        bool makePluginsFolder;
    };
    const Place places[] = {
        {"host's plugins folder", HostPluginsHelp(), true},
        {"beside the module", moduleFolder + "Pelk.txt", false},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(std::string(place.name) + ": " + place.path);
        if (place.makePluginsFolder) CreateDirectoryA((ProgramFolder() + "plugins").c_str(), nullptr);
        WriteHelpFile(place.path);
        DialogRun dialog(*instance);
        ASSERT_NE(dialog.Window(), nullptr);
        PostMessageA(dialog.Item(kHelpButton), BM_CLICK, 0, 0);

        HWND editor = nullptr;
        // The longer limit leaves time for the shell to start another program.
        EXPECT_TRUE(WaitUntil([&] { return (editor = FindEditorWindow()) != nullptr; }, 30000));
        EXPECT_EQ(dialogtest::FindThreadDialog(dialog.ThreadId(), "Pelk"), nullptr) << "no error box";
        if (editor != nullptr) {
            // Posted, so that the test does not hang on the editor while it handles the close.
            PostMessageA(editor, WM_CLOSE, 0, 0);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(editor); }));
        }
        EXPECT_FALSE(dialog.Ended());
        SendMessageA(dialog.Item(IDCANCEL), BM_CLICK, 0, 0);
        EXPECT_EQ(dialog.Result(), 1);
        // Removes this place's file and folder before the next pass; otherwise the file in the
        // plugins folder could answer for the one beside the module.
        TearDown();
    }
}

}  // namespace
