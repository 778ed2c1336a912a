// The run-time library and Windows file calls of the desktop file store, natively,
// with the injected write faults of KORVEL_FAULTS.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/Faults.h"
#include "platform/NativeWindows.h"

namespace {

// A write stream whose bytes go to `fd` until `budget` runs out; then every write
// fails (a full disk) or the process is killed (a crash in the middle of a write).
struct FaultyStream {
    int fd;
    long long budget;
    bool killWhenSpent;
};

// The descriptors behind the faulty streams, which stdio cannot tell.
std::mutex streamsLock;
std::map<std::FILE*, int> streamDescriptors;

ssize_t FaultyWrite(void* cookie, const char* bytes, size_t size) {
    auto* stream = static_cast<FaultyStream*>(cookie);
    size_t allowed = size;
    if (static_cast<long long>(size) > stream->budget) allowed = static_cast<size_t>(stream->budget);
    size_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(stream->fd, bytes + done, allowed - done);
        if (n < 0) return 0;  // a cookie stream's error result; -1 corrupts the stream
        done += static_cast<size_t>(n);
    }
    stream->budget -= static_cast<long long>(done);
    if (done < size) {
        if (stream->killWhenSpent) {
            ::fsync(stream->fd);
            std::raise(SIGKILL);
        }
        errno = ENOSPC;
        return static_cast<ssize_t>(done);
    }
    return static_cast<ssize_t>(size);
}

int FaultyClose(void* cookie) {
    auto* stream = static_cast<FaultyStream*>(cookie);
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        for (auto it = streamDescriptors.begin(); it != streamDescriptors.end(); ++it) {
            if (it->second == stream->fd) {
                streamDescriptors.erase(it);
                break;
            }
        }
    }
    const int result = ::close(stream->fd);
    delete stream;
    return result;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Finds a fault "kind=NAME" or "kind=NAME@BYTES" for a file whose name begins with
// NAME (a desktop file is written through a temporary file named after its target).
bool FindFault(const char* kind, const char* path, long long* budget) {
    const char* base = BaseName(path);
    for (const std::string& value : faults::Values(kind)) {
        const std::size_t at = value.find('@');
        const std::string name = value.substr(0, at);
        if (name.empty() || std::strncmp(base, name.c_str(), name.size()) != 0) continue;
        *budget = at == std::string::npos ? 0 : std::atoll(value.c_str() + at + 1);
        return true;
    }
    return false;
}

std::FILE* WrapFaulty(int fd, const char* mode, long long budget, bool kill) {
    cookie_io_functions_t functions{};
    functions.write = FaultyWrite;
    functions.close = FaultyClose;
    // A negative budget is spent already; taken as a count it would let a write run
    // past the caller's bytes.
    auto* stream = new FaultyStream{fd, budget < 0 ? 0 : budget, kill};
    std::FILE* file = fopencookie(stream, mode, functions);
    if (file == nullptr) {
        delete stream;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(streamsLock);
    streamDescriptors[file] = fd;
    return file;
}

// The paths that _sopen opened, by descriptor, for the faults that _fdopen attaches.
std::map<int, std::string> openedPaths;

struct Search {
    DIR* directory;
    std::string directoryPath;
    std::string pattern;
};

bool NextMatch(Search& search, _finddata_t* found) {
    while (const dirent* entry = ::readdir(search.directory)) {
        if (::fnmatch(search.pattern.c_str(), entry->d_name, 0) != 0) continue;
        if (std::strlen(entry->d_name) >= sizeof found->name) continue;
        std::strcpy(found->name, entry->d_name);
        struct stat status {};
        const std::string path = search.directoryPath + "/" + entry->d_name;
        found->attrib = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? _A_SUBDIR : 0;
        return true;
    }
    return false;
}

// Per thread, as the system keeps it: a commit may run beside the backup.
thread_local DWORD lastError = 0;

enum class Held { kHeld, kFree, kNotOpened };

// Whether another open of the regular file `path` holds its exclusive lock, as a
// _SH_DENYRW open does; a link is not followed, as a rename does not.
Held HeldByAnother(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return Held::kNotOpened;
    struct stat info {};
    Held held = Held::kFree;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
        held = Held::kHeld;
    }
    ::close(fd);
    return held;
}

}  // namespace

std::FILE* _fsopen(const char* path, const char* mode, int) { return std::fopen(path, mode); }

