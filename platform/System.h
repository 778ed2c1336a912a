#pragma once
// What the tools, the emulated handheld and the tests ask of the operating system, in one
// place: System_posix.cpp answers natively, System_win.cpp on Windows, and no caller asks
// which one it runs on. (The conduit's own calls go through Platform.h, the Windows API or its
// native stand-in.) Paths are the programs' narrow strings, as AnsiPath.h describes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The running program's file name without its folder or ".exe"; empty when unknown.
std::string ProgramName();
// The running program's file, its full path; empty when unknown.
std::string ProgramPath();

unsigned long ProcessId();

// The first of the program's arguments that the system's ANSI code page cannot hold, as
// it was typed, in UTF-8; empty when there is none. Windows hands a program its narrow
// arguments in that code page, each character it lacks made "?", and every file call of
// the HotSync's programs takes such names: a path that lost a character names another
// file, or none. `codePage` is then the code page's number. Natively arguments are bytes,
// never lost.
std::string ArgumentOutsideCodePage(unsigned& codePage);

// Whether the programs' narrow text (arguments, paths, messages) is UTF-8: natively
// always; on Windows when the ANSI code page is (else it is that code page's).
bool TextIsUtf8();

// Sets `name` for this process and the programs it starts, in the C library's copy of
// the environment: the one getenv reads, where the conduit and the emulated libraries
// look for their settings.
void SetVariable(const char* name, const std::string& value);
// Removes `name` from that environment.
void UnsetVariable(const char* name);

// `moment` in the local time zone; false when it cannot be told.
bool LocalTime(std::time_t moment, std::tm& local);

// Whether standard error is a terminal that draws a progress line: one that takes a
// carriage return and the erase-line escape. Never on Windows yet: its console shows the
// escape as it is until virtual-terminal processing is turned on, and the C runtime
// counts the null device as a terminal too.
bool StandardErrorDrawsProgress();

// Whether standard error is a file on a disk, rather than a pipe, a terminal or a device.
bool StandardErrorIsDiskFile();

// Has `stream` (standard output or error) write its bytes as they are given: the
// Windows C runtime would otherwise write CR LF for each LF. Natively they always are.
void WriteAsGiven(std::FILE* stream);

// Which file a path names, whatever the path: two paths name one file when device and
// file agree (hard links and links included).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool directory = false;
};
bool IdentifyFile(const std::string& path, FileIdentity& identity);

// Opens `path` for reading in binary, but only a regular file: a FIFO or a device is
// never waited on nor read. Its size in `size`; null, with `reason` ("cannot be
// opened: CAUSE", "not a regular file (a directory)", ...), otherwise.
std::FILE* OpenRegularFile(const std::string& path, std::uint64_t& size, std::string& reason);

// Makes a new directory in `base` that no other process has, named `prefix` and a
// unique ending; its path, or empty with errno set. Natively for this user alone (mode
// 0700); on Windows it has the permissions of `base`, the user's own TEMP.
std::string MakeTemporaryDirectory(const std::string& base, const std::string& prefix);

// The folder for this user's temporary files: natively TMPDIR when it names a folder,
// else /tmp, as the C library's own temporary files go; on Windows the system's (TMP,
// TEMP, the user's profile), when it is a folder whose name the ANSI code page holds.
// Empty when there is none: never the working directory.
std::string TemporaryFolder();

// Raises the limit of files the process may hold open as far as it goes (the soft
// limit to the hard one; on Windows the C runtime's own limit of streams); how many
// more it may then open, less `keptBack` for the callers' other files.
std::size_t RaiseOpenFileLimit(std::size_t keptBack);

// Starts `program` (a full path) with `arguments` (after its own name) and this process's
// environment, and does not wait for it. It inherits no handle or descriptor but the
// standard ones, and stays in this process's group (natively) or job (on Windows), so
// that what ends those ends it too. False when it cannot be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

// How many descriptors this process holds open beyond the three standard ones (below
// 1024); on Windows, where no C runtime descriptor is handed to a child, always 0.
int DescriptorsBeyondStandard();

// Has the allocator give blocks of at least `bytes` pages of their own, so that what of
// them is never touched is never resident. glibc would otherwise put such a block on the
// heap once a larger one had been freed (its threshold grows then).
void MapBlocksFrom(std::size_t bytes);

// Runs `work` with what is written to standard error going nowhere, and gives back its
// result: for a library that reports its failures there itself, when the caller reports
// them once as its own.
bool WithQuietStandardError(const std::function<bool()>& work);

}  // namespace platform
