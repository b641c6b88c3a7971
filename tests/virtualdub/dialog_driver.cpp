/*
 * Runs a filter's modal settings dialog on a second thread, so that the calling thread stays free
 * to operate it. The constructor starts that thread and waits until the dialog is visible or the
 * call has ended; Flush and Result then synchronise with it, and the destructor closes what is
 * still open and joins. `ended_` is set after `result_`, so the result must be read only once
 * `ended_` is true. The flush flag is shared by the whole process, so only one run may flush at a
 * time.
 */
#include "tests/virtualdub/dialog_driver.h"

#include <commctrl.h>

namespace dialogtest {

void RegisterCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

// Tests the condition before the clock, so one that already holds succeeds without a sleep even
// with a timeout of 0.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(5);
    }
    return true;
}

// Cuts text at 511 characters. For another thread's window in this process it sends WM_GETTEXT, so
// it waits for that thread to handle messages.
std::string WindowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassName(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

namespace {

struct DialogSearch {
    DWORD threadId;
    const char* title;
    HWND found;
};

// "#32770" is the system's class for dialogs and also for message boxes, so both can be found by
// title. FALSE stops the enumeration at the first match.
BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    if (ClassName(window) == "#32770" && WindowText(window) == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A thread message that the dialog's loop takes and drops; the hook below
// notes when it has been taken.
constexpr UINT kFlushMessage = WM_APP + 0x3A;
std::atomic<bool> flushTaken{false};

// Runs on the dialog's thread. PM_REMOVE leaves out mere peeks, after which the message would
// still be queued.
LRESULT CALLBACK WatchForFlush(int code, WPARAM removal, LPARAM parameter) {
    const MSG* message = reinterpret_cast<const MSG*>(parameter);
    if (code == HC_ACTION && removal == PM_REMOVE && message->hwnd == nullptr &&
        message->message == kFlushMessage) {
        flushTaken = true;
    }
    return CallNextHookEx(nullptr, code, removal, parameter);
}

}  // namespace

HWND FindThreadDialog(DWORD threadId, const char* title) {
    DialogSearch search{threadId, title, nullptr};
    EnumThreadWindows(threadId, MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The thread keeps a reference to `instance`, which must therefore outlive this object.
DialogRun::DialogRun(testhost::FilterInstance& instance, HWND owner) {
    RegisterCommonControls();
    thread_ = std::thread([this, &instance, owner] {
        threadId_ = GetCurrentThreadId();
        result_ = instance.Configure(owner);
        ended_ = true;
    });
    // The dialog manager shows the dialog only after WM_INITDIALOG has run;
    // the round trip then waits for its message loop.
    WaitUntil([this] {
        // Ends the wait early if Configure returns without showing a dialog.
        if (ended_) return true;
        if (threadId_ == 0) return false;
        window_ = FindThreadDialog(threadId_, "Filter: pelk");
        return window_ != nullptr && IsWindowVisible(window_);
    });
    if (window_ != nullptr) {
        messageHook_ = SetWindowsHookExA(WH_GETMESSAGE, WatchForFlush, nullptr, threadId_);
        SendMessageA(window_, WM_NULL, 0, 0);
    }
}

void DialogRun::Flush() {
    // Cleared before posting; afterwards, it could wipe out the hook's answer. Posted messages are
    // taken in order, so those posted earlier are gone from the queue once the flag is set.
    flushTaken = false;
    if (messageHook_ == nullptr || !PostThreadMessageA(threadId_, kFlushMessage, 0, 0)) return;
    WaitUntil([this] { return flushTaken.load() || ended_.load(); });
}

int DialogRun::Result(DWORD timeoutMs) {
    // -100 means that the dialog was still open at the timeout.
    if (!WaitUntil([this] { return ended_.load(); }, timeoutMs)) return -100;
    return result_;
}

DialogRun::~DialogRun() {
    if (thread_.joinable()) {
        // A test that stopped half-way leaves the dialog, and perhaps the
        // help message box, open: close both so the thread can end.
        while (!WaitUntil([this] { return ended_.load(); }, 200)) {
            // The message box goes first; the dialog gets its turn in a later pass. Posting keeps
            // this thread from blocking on the other.
            if (HWND box = FindThreadDialog(threadId_, "Pelk")) {
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            } else if (HWND dialog = FindThreadDialog(threadId_, "Filter: pelk")) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            }
        }
        thread_.join();
    }
    if (messageHook_ != nullptr) UnhookWindowsHookEx(messageHook_);
}

}  // namespace dialogtest
