// Opens one action dialog through KorvelConduit.dll with a sample user's settings and
// holds it open for a screenshot: prints the dialog's screen rectangle ("x y width
// height") once it is drawn, and cancels it when a line (or the end) arrives on stdin.
//   korvel-dialog-show 101|399
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "ConduitLibrary.h"

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    if (which != "101" && which != "399") {
        std::fprintf(stderr, "usage: korvel-dialog-show 101|399\n");
        return 2;
    }
    test::ConduitLibrary library;
    if (!library.Loaded()) {
        std::fprintf(stderr, "KorvelConduit.dll or its entries not found\n");
        return 1;
    }

    std::thread holder([] {
        HWND dialog = nullptr;
        for (int i = 0; i < 1000 && dialog == nullptr; ++i) {
            dialog = FindWindowA(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(0x8002)), "Korvel Conduit");
            if (dialog == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (dialog == nullptr) return;
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RECT box = {};
        GetWindowRect(dialog, &box);
        std::printf("%ld %ld %ld %ld\n", box.left, box.top, box.right - box.left, box.bottom - box.top);
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });

    if (which == "101") {
        ActionSettings settings = test::HostSettings(6, 2);
        settings.creatorId = 0x4B6F5276;  // 'KoRv'
        std::memset(settings.pathName, 0, sizeof settings.pathName);
        std::strcpy(settings.userName, "Alex Morgan");
        std::uint32_t size = sizeof settings;
        library.cfgConduit(0, &settings, &size);
    } else {
        PreferenceRecord record = test::HostPreference(6, 2);
        library.configureConduit(&record);
    }
    holder.join();
    return 0;
}
