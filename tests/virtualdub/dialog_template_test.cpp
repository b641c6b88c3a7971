// Dialog template 101 as it is stored in the built module: the dialog's
// own properties and its 22 controls in template (and tab) order.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/virtualdub/test_host.h"

namespace {

// A reader over the template's words; strings and ids are stored as UTF-16
// text or as 0xFFFF followed by a number.
class TemplateReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    TemplateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Copies with memcpy, so the offset need not suit T's alignment. A read past the end returns
    // zero, leaves the offset where it is and sets a flag that stays set: with 10 bytes and offset
    // 8, a 4-byte read fails since 12 > 10. Callers can therefore read on and ask Overrun() once
    // at the end.
    template <typename T>
    T Read() {
        T value{};
        if (offset_ + sizeof(T) > size_) {
            overrun_ = true;
            return value;
        }
        std::memcpy(&value, data_ + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }

    // Text, or "#n" for a number.
    std::string ReadNameOrNumber() {
        // The marker word is consumed first, then the number: 0xFFFF 0x0080 becomes "#128". An
        // absent menu or class is a single zero word, which ReadText returns as an empty string.
        if (Peek() == 0xFFFF) {
            Read<std::uint16_t>();
            return "#" + std::to_string(Read<std::uint16_t>());
        }
        return ReadText();
    }

    std::string ReadText() {
        std::string text;
        // The terminating zero ends the loop, and so does the zero that Read returns past the end,
        // so unterminated text cannot loop forever.
        while (std::uint16_t c = Read<std::uint16_t>()) {
            if (overrun_) break;
            // Characters outside ASCII become '?', which makes them differ from the expected text
            // instead of being cut to a misleading byte.
            text += c < 128 ? static_cast<char>(c) : '?';
        }
        return text;
    }

    // Rounds up to a multiple of four counted from the template's start: 26 becomes 28, and 28
    // stays 28.
    void AlignToDword() { offset_ = (offset_ + 3) & ~std::size_t{3}; }
    // Moves on without a bounds check; Overrun() notices an offset beyond the size, and later
    // reads fail their own check.
    void Skip(std::size_t bytes) { offset_ += bytes; }
    bool Overrun() const { return overrun_ || offset_ > size_; }

private:
    // Returns zero at the end of the data without setting the flag. ReadNameOrNumber then goes on
    // to ReadText, whose Read records the overrun.
    std::uint16_t Peek() {
        std::uint16_t value = 0;
        if (offset_ + 2 <= size_) std::memcpy(&value, data_ + offset_, 2);
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool overrun_ = false;
};

// The numeric members have no initial values; ParseTemplate assigns each of them before it stores
// the item.
struct TemplateItem {
    std::uint32_t helpId, exStyle, style;
    short x, y, cx, cy;
    std::int32_t id;
    std::string className;  // lower case; the system's atoms as their names
    std::string text;
};

struct DialogTemplate {
    std::uint16_t version = 0, signature = 0;
    std::uint32_t helpId = 0, exStyle = 0, style = 0;
    std::uint16_t itemCount = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, windowClass, title;
    std::uint16_t pointSize = 0, weight = 0;
    std::uint8_t italic = 0, charset = 0;
    std::string typeface;
    std::vector<TemplateItem> items;
    bool overrun = false;
};

// 128 and 130 are the system's atoms for the button and static classes. Other numbers keep their
// "#n" form. Names are lowered because window class names ignore case, and the unsigned char cast
// keeps tolower's argument in its valid range.
std::string ControlClassName(std::string name) {
    if (name == "#128") return "button";
    if (name == "#130") return "static";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The order of the reads is the stored layout of an extended template, so no line can move. The
// point size to typeface fields are read without looking at the style; they are present when it
// includes DS_SETFONT, which DialogProperties checks.
DialogTemplate ParseTemplate(const std::uint8_t* data, std::size_t size) {
    TemplateReader reader(data, size);
    DialogTemplate dialog;
    dialog.version = reader.Read<std::uint16_t>();
    dialog.signature = reader.Read<std::uint16_t>();
    dialog.helpId = reader.Read<std::uint32_t>();
    dialog.exStyle = reader.Read<std::uint32_t>();
    dialog.style = reader.Read<std::uint32_t>();
    dialog.itemCount = reader.Read<std::uint16_t>();
    dialog.x = reader.Read<short>();
    dialog.y = reader.Read<short>();
    dialog.cx = reader.Read<short>();
    dialog.cy = reader.Read<short>();
    dialog.menu = reader.ReadNameOrNumber();
    dialog.windowClass = reader.ReadNameOrNumber();
    dialog.title = reader.ReadText();
    dialog.pointSize = reader.Read<std::uint16_t>();
    dialog.weight = reader.Read<std::uint16_t>();
    dialog.italic = reader.Read<std::uint8_t>();
    dialog.charset = reader.Read<std::uint8_t>();
    dialog.typeface = reader.ReadText();
    // The overrun test stops a damaged item count from filling the list with zeroed items.
    for (int i = 0; i < dialog.itemCount && !reader.Overrun(); ++i) {
        // Items start on a DWORD boundary. Aligning before each item, not after it, means missing
        // padding behind the last one does not count as an overrun.
        reader.AlignToDword();
        TemplateItem item;
        item.helpId = reader.Read<std::uint32_t>();
        item.exStyle = reader.Read<std::uint32_t>();
        item.style = reader.Read<std::uint32_t>();
        item.x = reader.Read<short>();
        item.y = reader.Read<short>();
        item.cx = reader.Read<short>();
        item.cy = reader.Read<short>();
        // An extended template stores ids in 32 bits, so a caption's 0xFFFFFFFF reads back as -1.
        item.id = reader.Read<std::int32_t>();
        item.className = ControlClassName(reader.ReadNameOrNumber());
        item.text = reader.ReadNameOrNumber();
        // The inner Read takes the byte count first, then Skip passes over that many bytes.
        reader.Skip(reader.Read<std::uint16_t>());  // creation data
        dialog.items.push_back(item);
    }
    dialog.overrun = reader.Overrun();
    return dialog;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Each caption and value label carries WS_GROUP, as the sliders do, so every one of them starts a
// new group.
constexpr DWORD kCaption = kChild | SS_RIGHT | SS_CENTERIMAGE | WS_GROUP;
constexpr DWORD kValue = kChild | SS_LEFT | SS_CENTERIMAGE | WS_GROUP;
constexpr DWORD kTickedSlider = kChild | TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP | WS_GROUP;
constexpr DWORD kPlainSlider = kChild | TBS_HORZ | WS_TABSTOP | WS_GROUP;

struct ExpectedItem {
    std::int32_t id;
    const char* className;
    const char* text;
    short x, y, cx, cy;
    DWORD style;
};

// Entries are compared by index, so their order is part of the test. The first tab stop is slider
// 1002, and the slider ids do not rise from row to row. Positions and sizes are in dialog units,
// and the "5" labels are template text that the dialog replaces with the record's values when it
// opens.
const ExpectedItem kExpectedItems[] = {
    {-1, "static", "Detection diameter:", 13, 7, 70, 11, kCaption},
    {1002, "msctls_trackbar32", "", 86, 7, 199, 12, kTickedSlider},
    {1012, "static", "5", 295, 7, 18, 11, kValue},
    {-1, "static", "Smoothing diameter:", 13, 24, 70, 11, kCaption},
    {1005, "msctls_trackbar32", "", 86, 24, 199, 12, kTickedSlider},
    {1014, "static", "5", 295, 24, 18, 11, kValue},
    {-1, "static", "Dynamic range:", 27, 41, 56, 11, kCaption},
    {1004, "msctls_trackbar32", "", 86, 41, 199, 12, kPlainSlider},
    {1016, "static", "5", 295, 41, 18, 11, kValue},
    {-1, "static", "Median <> Average:", 11, 58, 72, 11, kCaption},
    {1003, "msctls_trackbar32", "", 86, 58, 199, 12, kPlainSlider},
    {1013, "static", "5", 295, 58, 18, 11, kValue},
    {-1, "static", "Amount of Median:", 11, 75, 72, 11, kCaption},
    {1006, "msctls_trackbar32", "", 86, 75, 199, 12, kPlainSlider},
    {1015, "static", "5", 295, 75, 18, 11, kValue},
    {1024, "button", "Allow &larger diameters", 58, 96, 82, 9,
     kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP},
    {1023, "button", "&Debug mode", 158, 96, 51, 9, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {1025, "button", "&Bypass", 227, 96, 34, 9, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {1011, "button", "&Help", 7, 113, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {1001, "button", "Show &preview", 62, 113, 58, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {1, "button", "OK", 207, 113, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {2, "button", "Cancel", 262, 113, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
};

class DialogTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const testhost::PelkLibrary& library = testhost::LoadPelk();
        ASSERT_NE(library.handle, nullptr) << library.error;
        // Resource type 5 is RT_DIALOG.
        HRSRC resource = FindResourceExA(library.handle, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(101),
                                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        ASSERT_NE(resource, nullptr) << "dialog 101 in the neutral language";
        HGLOBAL loaded = LoadResource(library.handle, resource);
        ASSERT_NE(loaded, nullptr);
        // The locked pointer refers to memory of the loaded module and needs no release.
        // ParseTemplate copies what it reads, so the fixture keeps no pointer into the module.
        dialog = ParseTemplate(static_cast<const std::uint8_t*>(LockResource(loaded)),
                               SizeofResource(library.handle, resource));
        ASSERT_FALSE(dialog.overrun);
    }

    DialogTemplate dialog;
};

TEST_F(DialogTemplateTest, DialogProperties) {
    EXPECT_EQ(dialog.version, 1);
    EXPECT_EQ(dialog.signature, 0xFFFF) << "an extended template";
    EXPECT_EQ(dialog.helpId, 0u);
    EXPECT_EQ(dialog.exStyle, 0u);
    // The whole word is compared, so an added style bit fails as well as a missing one. DS_SETFONT
    // together with DS_FIXEDSYS is what the Windows headers call DS_SHELLFONT.
    EXPECT_EQ(dialog.style, static_cast<std::uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                       DS_SETFONT | DS_FIXEDSYS));
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 319);
    EXPECT_EQ(dialog.cy, 134);
    EXPECT_EQ(dialog.menu, "");
    EXPECT_EQ(dialog.windowClass, "");
    EXPECT_EQ(dialog.title, "Filter: pelk");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 400);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 1);
    EXPECT_EQ(dialog.typeface, "MS Shell Dlg");
    // This is the count stored in the header; ControlsInTabOrder checks how many items were really
    // parsed.
    EXPECT_EQ(dialog.itemCount, 22);
}

TEST_F(DialogTemplateTest, ControlsInTabOrder) {
    // An assertion, because the loop indexes both lists with the same i.
    ASSERT_EQ(dialog.items.size(), std::size(kExpectedItems));
    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        const TemplateItem& item = dialog.items[i];
        const ExpectedItem& expected = kExpectedItems[i];
        // The position is part of the trace because the captions all share the id -1.
        SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(expected.id) +
                     " \"" + expected.text + "\"");
        EXPECT_EQ(item.id, expected.id);
        EXPECT_EQ(item.className, expected.className);
        EXPECT_EQ(item.text, expected.text);
        EXPECT_EQ(item.x, expected.x);
        EXPECT_EQ(item.y, expected.y);
        EXPECT_EQ(item.cx, expected.cx);
        EXPECT_EQ(item.cy, expected.cy);
        EXPECT_EQ(item.style, expected.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.helpId, 0u);
    }
}

}  // namespace
