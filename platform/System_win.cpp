// The tools' system calls on Windows (msvcrt and the Windows API).
#include "platform/System.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/AnsiPath.h"
#include "platform/ChildProcess.h"
#include "platform/FileKind.h"

// msvcrt's own split of the wide command line, the same as its narrow arguments'.
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment, int expandWildcards,
                              int* startInfo);

namespace platform {
namespace {

std::string KindOf(const struct _stat64& status) {
    using std::filesystem::file_type;
    const int kind = status.st_mode & _S_IFMT;
    return KindWords(kind == _S_IFDIR ? file_type::directory
                     : kind == _S_IFCHR ? file_type::character
                                        : file_type::unknown);
}

bool IsRegular(const struct _stat64& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }

}  // namespace

std::string ProgramName() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name = length > 0 && length < sizeof path ? std::string(path, length) : std::string();
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

unsigned long ProcessId() { return static_cast<unsigned long>(_getpid()); }

std::string ArgumentOutsideCodePage(unsigned& codePage) {
    codePage = GetACP();
    if (codePage == CP_UTF8) return std::string();  // holds every character
    int count = 0;
    wchar_t** arguments = nullptr;
    wchar_t** environment = nullptr;
    int startInfo = 0;
    if (__wgetmainargs(&count, &arguments, &environment, 0, &startInfo) != 0 || arguments == nullptr) {
        return std::string();
    }
    for (int i = 1; i < count; ++i) {
        BOOL lost = FALSE;
        // No best fit either: "ā" made "a" names another file as surely as "?" does.
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, arguments[i], -1, nullptr, 0, nullptr, &lost);
        if (!lost) continue;
        const int size = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
        std::string typed(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, typed.data(), size, nullptr, nullptr);
        typed.resize(typed.size() - 1);
        return typed.empty() ? std::string("?") : typed;
    }
    return std::string();
}

bool TextIsUtf8() { return GetACP() == CP_UTF8; }

// The C library's copy, not SetEnvironmentVariable's: getenv reads only that one.
void SetVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

// An empty value removes the variable.
void UnsetVariable(const char* name) { _putenv_s(name, ""); }

bool LocalTime(std::time_t moment, std::tm& local) { return localtime_s(&local, &moment) == 0; }

bool StandardErrorDrawsProgress() { return false; }

bool StandardErrorIsDiskFile() { return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_DISK; }

void WriteAsGiven(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

// msvcrt's stat has no file number: the volume's serial number and the file index.
bool IdentifyFile(const std::string& path, FileIdentity& identity) {
    const HANDLE handle = CreateFileW(ToPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return false;
    identity.device = information.dwVolumeSerialNumber;
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

std::FILE* OpenRegularFile(const std::string& path, std::uint64_t& size, std::string& reason) {
    // A name that is no regular file is not opened at all; the descriptor is checked again.
    struct _stat64 status {};
    if (_stat64(path.c_str(), &status) == 0 && !IsRegular(status)) {
        reason = "not a regular file" + KindOf(status);
        return nullptr;
    }
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        reason = std::string("cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    if (_fstat64(fd, &status) != 0 || !IsRegular(status)) {
        reason = "not a regular file" + KindOf(status);
        _close(fd);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        reason = "cannot be read";
        _close(fd);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

std::string MakeTemporaryDirectory(const std::string& base, const std::string& prefix) {
    // No mkdtemp: a name of this process's own, made with a call that fails when
    // anything has it.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = FromPath(ToPath(base) / (prefix + "-" + std::to_string(_getpid()) + "-" +
                                                          std::to_string(GetTickCount() + attempt)));
        if (_mkdir(name.c_str()) == 0) return name;
        if (errno != EEXIST) break;
    }
    return std::string();
}

std::string TemporaryFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) return std::string();
    std::wstring folder(path, length);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::string();
    // Without its trailing backslash, but a drive's root keeps its own.
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    const std::string narrow = Narrow(folder);
    return Wide(narrow) == folder ? narrow : std::string();
}

std::size_t RaiseOpenFileLimit(std::size_t keptBack) {
    // msvcrt starts at 512 streams; 2048 is as far as it goes (a newer runtime takes
    // more). Standard input, output and error hold three.
    for (const int wanted : {8192, 2048}) {
        if (_setmaxstdio(wanted) == wanted) break;
    }
    const std::size_t limit = static_cast<std::size_t>(_getmaxstdio());
    const std::size_t used = 3 + keptBack;
    return limit > used ? limit - used : 0;
}

// msvcrt's heap takes no such setting.
void MapBlocksFrom(std::size_t) {}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = QuoteArgument(program);
    for (const std::string& argument : arguments) command += " " + QuoteArgument(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int DescriptorsBeyondStandard() { return 0; }

bool WithQuietStandardError(const std::function<bool()>& work) {
    // msvcrt's stderr cannot be pointed elsewhere: its descriptor is, for the while (a
    // progress line, drawn on the same descriptor, is hidden meanwhile).
    std::fflush(stderr);
    // Put back also when `work` throws.
    struct Restore {
        int reports = _dup(2);
        int quiet = _open("NUL", _O_WRONLY);
        ~Restore() {
            std::fflush(stderr);
            if (reports >= 0 && quiet >= 0) _dup2(reports, 2);
            if (quiet >= 0) _close(quiet);
            if (reports >= 0) _close(reports);
        }
    } restore;
    if (restore.reports >= 0 && restore.quiet >= 0) _dup2(restore.quiet, 2);
    return work();
}

}  // namespace platform
