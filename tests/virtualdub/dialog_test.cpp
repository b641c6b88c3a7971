// The settings dialog as a user meets it: opened through configProc, driven
// with the window messages that slider drags, clicks and key presses
// produce, and read back from its controls and the instance's record.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/virtualdub/dialog_driver.h"
#include "tests/virtualdub/test_host.h"

namespace {

using dialogtest::CountingPreview;
using dialogtest::DialogRun;
using dialogtest::WaitUntil;
using dialogtest::WindowText;
using Values = std::vector<int>;

// The five sliders in the order the dialog shows them, each with its value
// label and the field of the record it edits.
struct SliderRow {
    const char* name;
    int sliderId;
    int labelId;
    int field;  // storage order in the record
};
// The five-element arrays in the tests below use the same index as this table, so reordering it
// means reordering them too.
constexpr SliderRow kSliders[] = {
    {"detection", 1002, 1012, 0}, {"smoothing", 1005, 1014, 1}, {"dynamic range", 1004, 1016, 2},
    {"threshold", 1003, 1013, 3}, {"amount", 1006, 1015, 4},
};
constexpr int kDebugBox = 1023;
constexpr int kBypassBox = 1025;
constexpr int kAllowLargerBox = 1024;
constexpr int kHelpButton = 1011;
constexpr int kPreviewButton = 1001;

// The record as Init leaves it, before any script call.
const Values kDefaults = {7, 4, 255, 20, 127, 0, 0, 0};

// The order is that of the script's Config arguments, so a Values can be passed to SetRecord and
// compared with RecordNow. Indexes 5, 6 and 7 are debug mode, bypass and the larger diameters
// switch.
Values Record(const FilterConfig& config) {
    return {config.detectionDiameter, config.smoothingDiameter, config.dynamicRange,
            config.medianThreshold,   config.medianAmount,      config.debugMode,
            config.bypass,            config.allowLarger};
}

// Writes the values as a script call for failure messages, such as "Config(7, 4, 255, 20, 127, 0,
// 0, 0)".
std::string Describe(const Values& values) {
    std::string text = "Config(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(values[i]);
    }
    return text + ")";
}

struct SliderState {
    LRESULT minimum, maximum, position;
    std::string label;
};

// The messages are sent, not posted, so each answer comes from the dialog's thread after it has
// dealt with any earlier sent message.
SliderState ReadSlider(HWND dialog, const SliderRow& row) {
    HWND slider = GetDlgItem(dialog, row.sliderId);
    return {SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), SendMessageA(slider, TBM_GETRANGEMAX, 0, 0),
            SendMessageA(slider, TBM_GETPOS, 0, 0), WindowText(GetDlgItem(dialog, row.labelId))};
}

bool Checked(HWND dialog, int id) {
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// What a mouse drag of the thumb to `position` makes the trackbar send:
// tracking notifications, the final position, the end of tracking.
void Drag(HWND dialog, int sliderId, int position) {
    HWND slider = GetDlgItem(dialog, sliderId);
    // TBM_SETPOS moves the thumb without notifying the parent, so the notifications have to follow
    // by hand.
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    auto slider_lparam = reinterpret_cast<LPARAM>(slider);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), slider_lparam);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), slider_lparam);
    // The end of tracking carries no position. A dialog that took the position from the message
    // would store 0 here, so it has to ask the slider itself.
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), slider_lparam);
}

// A key press as the keyboard delivers it to the window that has the focus;
// the dialog's message loop sees it first. Returns once both messages are
// handled (a trackbar reports the end of a key's move on the key's release).
void PressKey(DialogRun& dialog, int id, UINT key) {
    HWND target = dialog.Item(id);
    // Posted, because a sent message would go straight to the control and bypass the message loop,
    // where the dialog's handling of Esc and Enter takes place. The 1 is the repeat count.
    PostMessageA(target, WM_KEYDOWN, key, 1);
    // The two top bits mark a key that was down and is now being released; the low 1 is the repeat
    // count again.
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    dialog.Flush();
}

