/*
 * Plays the user of a modal dialog. DriveDialog runs the blocking call on the test's thread while
 * a second thread finds the window, hands it to the script as a Dialog and watches it close.
 * Clicks and keys go through the system's input queue, so they reach whatever window is in front,
 * and each action ends with Settle() so that the next step sees its effect.
 */
#include "DialogDriver.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// 0x8002 is the window class atom of standard dialogs (#32770), so another kind of window with the
// same title is not taken.
HWND FindDialog() { return FindWindowA(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(0x8002)), kDialogTitle); }

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void SendMouse(DWORD flags, LONG x = 0, LONG y = 0) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void SendKey(WORD virtualKey, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

std::string Dialog::Title() const {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string Dialog::Text(int id) const {
    char text[2048] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

bool Dialog::Checked(int id) const { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

void Dialog::Settle() const {
    // A message sent to the dialog is answered only after the input posted before it.
    // Asked in short rounds, so that a dialog that has just ended is not waited for.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Two answers are wanted, with a pause after each try. A busy dialog costs at most 100 ms a
    // round, and the loop also ends when the window is gone or after ten seconds.
    for (int answered = 0; answered < 2 && IsWindow(window) && Clock::now() < deadline;) {
        DWORD_PTR ignored = 0;
        if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 100, &ignored) != 0) ++answered;
        Pause(20);
    }
}

void Dialog::Click(int id) const {
    HWND control = GetDlgItem(window, id);
    RECT box = {};
    GetWindowRect(control, &box);
    const LONG x = (box.left + box.right) / 2;
    const LONG y = (box.top + box.bottom) / 2;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Absolute mouse positions run over 65536 steps across the screen, rounded here by half a
    // width: x 960 on a screen 1920 wide becomes 32768.
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, (x * 65536 + width / 2) / width, (y * 65536 + height / 2) / height);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
    Settle();
}

void Dialog::Key(WORD virtualKey) const {
    // Keyboard input goes to the foreground window, so the dialog has to be there first.
    SetForegroundWindow(window);
    SendKey(virtualKey, 0);
    SendKey(virtualKey, KEYEVENTF_KEYUP);
    Settle();
}

void Dialog::CloseBox() const {
    // What a click on the caption's close box sends.
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    Settle();
}

COLORREF Dialog::ScreenPixel(int id, int x, int y) const {
    HWND control = GetDlgItem(window, id);
    HDC dc = GetDC(control);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return colour;
}

HBITMAP Dialog::Picture(int id) const {
    return reinterpret_cast<HBITMAP>(SendDlgItemMessageA(window, id, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const COLORREF colour = GetPixel(memory, x, y);
    // The bitmap must be taken out of the memory DC before that is deleted, as it can be selected
    // into only one DC at a time.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colour;
}

DialogRun DriveDialog(const std::function<void()>& open, const std::function<void(const Dialog&)>& script) {
    DialogRun run;
    std::atomic<bool> returned{false};
    std::thread driver([&] {
        HWND window = nullptr;
        const auto give_up = Clock::now() + std::chrono::seconds(20);
        // `returned` ends the wait early when the entry comes back without ever showing a dialog.
        while (window == nullptr && !returned && Clock::now() < give_up) {
            window = FindDialog();
            // The window exists before it is shown, so one that is still hidden is looked up
            // again.
            if (window == nullptr || !IsWindowVisible(window)) {
                window = nullptr;
                Pause(20);
            }
        }
        if (window == nullptr) return;
        run.appeared = true;
        Dialog dialog(window);
        dialog.Settle();
        script(dialog);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (IsWindow(window) && Clock::now() < deadline) Pause(20);
        if (!IsWindow(window)) {
            run.ended = true;
            return;
        }
        // Cancelling lets open() return on the other thread, which would otherwise stay in the
        // dialog and never reach join(). `ended` stays false.
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    });
    open();
    returned = true;
    // The driver writes to `run` and uses the caller's script by reference, so it must have
    // finished before the result is returned.
    driver.join();
    return run;
}

}  // namespace test
