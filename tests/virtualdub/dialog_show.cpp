// Opens the settings dialog of the built Pelk.vdf with its default settings
// and keeps it open for a screenshot (scripts/render-dialog.sh). Prints the
// dialog's screen rectangle as "x y width height", then waits for a line
// (or the end) on standard input and closes the dialog with Cancel.
#include <windows.h>

#include <cstdio>

#include "tests/virtualdub/dialog_driver.h"
#include "tests/virtualdub/test_host.h"

int main() {
    testhost::HostSession host;
    if (!host.Loaded() || host.Init() != 0) {
        std::fprintf(stderr, "cannot load or register %s: %s\n", testhost::LoadPelk().path.c_str(),
                     testhost::LoadPelk().error.c_str());
        return 1;
    }
    testhost::FilterInstance instance(*host.Definition());
    instance.Init();
    dialogtest::CountingPreview preview;
    instance.activation.ifp = &preview;

    dialogtest::DialogRun dialog(instance);
    if (dialog.Window() == nullptr) {
        std::fprintf(stderr, "the dialog did not open\n");
        return 1;
    }
    // Shown as the active window, the way the user sees it over the host.
    // Without a window manager Wine may not activate it, so the caption is
    // also told to draw itself active.
    SetForegroundWindow(dialog.Window());
    SendMessageA(dialog.Window(), WM_NCACTIVATE, TRUE, 0);
    RECT frame{};
    GetWindowRect(dialog.Window(), &frame);
    std::printf("%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
    std::fflush(stdout);

    char line[16];
    std::fgets(line, sizeof line, stdin);
    SendMessageA(dialog.Item(IDCANCEL), BM_CLICK, 0, 0);
    return dialog.Result() == 1 ? 0 : 1;
}
