// Opens the settings dialog through an instance's configProc the way a host
// does, but on a thread of its own, so that a test (or the screenshot
// program) can find the modal dialog and drive it with window messages
// while configProc waits for it to end.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "virtualdub/host_interface.h"
#include "tests/virtualdub/test_host.h"

namespace dialogtest {

// The host's preview service, counting what the dialog asks of it. Its
// methods run on the dialog's thread while the test reads the counts.
class CountingPreview : public IFilterPreview {
public:
    void SetButtonCallback(void (*)(bool, void*), void*) override {}
    void SetSampleCallback(void (*)(VFBitmap*, long, long, void*), void*) override {}
    bool isPreviewEnabled() override { return false; }
    void Toggle(HWND button) override {
        toggleButton = button;
        ++toggleCalls;
    }
    void Display(HWND, bool) override {}
    void RedoFrame() override { ++redoFrameCalls; }
    void RedoSystem() override {}
    void UndoSystem() override {}
    void InitButton(HWND button) override {
        initButton = button;
        ++initButtonCalls;
    }
    void Close() override {}
    bool SampleCurrentFrame() override { return false; }
    long SampleFrames() override { return 0; }

    std::atomic<int> initButtonCalls{0};
    std::atomic<int> toggleCalls{0};
    std::atomic<int> redoFrameCalls{0};
    std::atomic<HWND> initButton{nullptr};
    std::atomic<HWND> toggleButton{nullptr};
};

// Makes the trackbar class available in this process, as every host does
// before it opens a filter's dialog.
void RegisterCommonControls();

// Polls `condition` every few milliseconds; false when it stayed false for
// `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

std::string WindowText(HWND window);
std::string ClassName(HWND window);

// A top-level dialog of `threadId` with this title, or null.
HWND FindThreadDialog(DWORD threadId, const char* title);

// One run of configProc on its own thread. The constructor starts it and
// waits until the dialog is shown and has finished opening; Window() is
// null when no dialog appeared (configProc may have returned already).
class DialogRun {
public:
    explicit DialogRun(testhost::FilterInstance& instance, HWND owner = nullptr);
    ~DialogRun();  // cancels a dialog still open, then waits for the thread
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    HWND Window() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    DWORD ThreadId() const { return threadId_; }

    // Returns once the dialog's message loop has taken every message posted
    // to its windows before this call, so their effects can be read back.
    void Flush();

    // True once configProc has returned.
    bool Ended() const { return ended_; }
    // Waits for configProc to return; its result, or -100 on a timeout.
    int Result(DWORD timeoutMs = 10000);

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> ended_{false};
    std::atomic<int> result_{0};
    HWND window_ = nullptr;
    HHOOK messageHook_ = nullptr;
};

}  // namespace dialogtest
