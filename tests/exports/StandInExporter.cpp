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
//           exits 1; with KORVEL_STAND_IN_FULL_DISK set, as on a disk where no file grows
//           (nothing is written when standard error is a file there), as a full disk is to
//           a messages file
//   linger  starts a process of its own that writes the --output= file after
//           KORVEL_STAND_IN_DELAY milliseconds (default 1000), and exits 0 at once
//   slow    the same, and writes its process ID to KORVEL_STAND_IN_REPORT, waits that
//           long too, writes the --output= file itself and exits 0
//   alone   as slow, but starts no process
//   late    (the process of its own) waits that long and writes the file its argument names
//   wait    waits until the file KORVEL_STAND_IN_RELEASE exists (at most 120 s), so that
//           a test acts while the HotSync runs, then fails as `report` does
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/AnsiPath.h"
#include "platform/System.h"

namespace {

void Pause(unsigned long milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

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
    std::error_code ignored;
    std::filesystem::create_directory(platform::ToPath(folder), ignored);
    WriteFile(folder + "/sheet1.xml", "a sheet's rows");
}

// A process of its own that writes `output` late: this program once more, in the
// stand-in's process group (natively) or job (on Windows).
void StartLateWriter(const std::string& output) {
    platform::SetVariable("KORVEL_STAND_IN_EXPORTER", "late");
    platform::StartProgram(platform::ProgramPath(), {output});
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
    // The bytes as they were meant, no CR added before each LF.
    platform::WriteAsGiven(stderr);
    // A full disk takes nothing written to a file there.
    if (std::getenv("KORVEL_STAND_IN_FULL_DISK") != nullptr && platform::StandardErrorIsDiskFile()) return 1;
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
            WriteFile(reportPath, std::to_string(platform::ProcessId()).c_str());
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
    const int inherited = platform::DescriptorsBeyondStandard();
    const char* reportPath = std::getenv("KORVEL_STAND_IN_REPORT");
    std::FILE* report = reportPath != nullptr ? std::fopen(reportPath, "wb") : nullptr;
    if (report != nullptr) {
        for (int i = 1; i < argc; ++i) std::fprintf(report, "argument %d: %s\n", i, argv[i]);
        std::error_code failure;
        const std::filesystem::path directory = std::filesystem::current_path(failure);
        std::fprintf(report, "directory: %s\n", failure ? "" : platform::FromPath(directory).c_str());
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
