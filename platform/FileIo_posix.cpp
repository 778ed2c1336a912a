/*
 * Carries out the store's file calls with POSIX ones, and can make a chosen output file fail on
 * purpose. FileOpen asks FindFault about a path being opened for writing; on a match it returns a
 * stdio stream whose writes and close run through FaultyWrite and FaultyClose, sharing one
 * heap-held FaultyStream. Otherwise callers get a plain fopen stream.
 */
#include "platform/FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Faults.h"

namespace {

// A write stream whose bytes go to `fd` until `budget` runs out; then every write
// fails (a full disk) or the process is killed (a crash in the middle of a write).
struct FaultyStream {
    int fd;
    long long budget;
    bool killWhenSpent;
};

ssize_t FaultyWrite(void* cookie, const char* bytes, size_t size) {
    auto* stream = static_cast<FaultyStream*>(cookie);
    size_t allowed = size;
    // A negative budget means no limit. With a budget of 10, a first write of 6 bytes leaves 4; a
    // second of 6 puts only 4 in the file, leaves 0 and takes the failure path below.
    if (stream->budget >= 0 && static_cast<long long>(size) > stream->budget) {
        allowed = static_cast<size_t>(stream->budget);
    }
    size_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(stream->fd, bytes + done, allowed - done);
        if (n < 0) return -1;
        done += static_cast<size_t>(n);
    }
    if (stream->budget >= 0) stream->budget -= static_cast<long long>(done);
    if (done < size) {
        // The partial bytes are synced first, then SIGKILL, which cannot be caught, ends the
        // process with no cleanup.
        if (stream->killWhenSpent) {
            ::fsync(stream->fd);
            std::raise(SIGKILL);
        }
        errno = ENOSPC;
        return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    return static_cast<ssize_t>(size);
}

int FaultyClose(void* cookie) {
    auto* stream = static_cast<FaultyStream*>(cookie);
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
        // An empty name would match every file, since comparing zero characters succeeds.
        // `out.xls@100` matches `out.xls.tmp` with a budget of 100; without `@` the budget is 0.
        if (name.empty() || std::strncmp(base, name.c_str(), name.size()) != 0) continue;
        *budget = at == std::string::npos ? 0 : std::atoll(value.c_str() + at + 1);
        return true;
    }
    return false;
}

}  // namespace

std::FILE* FileOpen(const char* path, const char* mode) {
    if (std::strchr(mode, 'w') != nullptr) {
        long long budget = 0;
        bool kill = false;
        bool found = FindFault("write-fail", path, &budget);
        // A write-fail item wins when both name the file; kill is set only by an abort match.
        if (!found) found = kill = FindFault("abort", path, &budget);
        if (found) {
            const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) return nullptr;
            cookie_io_functions_t functions{};
            functions.write = FaultyWrite;
            functions.close = FaultyClose;
            std::FILE* file = fopencookie(new FaultyStream{fd, budget, kill}, mode, functions);
            if (file == nullptr) ::close(fd);
            return file;
        }
    }
    return std::fopen(path, mode);
}

bool FileCommit(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    const int fd = ::fileno(file);
    // A stream from fopencookie has no descriptor, so fileno gives -1 and the flush alone decides.
    return fd < 0 || ::fsync(fd) == 0;
}

bool FileReplace(const char* source, const char* target) {
    if (std::rename(source, target) != 0) return false;
    // Make the new directory entry durable too.
    std::string directory(target);
    const std::size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : directory.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool FileRemove(const char* path) {
    // A file that was already missing counts as removed.
    return std::remove(path) == 0 || errno == ENOENT;
}

void MakeDirectory(const char* path) {
    ::mkdir(path, 0777);
}
