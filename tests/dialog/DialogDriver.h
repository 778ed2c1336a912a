#pragma once
// Drives an action dialog from a second thread, as a user would: the test's thread
// calls the entry (which runs the modal dialog) while the driver finds the dialog by
// its title, reads its controls, and clicks and types into it.
#include <windows.h>

#include <functional>
#include <string>

namespace test {

// The title by which a host finds the dialog.
constexpr char kDialogTitle[] = "Korvel Conduit";

// One open dialog, seen from the driver's thread.
class Dialog {
public:
    explicit Dialog(HWND window) : window(window) {}
    HWND Window() const { return window; }
    bool IsOpen() const { return IsWindow(window) != FALSE; }

    std::string Title() const;
    bool Has(int id) const { return GetDlgItem(window, id) != nullptr; }
    std::string Text(int id) const;
    bool Checked(int id) const;

    // A left click in the middle of the control, through the system's mouse input.
    void Click(int id) const;
    // A key pressed and released, through the system's keyboard input, on the dialog.
    void Key(WORD virtualKey) const;
    // The close box of the caption.
    void CloseBox() const;
    // Waits until the dialog has taken all input sent to it so far.
    void Settle() const;

    // What the screen shows at (x, y) of the control's client area.
    COLORREF ScreenPixel(int id, int x, int y) const;
    // The bitmap a picture control shows now.
    HBITMAP Picture(int id) const;

private:
    HWND window;
};

struct DialogRun {
    bool appeared = false;  // the driver found the dialog
    bool ended = false;     // and it ended after the script, without being forced
};

// Runs `open` on this thread while a second thread waits for the dialog (up to 20 s),
// runs `script` on it and then waits for the dialog to end. A dialog that is still
// open some seconds after the script is cancelled, and the run says so.
DialogRun DriveDialog(const std::function<void()>& open, const std::function<void(const Dialog&)>& script);

// A bitmap's pixel, read from the bitmap itself.
COLORREF BitmapPixel(HBITMAP bitmap, int x, int y);

}  // namespace test
