// The pictures beside the actions: light grey shown as the button face, and again
// after the user changes the system colours.
#include <gtest/gtest.h>

#include <windows.h>

#include "DialogFixture.h"
#include "config/Resources.h"

namespace {

using test::Dialog;
using test::DialogTest;

// The system's button-face colour, set for the life of the object (the change is
// announced to every top-level window, as the control panel does).
class ScopedButtonFace {
public:
    // The initialiser reads the current colour before the body changes it, so the destructor puts
    // back what was there at construction, whatever Set did in between.
    explicit ScopedButtonFace(COLORREF colour) : original(GetSysColor(COLOR_BTNFACE)) { Set(colour); }
    ~ScopedButtonFace() { Set(original); }
    static void Set(COLORREF colour) {
        const INT element = COLOR_BTNFACE;
        SetSysColors(1, &element, &colour);
    }

private:
    COLORREF original;
};

// The defaults match no colour or size the tests expect, so a picture that could not be read fails
// the comparisons.
struct PictureState {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
    COLORREF background = CLR_INVALID;  // the picture's own pixel at (0, 0)
    COLORREF outline = CLR_INVALID;     // a pixel of the handheld's black outline
    COLORREF onScreen = CLR_INVALID;    // what the screen shows at (0, 0) of the control
};

PictureState ReadPicture(const Dialog& dialog, int id) {
    PictureState state;
    state.bitmap = dialog.Picture(id);
    BITMAP info = {};
    // Without a bitmap the size and pixel fields keep their defaults; the screen pixel is read
    // either way.
    if (state.bitmap != nullptr && GetObjectA(state.bitmap, sizeof info, &info) != 0) {
        state.width = info.bmWidth;
        state.height = info.bmHeight;
        state.background = test::BitmapPixel(state.bitmap, 0, 0);
        state.outline = test::BitmapPixel(state.bitmap, 2, 1);
    }
    state.onScreen = dialog.ScreenPixel(id, 0, 0);
    return state;
}

// Index 0 is the handheld-overwrites picture and index 1 the do-nothing picture, in all three
// arrays.
struct ColourRun {
    PictureState before[2];
    PictureState after[2];
    bool beforeDeleted[2] = {false, false};
};

// Runs as the dialog's script: it reads both pictures, changes the button face, reads them again
// and cancels. The handles in the result are kept so that their deletion can be checked after the
// dialog has closed.
ColourRun ChangeColourWhileOpen(const Dialog& dialog, COLORREF next) {
    ColourRun run;
    const int ids[2] = {IDC_PICTURE_HANDHELD_OVERWRITES, IDC_PICTURE_DO_NOTHING};
    for (int i = 0; i < 2; ++i) run.before[i] = ReadPicture(dialog, ids[i]);
    // Nothing is restored here; the ScopedButtonFace held by the calling test does that.
    ScopedButtonFace::Set(next);
    dialog.Settle();
    for (int i = 0; i < 2; ++i) {
        run.after[i] = ReadPicture(dialog, ids[i]);
        // GetObjectType gives 0 for a handle that is no longer a GDI object. Asking while the
        // dialog is still open ties the deletion to the colour change and not to the closing.
        run.beforeDeleted[i] = GetObjectType(run.before[i].bitmap) == 0;
    }
    dialog.Click(IDCANCEL);
    return run;
}

// Call this only after the dialog has ended, since the last check expects the final bitmaps to be
// gone.
void ExpectRecoloured(const ColourRun& run, COLORREF first, COLORREF second) {
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "picture 1002" : "picture 1003");
        EXPECT_EQ(run.before[i].width, 48);
        EXPECT_EQ(run.before[i].height, 24);
        EXPECT_EQ(run.before[i].background, first) << "light grey shown as the button face";
        EXPECT_EQ(run.before[i].outline, RGB(0, 0, 0)) << "other colours stay";
        EXPECT_EQ(run.before[i].onScreen, first);

        EXPECT_NE(run.after[i].bitmap, run.before[i].bitmap) << "reloaded on the colour change";
        EXPECT_TRUE(run.beforeDeleted[i]) << "the picture shown before is deleted";
        EXPECT_EQ(run.after[i].background, second);
        EXPECT_EQ(run.after[i].outline, RGB(0, 0, 0));
        EXPECT_EQ(run.after[i].onScreen, second) << "repainted with the new colour";
        EXPECT_EQ(GetObjectType(run.after[i].bitmap), 0u) << "the pictures shown last go with the dialog";
    }
}

TEST_F(DialogTest, PicturesShowTheButtonFaceAndFollowASystemColourChange) {
    // The two colours differ in all three channels, and neither is a grey, so a picture left in
    // its stored light grey or in the earlier colour cannot pass.
    const COLORREF first = RGB(0x30, 0x90, 0x60);
    const COLORREF second = RGB(0x90, 0x30, 0x70);
    {
        ScopedButtonFace face(first);
        ColourRun run;
        const test::SettingsRun outcome = test::OpenSettings(
            library, test::HostSettings(2, 2), [&](const Dialog& dialog) { run = ChangeColourWhileOpen(dialog, second); });
        ASSERT_TRUE(outcome.run.appeared);
        SCOPED_TRACE("settings dialog");
        ExpectRecoloured(run, first, second);
    }
    {
        // The first block has already restored the system colour, so this dialog also opens with
        // the first colour and goes through the whole change itself.
        ScopedButtonFace face(first);
        ColourRun run;
        const test::PreferenceRun outcome = test::OpenPreference(
            library, test::HostPreference(2, 2), [&](const Dialog& dialog) { run = ChangeColourWhileOpen(dialog, second); });
        ASSERT_TRUE(outcome.run.appeared);
        SCOPED_TRACE("preference dialog");
        ExpectRecoloured(run, first, second);
    }
}

}  // namespace
