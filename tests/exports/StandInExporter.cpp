// A stand-in for korvel-export beside the conduit, for the tests of the workbook step:
// it tells what it was given and how it was started, then does what
// KORVEL_STAND_IN_EXPORTER says:
//   report  writes its arguments, working directory, TMP, whether standard input is at
//           its end and (natively) the descriptors it holds beyond the three, one per
//           line, to the file KORVEL_STAND_IN_REPORT, and exits 3 with a
//           "korvel-export: " line
//   hang    leaves a file in a folder of its own in its temporary folder, as the
//           workbook library's per-sheet files are left, and sleeps far past any limit
//   crash   leaves the same and aborts
//   say     writes the bytes of the file KORVEL_STAND_IN_MESSAGES to standard error and
//           exits 1; with KORVEL_STAND_IN_FULL_DISK set, on a disk where no file grows
//           (natively a file-size limit of 0; on Windows a write to a disk file is left
//           out), as a full disk is to a messages file
//   linger  starts a process of its own that writes the --output= file after
//           KORVEL_STAND_IN_DELAY milliseconds (default 1000), and exits 0 at once
//   slow    the same, and writes its process ID to KORVEL_STAND_IN_REPORT, waits that
//           long too, writes the --output= file itself and exits 0
//   alone   as slow, but starts no process
//   wait    waits until the file KORVEL_STAND_IN_RELEASE exists (at most 120 s), so that
//           a test acts while the HotSync runs, then fails as `report` does
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void Pause(unsigned long milliseconds) {
#ifdef _WIN32
    Sleep(milliseconds);
#else
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
#endif
}

unsigned long Delay() {
    const char* delay = std::getenv("KORVEL_STAND_IN_DELAY");
    return delay != nullptr ? std::strtoul(delay, nullptr, 10) : 1000;
}

void WriteFile(const std::string& path, const char* text) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}

std::string OutputArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--output=", 9) == 0) return argv[i] + 9;
    }
    return std::string();
}

void LeaveScratchFiles(const char* temporary) {
    if (temporary == nullptr) return;
    const std::string folder = std::string(temporary) + "/korvel-export-stand-in";
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0700);
#endif
    WriteFile(folder + "/sheet1.xml", "a sheet's rows");
}

// A process of its own that writes `output` late: natively in the stand-in's process
// group, on Windows in its job.
void StartLateWriter(const std::string& output) {
#ifdef _WIN32
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" \"" + output + "\"";
    SetEnvironmentVariableA("KORVEL_STAND_IN_EXPORTER", "late");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
#else
    if (fork() == 0) {
        Pause(Delay());
        WriteFile(output, "written late");
        _exit(0);
    }
#endif
}

int Say() {
    const char* path = std::getenv("KORVEL_STAND_IN_MESSAGES");
    std::string bytes;
    if (std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
#ifdef _WIN32
    // The bytes as they were meant, no CR added before each LF.
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (std::getenv("KORVEL_STAND_IN_FULL_DISK") != nullptr) {
#ifdef _WIN32
        if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_DISK) return 1;
#else
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
#endif
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = std::getenv("KORVEL_STAND_IN_EXPORTER");
    const char* temporary = std::getenv("TMP");
    const std::string how = mode != nullptr ? mode : "";
    if (how == "hang" || how == "crash") {
        LeaveScratchFiles(temporary);
        if (how == "crash") std::abort();
        Pause(600 * 1000);
        return 0;
    }
    if (how == "say") return Say();
    if (how == "late") {
        Pause(Delay());
        if (argc > 1) WriteFile(argv[1], "written late");
        return 0;
    }
    if (how == "linger" || how == "slow" || how == "alone") {
        const std::string output = OutputArgument(argc, argv);
        if (how != "alone") StartLateWriter(output);
        if (how == "linger") return 0;
        if (const char* reportPath = std::getenv("KORVEL_STAND_IN_REPORT")) {
#ifdef _WIN32
            WriteFile(reportPath, std::to_string(_getpid()).c_str());
#else
            WriteFile(reportPath, std::to_string(getpid()).c_str());
#endif
        }
        Pause(Delay());
        WriteFile(output, "written late");
        return 0;
    }
    const char* release = std::getenv("KORVEL_STAND_IN_RELEASE");
    if (mode != nullptr && std::strcmp(mode, "wait") == 0 && release != nullptr) {
        for (int tenths = 0; tenths < 1200; ++tenths) {
            if (std::FILE* file = std::fopen(release, "rb")) {
                std::fclose(file);
                break;
            }
            Pause(100);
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