// Returns after the dialog has handled the click. For OK and Cancel, configProc may still be on
// its way out, so callers wait with Result().
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Focus(HWND dialog, int id) {
    // TRUE says that wParam is a window handle. The message makes the dialog's own thread move the
    // focus, since SetFocus does not reach a window of another thread's queue, and it keeps the
    // default button in step.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

HWND FocusOf(DWORD threadId) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in, and the function would then return
    // null.
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Loaded()) << testhost::LoadPelk().error;
        ASSERT_EQ(host.Init(), 0);
        instance = std::make_unique<testhost::FilterInstance>(*host.Definition());
        ASSERT_EQ(instance->Init(), 0);
        instance->activation.ifp = &preview;
    }

    // Takes the values in Record's order, all eight of them.
    void SetRecord(const Values& values) { instance->CallScript("Config", values); }
    Values RecordNow() { return Record(instance->Config()); }

    // Members are destroyed in reverse order: the instance goes first, while the preview it points
    // at and the host that registered its definition still exist.
    testhost::HostSession host;
    CountingPreview preview;
    std::unique_ptr<testhost::FilterInstance> instance;
};

// ---------------------------------------------------------------- opening

struct OpeningCase {
    const char* name;
    Values record;
    // 8 normally, 16 when the record allows larger diameters; it applies to both diameter sliders.
    LRESULT diameterMaximum;
    // Slider positions are limited to the range, while the labels below show the stored numbers
    // unchanged.
    LRESULT positions[5];
    const char* labels[5];
    bool debug, bypass, allowLarger;
};

// In the last row the record {2, 40, 0, -3, 300} puts the sliders at {3, 8, 1, 0, 255}: each value
// moves to the nearer end of its range, and the labels still read 2, 40, 0, -3 and 300. In the row
// before it, 5 and -1 count as switched on.
const OpeningCase kOpeningCases[] = {
    {"defaults", kDefaults, 8, {7, 4, 255, 20, 127}, {"7", "4", "255", "20", "127"}, false, false, false},
    {"detection 12 from a script", {12, 4, 255, 20, 127, 0, 0, 0}, 8, {8, 4, 255, 20, 127},
     {"12", "4", "255", "20", "127"}, false, false, false},
    {"detection 12 with larger diameters", {12, 4, 255, 20, 127, 0, 0, 1}, 16, {12, 4, 255, 20, 127},
     {"12", "4", "255", "20", "127"}, false, false, true},
    {"diameters 20", {20, 20, 255, 20, 127, 0, 0, 0}, 8, {8, 8, 255, 20, 127},
     {"20", "20", "255", "20", "127"}, false, false, false},
    {"diameters 20 with larger diameters", {20, 20, 255, 20, 127, 0, 0, 1}, 16, {16, 16, 255, 20, 127},
     {"20", "20", "255", "20", "127"}, false, false, true},
    {"switches set by a script to any nonzero value", {7, 4, 255, 20, 127, 1, 5, -1}, 16,
     {7, 4, 255, 20, 127}, {"7", "4", "255", "20", "127"}, true, true, true},
    {"values outside every range", {2, 40, 0, -3, 300, 0, 0, 0}, 8, {3, 8, 1, 0, 255},
     {"2", "40", "0", "-3", "300"}, false, false, false},
};

TEST_F(DialogTest, OpensShowingTheRecordAndBindsThePreview) {
    for (const OpeningCase& row : kOpeningCases) {
        SCOPED_TRACE(std::string(row.name) + ": " + Describe(row.record));
        SetRecord(row.record);
        // The preview is shared by all rows, so its counts are cleared before the constructor
        // opens the dialog; clearing them afterwards would lose the calls under test.
        preview.initButtonCalls = preview.redoFrameCalls = preview.toggleCalls = 0;
        DialogRun dialog(*instance);
        ASSERT_NE(dialog.Window(), nullptr);
        HWND window = dialog.Window();

        const LRESULT minimums[5] = {3, 3, 1, 0, 0};
        const LRESULT maximums[5] = {row.diameterMaximum, row.diameterMaximum, 255, 255, 255};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(kSliders[i].name);
            SliderState state = ReadSlider(window, kSliders[i]);
            EXPECT_EQ(state.minimum, minimums[i]);
            EXPECT_EQ(state.maximum, maximums[i]);
            EXPECT_EQ(state.position, row.positions[i]);
            EXPECT_EQ(state.label, row.labels[i]);
        }
        EXPECT_EQ(Checked(window, kDebugBox), row.debug);
        EXPECT_EQ(Checked(window, kBypassBox), row.bypass);
        EXPECT_EQ(Checked(window, kAllowLargerBox), row.allowLarger);

        EXPECT_EQ(preview.initButtonCalls, 1);
        EXPECT_EQ(preview.initButton.load(), dialog.Item(kPreviewButton));
        EXPECT_EQ(preview.redoFrameCalls, 1);
        EXPECT_EQ(preview.toggleCalls, 0);
        // The dialog manager focuses the first tab stop of an active dialog;
        // when tests run side by side another program may keep the foreground.
        if (GetForegroundWindow() == window) {
            EXPECT_EQ(FocusOf(dialog.ThreadId()), dialog.Item(1002));
        }
        // This also holds for the limited values and for switches such as 5 and -1: showing them
        // must not write them back.
        EXPECT_EQ(RecordNow(), row.record) << "opening changes nothing";

        Click(window, IDCANCEL);
        // Waits for configProc to return before the next row changes the record and opens another
        // dialog.
        EXPECT_EQ(dialog.Result(), 1);
    }
}

