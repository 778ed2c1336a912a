// Holds files open as a spreadsheet program holds the file it shows, for the tests of
// a file in use (windows build, under wine):
//
//     korvel-file-holder [--share none|read|read-write] FILE...
//     korvel-file-holder --load DLL...
//
// opens each FILE (which must exist) with that sharing, never sharing its deletion, or
// loads each DLL as a HotSync manager loads its conduits; says "held" on standard output
// once all are held, and keeps them until its standard input ends. Exit status 2 when a
// file cannot be opened or loaded.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    DWORD share = 0;
    int first = 1;
    const bool load = argc > 1 && std::strcmp(argv[1], "--load") == 0;
    if (load) {
        first = 2;
    } else if (argc > 2 && std::strcmp(argv[1], "--share") == 0) {
        if (std::strcmp(argv[2], "read") == 0) {
            share = FILE_SHARE_READ;
        } else if (std::strcmp(argv[2], "read-write") == 0) {
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        } else if (std::strcmp(argv[2], "none") != 0) {
            std::fprintf(stderr, "korvel-file-holder: --share %s: none, read or read-write\n", argv[2]);
            return 2;
        }
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: korvel-file-holder [--share none|read|read-write] FILE... | --load DLL...\n");
        return 2;
    }
    std::vector<HANDLE> held;
    std::vector<HMODULE> loaded;
    for (int i = first; i < argc && load; ++i) {
        const HMODULE module = LoadLibraryA(argv[i]);
        if (module == nullptr) {
            std::fprintf(stderr, "korvel-file-holder: %s could not be loaded (error %lu)\n", argv[i],
                         static_cast<unsigned long>(GetLastError()));
            return 2;
        }
        loaded.push_back(module);
    }
    for (int i = first; i < argc && !load; ++i) {
        const HANDLE file = CreateFileA(argv[i], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "korvel-file-holder: %s could not be opened (error %lu)\n", argv[i],
                         static_cast<unsigned long>(GetLastError()));
            return 2;
        }
        held.push_back(file);
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[256];
    DWORD read = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) != 0 && read != 0) {
    }
    for (const HANDLE file : held) CloseHandle(file);
    for (const HMODULE module : loaded) FreeLibrary(module);
    return 0;
}
