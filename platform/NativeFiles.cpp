// The run-time library and Windows file calls of the desktop file store, natively,
// with the injected write faults of KORVEL_FAULTS.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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
// NAME (the store writes through a temporary file named after its target).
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

std::FILE* OpenFaulty(const char* path, const char* mode, long long budget, bool kill) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    cookie_io_functions_t functions{};
    functions.write = FaultyWrite;
    functions.close = FaultyClose;
    // A negative budget is spent already; taken as a count it would let a write run
    // past the caller's bytes.
    auto* stream = new FaultyStream{fd, budget < 0 ? 0 : budget, kill};
    std::FILE* file = fopencookie(stream, mode, functions);
    if (file == nullptr) {
        ::close(fd);
        delete stream;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(streamsLock);
    streamDescriptors[file] = fd;
    return file;
}

}  // namespace

std::FILE* _fsopen(const char* path, const char* mode, int) {
    if (std::strchr(mode, 'w') != nullptr) {
        long long budget = 0;
        if (FindFault("write-fail", path, &budget)) return OpenFaulty(path, mode, budget, false);
        if (FindFault("abort", path, &budget)) return OpenFaulty(path, mode, budget, true);
    }
    return std::fopen(path, mode);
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

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && ::access(to, F_OK) == 0) return FALSE;
    if (std::rename(from, to) != 0) return FALSE;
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