// ---------------------------------------------------------------- sliders

// Each slider writes its own field and label, from a drag and from the
// keys the trackbar itself turns into notifications.
TEST_F(DialogTest, EachSliderWritesItsFieldAndLabel) {
    // Each target lies inside its slider's range and differs from the default, so a drag that did
    // nothing would fail.
    const int dragTargets[5] = {5, 6, 77, 33, 201};
    const int maximums[5] = {8, 8, 255, 255, 255};
    const int minimums[5] = {3, 3, 1, 0, 0};

    DialogRun dialog(*instance);
    ASSERT_NE(dialog.Window(), nullptr);
    HWND window = dialog.Window();
    for (int i = 0; i < 5; ++i) {
        const SliderRow& slider = kSliders[i];
        SCOPED_TRACE(slider.name);

        Values before = RecordNow();
        int redone = preview.redoFrameCalls;
        Drag(window, slider.sliderId, dragTargets[i]);
        // Copied from the whole record with one field changed, so a slider that also touched a
        // neighbouring field is caught.
        Values expected = before;
        expected[slider.field] = dragTargets[i];
        EXPECT_EQ(RecordNow(), expected) << "drag";
        EXPECT_EQ(ReadSlider(window, slider).label, std::to_string(dragTargets[i]));
        EXPECT_EQ(preview.redoFrameCalls - redone, 3) << "one new frame per notification";

        // Each key moves the slider at once and ends the move on its release:
        // two notifications, two new frames.
        struct KeyMove {
            const char* key_name;
            UINT key;
            int position;
        };
        // The order counts: Right starts from where Home left the thumb, so detection goes 8, 3,
        // 4.
        const KeyMove keys[] = {
            {"End", VK_END, maximums[i]}, {"Home", VK_HOME, minimums[i]}, {"Right", VK_RIGHT, minimums[i] + 1}};
        for (const KeyMove& move : keys) {
            SCOPED_TRACE(move.key_name);
            redone = preview.redoFrameCalls;
            PressKey(dialog, slider.sliderId, move.key);
            expected[slider.field] = move.position;
            EXPECT_EQ(RecordNow(), expected);
            EXPECT_EQ(ReadSlider(window, slider).position, move.position);
            EXPECT_EQ(ReadSlider(window, slider).label, std::to_string(move.position));
            EXPECT_EQ(preview.redoFrameCalls - redone, 2);
        }
    }
    EXPECT_EQ(preview.toggleCalls, 0);
    Click(window, IDCANCEL);
    EXPECT_EQ(dialog.Result(), 1);
}

// A diameter above the slider's range, stored by a script, stays in the
// record until that slider itself reports a position.
TEST_F(DialogTest, ScriptDiameterAboveTheRangeSurvivesOtherControls) {
    SetRecord({12, 4, 255, 20, 127, 0, 0, 0});
    DialogRun dialog(*instance);
    ASSERT_NE(dialog.Window(), nullptr);
    HWND window = dialog.Window();

    // Moves the dynamic range slider; the record's third value goes from 255 to 100 while the
    // diameter of 12 stays.
    Drag(window, 1004, 100);
    Click(window, kDebugBox);
    Click(window, kBypassBox);
    EXPECT_EQ(RecordNow(), (Values{12, 4, 100, 20, 127, 1, 1, 0}));
    EXPECT_EQ(ReadSlider(window, kSliders[0]).position, 8);
    EXPECT_EQ(ReadSlider(window, kSliders[0]).label, "12");

    // The box turns on and the maximum goes from 8 to 16. The thumb, held at 8 until now, is set
    // again from the stored 12.
    Click(window, kAllowLargerBox);
    EXPECT_EQ(RecordNow(), (Values{12, 4, 100, 20, 127, 1, 1, 1}));
    SliderState widened = ReadSlider(window, kSliders[0]);
    EXPECT_EQ(widened.maximum, 16);
    EXPECT_EQ(widened.position, 12) << "the slider can now show the stored value";
    Click(window, IDCANCEL);
    EXPECT_EQ(dialog.Result(), 1);
}

