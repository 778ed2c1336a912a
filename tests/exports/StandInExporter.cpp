// A stand-in for korvel-export beside the conduit, for the tests of the workbook step:
// it tells what it was given and how it was started, then does what
// KORVEL_STAND_IN_EXPORTER says:
//   report  writes its arguments, working directory, TMP, whether standard input is at
//           its end and (natively) the descriptors it holds beyond the three, one per
//           line, to the file KORVEL_STAND_IN_REPORT, and exits 3 with a
//           "korvel-export: " line
//   hang    leaves a file in its temporary folder, as the workbook's per-sheet files
//           are left, and sleeps far past any limit
//   wait    waits until the file KORVEL_STAND_IN_RELEASE exists (at most 120 s), so that
//           a test acts while the HotSync runs, then fails as `report` does
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    const char* mode = std::getenv("KORVEL_STAND_IN_EXPORTER");
    const char* temporary = std::getenv("TMP");
    if (mode != nullptr && std::strcmp(mode, "hang") == 0) {
        if (temporary != nullptr) {
            const std::string leftover = std::string(temporary) + "/sheet1.xml.tmp";
            if (std::FILE* file = std::fopen(leftover.c_str(), "wb")) {
                std::fputs("a sheet's rows", file);
                std::fclose(file);
            }
        }
#ifdef _WIN32
        Sleep(600 * 1000);
#else
        sleep(600);
#endif
        return 0;
    }
    const char* release = std::getenv("KORVEL_STAND_IN_RELEASE");
    if (mode != nullptr && std::strcmp(mode, "wait") == 0 && release != nullptr) {
        for (int tenths = 0; tenths < 1200; ++tenths) {
            if (std::FILE* file = std::fopen(release, "rb")) {
                std::fclose(file);
                break;
            }
#ifdef _WIN32
            Sleep(100);
#else
            usleep(100 * 1000);
#endif
        }
    }
    // Counted before the report's own file is opened.
    int inherited = 0;
#ifndef _WIN32
    for (int fd = 3; fd < 1024; ++fd) inherited += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
#endif
    const char* reportPath = std::getenv("KORVEL_STAND_IN_REPORT");
    std::FILE* report = reportPath != nullptr ? std::fopen(reportPath, "wb") : nullptr;
    if (report != nullptr) {
        for (int i = 1; i < argc; ++i) std::fprintf(report, "argument %d: %s\n", i, argv[i]);
        char directory[4096] = {};
#ifdef _WIN32
        if (_getcwd(directory, sizeof directory) == nullptr) directory[0] = '\0';
#else
        if (getcwd(directory, sizeof directory) == nullptr) directory[0] = '\0';
#endif
        std::fprintf(report, "directory: %s\n", directory);
        std::fprintf(report, "TMP: %s\n", temporary != nullptr ? temporary : "");
        std::fprintf(report, "input at its end: %s\n", std::getchar() == EOF ? "yes" : "no");
        std::fprintf(report, "descriptors beyond the three: %d\n", inherited);
        std::fclose(report);
    }
    std::printf("a line of its own output\n");
    std::fflush(stdout);
    std::fprintf(stderr, "korvel-export: the stand-in was asked to fail\n");
    return 3;
}