int _sopen(const char* path, int flags, int share, int permissions) {
    int native = O_CLOEXEC;
    if ((flags & _O_WRONLY) != 0) native |= O_WRONLY;
    if ((flags & _O_CREAT) != 0) native |= O_CREAT;
    if ((flags & _O_EXCL) != 0) native |= O_EXCL;
    const mode_t mode = ((permissions & _S_IREAD) != 0 ? 0444 : 0) | ((permissions & _S_IWRITE) != 0 ? 0222 : 0);
    const int fd = ::open(path, native, mode);
    if (fd >= 0 && share == _SH_DENYRW && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno == EWOULDBLOCK ? EACCES : errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    if (fd >= 0) {
        std::lock_guard<std::mutex> guard(streamsLock);
        openedPaths[fd] = path;
    }
    return fd;
}

std::FILE* _fdopen(int fd, const char* mode) {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        const auto opened = openedPaths.find(fd);
        if (opened != openedPaths.end()) {
            path = opened->second;
            openedPaths.erase(opened);
        }
    }
    if (std::strchr(mode, 'w') != nullptr && !path.empty()) {
        long long budget = 0;
        if (FindFault("write-fail", path.c_str(), &budget)) return WrapFaulty(fd, mode, budget, false);
        if (FindFault("abort", path.c_str(), &budget)) return WrapFaulty(fd, mode, budget, true);
    }
    return ::fdopen(fd, mode);
}

int _close(int fd) {
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        openedPaths.erase(fd);
    }
    return ::close(fd);
}

int _getpid() { return static_cast<int>(::getpid()); }

intptr_t _findfirst(const char* pattern, _finddata_t* found) {
    const std::string text(pattern);
    const std::size_t slash = text.rfind('/');
    auto* search = new Search{nullptr, slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash)),
                              slash == std::string::npos ? text : text.substr(slash + 1)};
    search->directory = ::opendir(search->directoryPath.c_str());
    if (search->directory == nullptr || !NextMatch(*search, found)) {
        if (search->directory != nullptr) ::closedir(search->directory);
        delete search;
        return -1;
    }
    return reinterpret_cast<intptr_t>(search);
}

int _findnext(intptr_t handle, _finddata_t* found) {
    return NextMatch(*reinterpret_cast<Search*>(handle), found) ? 0 : -1;
}

int _findclose(intptr_t handle) {
    auto* search = reinterpret_cast<Search*>(handle);
    ::closedir(search->directory);
    delete search;
    return 0;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD id) {
    // Process IDs beyond pid_t, and 0 (the caller's group), are no process.
    if (id == 0 || id > 0x7FFFFFFFu) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // A zombie (a killed writer its parent has not yet reaped) still answers the signal
    // test, so it counts as running and its leftover waits until it is reaped.
    if (::kill(static_cast<pid_t>(id), 0) == 0) return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
    lastError = errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
    return nullptr;
}

BOOL GetExitCodeProcess(HANDLE, DWORD* code) {
    // OpenProcess found it running.
    *code = STILL_ACTIVE;
    return TRUE;
}

BOOL CloseHandle(HANDLE) { return TRUE; }

DWORD GetLastError() { return lastError; }

void Sleep(DWORD milliseconds) {
    timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

HANDLE CreateFileA(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    switch (HeldByAnother(path)) {
    case Held::kHeld:
        lastError = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    case Held::kNotOpened:
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    case Held::kFree:
        break;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1));
}

int _fileno(std::FILE* file) {
    {
        std::lock_guard<std::mutex> guard(streamsLock);
        const auto found = streamDescriptors.find(file);
        if (found != streamDescriptors.end()) return found->second;
    }
    return ::fileno(file);
}

int _commit(int fd) {
    return ::fsync(fd);
}

int _mkdir(const char* path) {
    return ::mkdir(path, 0777);
}

int _rmdir(const char* path) {
    return ::rmdir(path);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    lastError = ERROR_INVALID_PARAMETER;
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && ::access(to, F_OK) == 0) return FALSE;
    if (HeldByAnother(to) == Held::kHeld) {
        lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (std::rename(from, to) != 0) {
        if (errno == EACCES || errno == EPERM) lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
        // The new directory entry must survive a crash too.
        std::string directory(to);
        const std::size_t slash = directory.rfind('/');
        directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : directory.substr(0, slash));
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return TRUE;
}