// The slider opens at 8 because 12 is above its maximum. A bare end of tracking makes the dialog
// read the slider and store that 8, even though the thumb was not moved.
TEST_F(DialogTest, NotificationFromTheDiameterSliderStoresItsClampedPosition) {
    SetRecord({12, 4, 255, 20, 127, 0, 0, 0});
    DialogRun dialog(*instance);
    ASSERT_NE(dialog.Window(), nullptr);
    HWND slider = dialog.Item(1002);
    SendMessageA(dialog.Window(), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(instance->Config().detectionDiameter, 8);
    EXPECT_EQ(ReadSlider(dialog.Window(), kSliders[0]).label, "8");
    Click(dialog.Window(), IDCANCEL);
    EXPECT_EQ(dialog.Result(), 1);
}

// ---------------------------------------------------------------- check boxes

TEST_F(DialogTest, DebugAndBypassBoxesSwitchTheirFieldAndRedrawThePreview) {
    struct BoxRow {
        const char* name;
        int id;
        int field;
    };
    // The last number is the index into Values: 5 for debug mode, 6 for bypass.
    const BoxRow boxes[] = {{"debug mode", kDebugBox, 5}, {"bypass", kBypassBox, 6}};
    DialogRun dialog(*instance);
    ASSERT_NE(dialog.Window(), nullptr);
    HWND window = dialog.Window();
    for (const BoxRow& box : boxes) {
        SCOPED_TRACE(box.name);
        // Both boxes are off in the default record, so the first click switches on and the second
        // off.
        for (int expected : {1, 0}) {
            Values before = RecordNow();
            int redone = preview.redoFrameCalls;
            Click(window, box.id);
            before[box.field] = expected;
            EXPECT_EQ(RecordNow(), before);
            EXPECT_EQ(Checked(window, box.id), expected == 1);
            EXPECT_EQ(preview.redoFrameCalls - redone, 1);
        }
    }
    Click(window, IDCANCEL);
    EXPECT_EQ(dialog.Result(), 1);
}

TEST_F(DialogTest, ClearingLargerDiametersLowersOnlyDiametersAboveEight) {
    struct Row {
        int detection, smoothing;
        int lowered[2];
    };
    // The rows cover one diameter above 8, both above it, and none; 8 itself stays. A stored 20,
    // beyond even the wide range, is lowered to 8 as well.
    const Row rows[] = {
        {14, 5, {8, 5}}, {5, 14, {5, 8}}, {16, 9, {8, 8}}, {8, 3, {8, 3}}, {20, 16, {8, 8}},
    };
    for (const Row& row : rows) {
        const Values opened = {row.detection, row.smoothing, 200, 30, 100, 1, 1, 1};
        SCOPED_TRACE(Describe(opened));
        SetRecord(opened);
        DialogRun dialog(*instance);
        ASSERT_NE(dialog.Window(), nullptr);
        HWND window = dialog.Window();

        // The record was opened with larger diameters allowed, so this first click clears the box.
        Click(window, kAllowLargerBox);
        EXPECT_EQ(RecordNow(), (Values{row.lowered[0], row.lowered[1], 200, 30, 100, 1, 1, 0}));
        EXPECT_FALSE(Checked(window, kAllowLargerBox));
        // The first two rows of kSliders are the diameters, the ones whose range depends on the
        // box.
        for (int i = 0; i < 2; ++i) {
            SliderState state = ReadSlider(window, kSliders[i]);
            EXPECT_EQ(state.maximum, 8);
            EXPECT_EQ(state.position, row.lowered[i]);
            EXPECT_EQ(state.label, std::to_string(row.lowered[i]));
        }

        // Checking it again widens the range but gives nothing back.
        Click(window, kAllowLargerBox);
        EXPECT_EQ(RecordNow(), (Values{row.lowered[0], row.lowered[1], 200, 30, 100, 1, 1, 1}));
        EXPECT_EQ(ReadSlider(window, kSliders[0]).maximum, 16);

        Click(window, IDCANCEL);
        EXPECT_EQ(dialog.Result(), 1);
        EXPECT_EQ(RecordNow(), opened) << "Cancel gives back the lowered diameters";
    }
}

// ---------------------------------------------------------------- buttons

TEST_F(DialogTest, PreviewButtonTogglesThePreviewWithoutARedraw) {
    DialogRun dialog(*instance);
    ASSERT_NE(dialog.Window(), nullptr);
    // Taken after opening, which asks for one frame of its own.
    int redone = preview.redoFrameCalls;
    Click(dialog.Window(), kPreviewButton);
    Click(dialog.Window(), kPreviewButton);
    EXPECT_EQ(preview.toggleCalls, 2);
    EXPECT_EQ(preview.toggleButton.load(), dialog.Item(kPreviewButton));
    EXPECT_EQ(preview.redoFrameCalls, redone);
    EXPECT_EQ(RecordNow(), kDefaults);
    Click(dialog.Window(), IDCANCEL);
    EXPECT_EQ(dialog.Result(), 1);
}

// The ways out of the dialog, after the same edits: a script left debug
// mode on and allowed larger diameters; the user clears "Allow larger
// diameters" (14 becomes 8), moves two sliders and turns bypass on.
struct EndingCase {
    const char* name;
    std::function<void(DialogRun&)> end;
    int result;
    Values record;
};

const Values kOpenedRecord = {14, 5, 200, 30, 100, 1, 0, 1};
// Follows from kOpenedRecord: clearing the box lowers 14 to 8 and sets the last value to 0, the
// drag turns 200 into 50, End takes the threshold from 30 to 255, and the bypass click turns 0
// into 1. Debug mode keeps the script's 1.
const Values kEditedRecord = {8, 5, 50, 255, 100, 1, 1, 0};

// Enter goes to the dialog's default button when the focused control is not a push button, so on a
// slider or a check box it acts as OK. The focus is moved first so that the key arrives as it
// would from a user.
void EnterOn(DialogRun& dialog, int id) {
    Focus(dialog.Window(), id);
    PressKey(dialog, id, VK_RETURN);
}

TEST_F(DialogTest, OkCancelEscEnterAndTheCloseBox) {
    // Three outcomes are told apart. OK returns 0 and keeps the edits but sets debug mode and
    // bypass to 0. Cancel and Esc return 1 and restore the opened record. The close box also
    // returns 1, yet the edited record stays, debug mode and bypass included.
    const EndingCase cases[] = {
        {"OK button", [](DialogRun& d) { Click(d.Window(), IDOK); }, 0, {8, 5, 50, 255, 100, 0, 0, 0}},
        {"Cancel button", [](DialogRun& d) { Click(d.Window(), IDCANCEL); }, 1, kOpenedRecord},
        {"Esc", [](DialogRun& d) { PressKey(d, 1003, VK_ESCAPE); }, 1, kOpenedRecord},
        {"Enter on a slider", [](DialogRun& d) { EnterOn(d, 1002); }, 0, {8, 5, 50, 255, 100, 0, 0, 0}},
        {"Enter on a check box", [](DialogRun& d) { EnterOn(d, kBypassBox); }, 0,
         {8, 5, 50, 255, 100, 0, 0, 0}},
        {"close box", [](DialogRun& d) { PostMessageA(d.Window(), WM_SYSCOMMAND, SC_CLOSE, 0); }, 1,
         kEditedRecord},
    };
    for (const EndingCase& row : cases) {
        SCOPED_TRACE(row.name);
        SetRecord(kOpenedRecord);
        DialogRun dialog(*instance);
        ASSERT_NE(dialog.Window(), nullptr);
        HWND window = dialog.Window();
        Click(window, kAllowLargerBox);
        Drag(window, 1004, 50);
        PressKey(dialog, 1003, VK_END);
        Click(window, kBypassBox);
        // An assertion, so that each ending is judged from the same edited state.
        ASSERT_EQ(RecordNow(), kEditedRecord);

        // Counted after the edits, which asked for frames themselves.
        int redone = preview.redoFrameCalls;
        row.end(dialog);
        EXPECT_EQ(dialog.Result(), row.result);
        EXPECT_EQ(RecordNow(), row.record);
        EXPECT_EQ(preview.redoFrameCalls, redone) << "ending asks for no new frame";
    }
}

// One dialog at a time, each with its own saved copy: a second instance's
// Cancel gives back that instance's values and leaves the first alone.
TEST_F(DialogTest, EachDialogSavesItsOwnInstance) {
    testhost::FilterInstance second(*host.Definition());
    ASSERT_EQ(second.Init(), 0);
    second.activation.ifp = &preview;
    // The values differ from the first instance's, so a saved copy shared between the dialogs
    // would show in the checks at the end.
    second.CallScript("Config", {3, 3, 9, 9, 9, 0, 0, 0});

    {
        DialogRun first(*instance);
        ASSERT_NE(first.Window(), nullptr);
        Drag(first.Window(), 1002, 5);
        Click(first.Window(), IDOK);
        EXPECT_EQ(first.Result(), 0);
    }
    {
        DialogRun next(second);
        ASSERT_NE(next.Window(), nullptr);
        // The dynamic range slider shows the second instance's 9, not the first one's 255.
        EXPECT_EQ(ReadSlider(next.Window(), kSliders[2]).position, 9);
        Drag(next.Window(), 1004, 99);
        Click(next.Window(), IDCANCEL);
        EXPECT_EQ(next.Result(), 1);
    }
    // The drag to 99 was undone by Cancel, while the first instance keeps the 5 that its OK
    // confirmed in place of 7.
    EXPECT_EQ(Record(second.Config()), (Values{3, 3, 9, 9, 9, 0, 0, 0}));
    EXPECT_EQ(RecordNow(), (Values{5, 4, 255, 20, 127, 0, 0, 0}));
}

// Real hosts always hand the dialog a preview; without one the dialog
// still edits the record and ends normally.
TEST_F(DialogTest, WorksWithoutAPreviewInterface) {
    // Has to happen before the DialogRun, since opening already uses the preview.
    instance->activation.ifp = nullptr;
    DialogRun dialog(*instance);
    ASSERT_NE(dialog.Window(), nullptr);
    HWND window = dialog.Window();
    EXPECT_EQ(ReadSlider(window, kSliders[0]).position, 7);
    Drag(window, 1005, 6);
    Click(window, kDebugBox);
    Click(window, kAllowLargerBox);
    Click(window, kPreviewButton);
    // The preview button changes no field; the other three actions set smoothing to 6 and switch
    // on debug mode and larger diameters.
    EXPECT_EQ(RecordNow(), (Values{7, 6, 255, 20, 127, 1, 0, 1}));
    Click(window, IDOK);
    EXPECT_EQ(dialog.Result(), 0);
    // OK clears debug mode as usual and leaves the larger diameters switch at 1.
    EXPECT_EQ(RecordNow(), (Values{7, 6, 255, 20, 127, 0, 0, 1}));
}

// A module handle without the dialog template: the dialog cannot be made.
TEST_F(DialogTest, ReturnsMinusOneAndKeepsTheRecordWhenTheDialogCannotBeCreated) {
    FilterModule withoutTemplate{nullptr, nullptr, GetModuleHandleA(nullptr)};
    // Works on a copy of the definition, so the registered one keeps its real module. The orphan
    // instance is declared after both locals and is destroyed before them.
    FilterDefinition definition = *host.Definition();
    definition.module = &withoutTemplate;
    testhost::FilterInstance orphan(definition);
    ASSERT_EQ(orphan.Init(), 0);
    orphan.activation.ifp = &preview;
    orphan.CallScript("Config", {9, 9, 9, 9, 9, 1, 1, 1});
    // With the trackbar class registered, the failure can be put down to the missing template and
    // not to a control that could not be created.
    dialogtest::RegisterCommonControls();
    // Called directly on the test's thread: with no dialog to show, there is no modal loop to
    // block it.
    EXPECT_EQ(orphan.Configure(nullptr), -1);
    EXPECT_EQ(Record(orphan.Config()), (Values{9, 9, 9, 9, 9, 1, 1, 1}));
    // No dialog existed to ask for a frame, and the fixture's preview is new for each test, so the
    // count is still zero.
    EXPECT_EQ(preview.redoFrameCalls, 0);
}

}  // namespace
