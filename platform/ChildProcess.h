#pragma once
// Running one helper program to its end within a time limit: the conduit's one child
// process (korvel-export, for the workbook). The core says what to run; how is the
// system's: platform/NativeProcess.cpp natively, conduit/ChildProcess_win.cpp in the
// DLL. Either way the child gets no handle or descriptor of the host's but standard
// input from the null device and its standard output and error in one pipe, which
// `output` is given as it is read during the wait (a messages file would be lost on a
// full disk); starts in `workingDirectory`, puts its temporary files in
// `temporaryDirectory`, and neither it nor what it starts outlives the limit, the step
// or the host (natively: what stays in its process group).
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

struct ChildRun {
    std::string program;                 // a full path, never looked up
    std::vector<std::string> arguments;  // after the program's own name
    std::string workingDirectory;
    std::string temporaryDirectory;      // the child's TMP, TEMP and TMPDIR
    std::function<void(const char* bytes, std::size_t size)> output;
    unsigned long timeoutMilliseconds = 0;
};

struct ChildEnd {
    // kLost: it ran, but how it ended could not be learnt; never taken for success.
    enum class How { kExited, kNotStarted, kTimedOut, kEndedBySignal, kLost };
    How how = How::kNotStarted;
    unsigned long status = 0;       // the exit status, or the signal
    unsigned long systemError = 0;  // why it did not start or was lost: errno, or GetLastError
};

ChildEnd RunChild(const ChildRun& run);

// Whether `path` is a program that can be run, told without opening it (a FIFO would
// block the open before any limit runs): natively a regular file we may execute, on
// Windows a file that is neither a directory nor a device.
enum class ProgramFile { kProgram, kMissing, kNotAProgram };
ProgramFile CheckProgramFile(const std::string& path);

// The directory of the module's own file (the DLL's; natively the program's), without
// a trailing separator; empty when it cannot be told.
std::string ModuleDirectory(HINSTANCE module);

// `argument` as one argument of a Windows command line, quoted so that the C runtime
// splits it back to the same bytes: in double quotes when it is empty or holds a space
// or tab (or a quote), backslashes doubled before a quote and before the closing quote.
inline std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace platform
