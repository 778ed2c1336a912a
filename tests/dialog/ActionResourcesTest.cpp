// What KorvelConduit.dll carries for its action dialogs: the two dialog templates,
// the pictures, the strings, and how it imports the Windows calls they need.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConduitLibrary.h"
#include "ImportTable.h"

namespace {

// A template may store these atoms in place of the class names "button" and "static".
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
// An ID of -1 as the template's 16-bit field holds it.
constexpr WORD kNoId = 0xFFFF;

// One control of a dialog template. A control whose text is a resource (a picture)
// has `resource` set instead of a text.
struct Control {
    WORD id;
    WORD windowClass;
    DWORD style;
    std::string text;
    WORD resource;
    // In dialog units, which scale with the dialog's font, not in pixels.
    short x, y, cx, cy;
};

// The parts of a dialog template that the tests compare. The defaults are also what LoadTemplate
// returns for an absent dialog, so the style check then fails.
struct Template {
    DWORD style = 0;
    short cx = 0, cy = 0;
    std::string caption;
    WORD pointSize = 0;
    std::string font;
    std::vector<Control> controls;
};

bool operator==(const Control& a, const Control& b) {
    return a.id == b.id && a.windowClass == b.windowClass && a.style == b.style && a.text == b.text &&
           a.resource == b.resource && a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

// Lets a failed EXPECT_EQ show both controls readably. std::dec is put back after the style
// because the hex setting would otherwise stay on for the numbers that follow.
std::ostream& operator<<(std::ostream& out, const Control& c) {
    return out << "{id " << c.id << ", class 0x" << std::hex << c.windowClass << ", style 0x" << c.style << std::dec
               << ", \"" << c.text << "\", resource " << c.resource << ", " << c.x << "," << c.y << " " << c.cx << "x"
               << c.cy << "}";
}

// Reads a DLGTEMPLATE (the classic form the resource compiler writes for DIALOG).
class TemplateReader {
public:
    explicit TemplateReader(const BYTE* bytes) : at(bytes), start(bytes) {}
    DWORD Dword() {
        // Copied rather than read through a cast pointer, as the position may not be a multiple of
        // 4.
        DWORD value;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
    WORD Word() {
        WORD value;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
    short Short() { return static_cast<short>(Word()); }
    std::string Text() {
        std::string text;
        // Stops after consuming the closing zero, so the next read starts at the following field.
        // Only the low byte of each UTF-16 unit is kept, which is enough for the ASCII texts
        // expected here.
        for (WORD c = Word(); c != 0; c = Word()) text += static_cast<char>(c);
        return text;
    }
    // A name or an ordinal: 0 (none), 0xFFFF then the ordinal, or a text.
    void NameOrOrdinal(std::string& text, WORD& ordinal) {
        // Looks without moving on: if this is the first character of a text, Text has to read it
        // again. Whichever output does not apply keeps the caller's value.
        WORD first;
        std::memcpy(&first, at, sizeof first);
        if (first == 0) {
            at += 2;
        } else if (first == 0xFFFF) {
            at += 2;
            ordinal = Word();
        } else {
            text = Text();
        }
    }
    void AlignToDword() {
        while ((at - start) % 4 != 0) ++at;
    }
    void Skip(std::size_t bytes) { at += bytes; }

private:
    // The next byte to read; start stays fixed as the origin for alignment.
    const BYTE* at;
    const BYTE* start;
};

// Walks the template strictly in stored order. Fields that are not compared are still read, since
// each read is what moves the reader to the next field.
Template LoadTemplate(HMODULE module, WORD id) {
    Template result;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_DIALOG));
    if (found == nullptr) return result;
    TemplateReader in(static_cast<const BYTE*>(LockResource(LoadResource(module, found))));
    result.style = in.Dword();
    in.Dword();  // extended style
    const WORD count = in.Word();
    // The dialog's x and y, passed over to reach its width and height.
    in.Short();
    in.Short();
    result.cx = in.Short();
    result.cy = in.Short();
    std::string ignored;
    WORD ignoredOrdinal = 0;
    in.NameOrOrdinal(ignored, ignoredOrdinal);  // menu
    in.NameOrOrdinal(ignored, ignoredOrdinal);  // class
    result.caption = in.Text();
    // The size and font name are stored only when this style bit is set; reading them regardless
    // would swallow the start of the first control.
    if (result.style & DS_SETFONT) {
        result.pointSize = in.Word();
        result.font = in.Text();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each control starts at a multiple of 4 from the template's start: after a text ending at
        // offset 30, the next begins at 32.
        in.AlignToDword();
        // Zeroed so that a control with a text keeps resource 0, as the expected tables have it.
        Control control = {};
        control.style = in.Dword();
        in.Dword();
        control.x = in.Short();
        control.y = in.Short();
        control.cx = in.Short();
        control.cy = in.Short();
        control.id = in.Word();
        // The class by its predefined atom, or by name, which creates the same class.
        std::string className;
        // An atom goes straight into windowClass and leaves className empty, so neither name below
        // matches. A class given by name is turned into the same atom, ignoring case.
        in.NameOrOrdinal(className, control.windowClass);
        if (_stricmp(className.c_str(), "button") == 0) control.windowClass = kButtonClass;
        if (_stricmp(className.c_str(), "static") == 0) control.windowClass = kStaticClass;
        // For a picture the words 0xFFFF, 105 set resource to 105 and leave the text empty.
        in.NameOrOrdinal(control.text, control.resource);
        // The control's creation data, preceded by its count; with a count of 0 only the count
        // itself is passed.
        in.Skip(in.Word());
        result.controls.push_back(control);
    }
    return result;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Windows does not move the mark between plain BS_RADIOBUTTON buttons by itself, so the dialog's
// code must do it; the BS_AUTOCHECKBOX below toggles on its own.
constexpr DWORD kRadio = kChild | BS_RADIOBUTTON;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kDefault = kChild | BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kPush = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kPicture = kChild | SS_BITMAP;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
// DS_SETFONT must be part of this, or LoadTemplate would leave the font checked below empty.
constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;

// Holds what both dialogs share; they differ in height and controls. Controls are compared by
// position, so the same set in another order fails.
void ExpectTemplate(const Template& got, short cy, const std::vector<Control>& controls) {
    EXPECT_EQ(got.style, kDialogStyle);
    EXPECT_EQ(got.cx, 262);
    EXPECT_EQ(got.cy, cy);
    EXPECT_EQ(got.caption, "Change HotSync Action");
    EXPECT_EQ(got.pointSize, 8);
    EXPECT_EQ(got.font, "MS Sans Serif");
    // Fatal, because the loop indexes both lists up to the same count.
    ASSERT_EQ(got.controls.size(), controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(got.controls[i], controls[i]) << "control " << i;
}

class ActionResources : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use
    // library.Module() without checking it again.
    void SetUp() override { ASSERT_TRUE(library.Loaded()); }
    test::ConduitLibrary library;
};

// Windows creates controls in template order, and Tab follows that order. Each row lists Control's
// fields as declared; the fifth value is the resource, 0 except for the pictures 105 and 106.
TEST_F(ActionResources, SettingsDialogHasEveryControlInTabOrder) {
    ExpectTemplate(LoadTemplate(library.Module(), 101), 189, {
        {406, kButtonClass, kRadio, "&Handheld overwrites Desktop", 0, 72, 74, 108, 10},
        {407, kButtonClass, kRadio, "Do &nothing", 0, 72, 100, 48, 10},
        {411, kButtonClass, kCheck, "Set &as default", 0, 196, 120, 58, 10},
        {IDOK, kButtonClass, kDefault, "OK", 0, 196, 57, 50, 14},
        {IDCANCEL, kButtonClass, kPush, "Cancel", 0, 196, 73, 50, 14},
        {IDHELP, kButtonClass, kPush, "Help", 0, 196, 89, 50, 14},
        {403, kButtonClass, kChild | BS_GROUPBOX | WS_GROUP, "<Conduit Name HotSync Action Place Holder>", 0, 8, 54, 177, 67},
        {1002, kStaticClass, kPicture, "", 105, 14, 70, 32, 15},
        {1003, kStaticClass, kPicture, "", 106, 14, 96, 32, 15},
        {1006, kButtonClass, kChild | BS_GROUPBOX, "<User's Current Settings Place Holder>", 0, 8, 8, 238, 44},
        {kNoId, kStaticClass, kLabel, "Default HotSync Action:", 0, 14, 23, 77, 8},
        {1004, kStaticClass, kLabel, "Static", 0, 103, 23, 131, 8},
        {kNoId, kStaticClass, kLabel, "Next HotSync Action:", 0, 14, 36, 77, 8},
        {1005, kStaticClass, kLabel, "Static", 0, 103, 36, 131, 8},
    });
}

// The same nine controls as the settings dialog begins with, each 46 units higher (406 moves from
// y 74 to 28). The group box 403 also has another caption and is 73 high instead of 67.
TEST_F(ActionResources, PreferenceDialogHasTheFirstNineControlsOnly) {
    ExpectTemplate(LoadTemplate(library.Module(), 399), 93, {
        {406, kButtonClass, kRadio, "&Handheld overwrites Desktop", 0, 72, 28, 108, 10},
        {407, kButtonClass, kRadio, "Do &nothing", 0, 72, 54, 48, 10},
        {411, kButtonClass, kCheck, "Set &as default", 0, 196, 74, 58, 10},
        {IDOK, kButtonClass, kDefault, "OK", 0, 196, 11, 50, 14},
        {IDCANCEL, kButtonClass, kPush, "Cancel", 0, 196, 27, 50, 14},
        {IDHELP, kButtonClass, kPush, "Help", 0, 196, 43, 50, 14},
        {403, kButtonClass, kChild | BS_GROUPBOX | WS_GROUP, "<PlaceHolder>", 0, 8, 8, 177, 73},
        {1002, kStaticClass, kPicture, "", 105, 14, 24, 32, 15},
        {1003, kStaticClass, kPicture, "", 106, 14, 50, 32, 15},
    });
}

TEST_F(ActionResources, PicturesAreSixteenColourBitmapsOnLightGrey) {
    for (WORD id : {105, 106}) {
        SCOPED_TRACE("bitmap " + std::to_string(id));
        HRSRC found = FindResourceA(library.Module(), MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
        ASSERT_NE(found, nullptr);
        const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(library.Module(), found)));
        // A bitmap resource has no file header, so the data begins with the BITMAPINFOHEADER.
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes, sizeof header);
        EXPECT_EQ(header.biWidth, 48);
        EXPECT_EQ(header.biHeight, 24) << "bottom-up";
        EXPECT_EQ(header.biBitCount, 4);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
        // A biClrUsed of 0 means the full palette for the bit depth, here 16 entries for 4 bits.
        const DWORD colours = header.biClrUsed != 0 ? header.biClrUsed : 16;
        ASSERT_LE(colours, 16u);
        const auto* palette = reinterpret_cast<const RGBQUAD*>(bytes + header.biSize);
        // The pixels follow the palette, so a wrong colour count would shift the whole picture.
        const BYTE* pixels = bytes + header.biSize + colours * sizeof(RGBQUAD);
        // Rows are padded to 4 bytes: 48 pixels of 4 bits are 192 bits, (192 + 31) / 32 = 6 words,
        // so 24 bytes.
        const int rowBytes = ((48 * 4 + 31) / 32) * 4;
        // Every pixel's colour; the corners and most of the picture are the background.
        std::vector<COLORREF> seen;
        std::size_t grey = 0;
        for (int row = 0; row < 24; ++row) {
            for (int column = 0; column < 48; ++column) {
                // Each byte holds two pixels, the left one in its high half: column 5 is the low
                // half of byte 2.
                const BYTE pair = pixels[row * rowBytes + column / 2];
                const RGBQUAD& entry = palette[column % 2 == 0 ? pair >> 4 : pair & 0x0F];
                const COLORREF colour = RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
                if (colour == RGB(0xC0, 0xC0, 0xC0)) ++grey;
                if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
                // Row 0 is the picture's bottom line in a bottom-up bitmap, but checking both end
                // rows covers the four corners either way.
                if ((row == 0 || row == 23) && (column == 0 || column == 47)) {
                    EXPECT_EQ(colour, RGB(0xC0, 0xC0, 0xC0)) << "corner " << row << "," << column;
                }
            }
        }
        // More than 384 of the 1152 pixels have to be grey.
        EXPECT_GT(grey, 48u * 24u / 3) << "a light grey background";
        // The grey background counts as one of the four colours.
        EXPECT_GE(seen.size(), 4u) << "a drawing, not a blank";
    }
    for (WORD absent : {103, 104}) {
        EXPECT_EQ(FindResourceA(library.Module(), MAKEINTRESOURCEA(absent), reinterpret_cast<LPCSTR>(RT_BITMAP)), nullptr)
            << "bitmap " << absent;
    }
}

TEST_F(ActionResources, DialogStringsAreInTheLibrary) {
    const struct {
        UINT id;
        const char* text;
    } strings[] = {
        {1, "Korvel Conduit"},
        {8004, "%s's Current Settings:"},
        {8005, "Synchronize the files."},
        {8006, "Desktop overwrites Palm organizer."},
        {8007, "Palm organizer overwrites Desktop."},
        {8008, "Do Nothing."},
        {8009, "Exports Data to a Spreadsheet"},
        {8010, "Korvel workbook not written: "},
        {8011, "Korvel workbook: "},
    };
    for (const auto& s : strings) {
        // Zeroed so that a string that is not found compares as empty. The comparison is exact,
        // down to the spaces that end 8010 and 8011.
        char text[256] = {};
        EXPECT_GT(LoadStringA(library.Module(), s.id, text, sizeof text), 0) << s.id;
        EXPECT_STREQ(text, s.text) << s.id;
    }
}

TEST_F(ActionResources, MappedBitmapLoaderIsImportedFromComctl32ByOrdinalEightOnly) {
    std::vector<test::ImportedFunction> fromComctl32;
    bool winHelp = false;
    bool dialogBox = false;
    for (const test::ImportedFunction& import : test::Imports(library.Module())) {
        // Library names are compared without case, since an import table may spell them either
        // way.
        if (_stricmp(import.library.c_str(), "comctl32.dll") == 0) fromComctl32.push_back(import);
        if (_stricmp(import.library.c_str(), "user32.dll") == 0) {
            // Each flag stays set once its function has been found, whatever imports come after
            // it.
            winHelp = winHelp || import.name == "WinHelpA";
            dialogBox = dialogBox || import.name == "DialogBoxParamA";
        }
        // Checked for every library, not just comctl32.dll.
        EXPECT_NE(import.name, "CreateMappedBitmap") << "imported by name from " << import.library;
    }
    // Fatal, because the checks below index the first entry; a second comctl32 import of any kind
    // fails here too.
    ASSERT_EQ(fromComctl32.size(), 1u);
    // An import by ordinal carries no name, so the empty name and ordinal 8 together show how it
    // is bound.
    EXPECT_EQ(fromComctl32[0].name, "");
    EXPECT_EQ(fromComctl32[0].ordinal, 8u);
    EXPECT_TRUE(winHelp);
    EXPECT_TRUE(dialogBox);
}

}  // namespace
