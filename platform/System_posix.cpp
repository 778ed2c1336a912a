// The tools' system calls natively: POSIX, and glibc (the C library of every native
// build) for the program's short name and the allocator's setting.
#include "platform/System.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/FileKind.h"

namespace platform {
namespace {

std::string KindOf(const struct stat& status) {
    using std::filesystem::file_type;
    const mode_t mode = status.st_mode;
    // A regular file has no words of its own here and falls through to unknown, as does a zeroed
    // status, whose mode matches none of the tests.
    return KindWords(S_ISDIR(mode) ? file_type::directory
                     : S_ISFIFO(mode) ? file_type::fifo
                     : S_ISCHR(mode) ? file_type::character
                     : S_ISBLK(mode) ? file_type::block
                     : S_ISSOCK(mode) ? file_type::socket
                                      : file_type::unknown);
}

}  // namespace

std::string ProgramName() { return program_invocation_short_name; }

std::string ProgramPath() {
    std::error_code failure;
    // The error_code overload reports a failure through `failure` instead of throwing, so a link
    // that cannot be read gives an empty string.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : self.string();
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::string ArgumentOutsideCodePage(unsigned&) { return std::string(); }

bool TextIsUtf8() { return true; }

// The final 1 makes setenv replace a value that is already there.
void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void UnsetVariable(const char* name) { unsetenv(name); }

bool LocalTime(std::time_t moment, std::tm& local) { return localtime_r(&moment, &local) != nullptr; }

bool StandardErrorDrawsProgress() { return isatty(STDERR_FILENO) == 1; }

bool StandardErrorIsDiskFile() {
    struct stat status {};
    return ::fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode);
}

void WriteAsGiven(std::FILE*) {}

// Device and inode number together identify a file, so two paths to it compare equal. stat follows
// symbolic links, so a link gets its target's identity. On failure `identity` is left as it was.
bool IdentifyFile(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file = static_cast<std::uint64_t>(status.st_ino);
    identity.directory = S_ISDIR(status.st_mode);
    return true;
}

std::FILE* OpenRegularFile(const std::string& path, std::uint64_t& size, std::string& reason) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    // Zeroed so that KindOf still has a defined mode to read when fstat fails. The check is made
    // on the open descriptor, not the path, so it holds for the very file that will be read.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "not a regular file" + KindOf(status);
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and the caller's fclose closes both; on failure
    // the descriptor is still ours to close.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        reason = "cannot be read";
        ::close(fd);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

std::string MakeTemporaryDirectory(const std::string& base, const std::string& prefix) {
    // mkdtemp overwrites the six X in place, so it needs this writable string: base "/tmp" and
    // prefix "a" give "/tmp/a-XXXXXX" before the call.
    std::string pattern = (std::filesystem::path(base) / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

std::string TemporaryFolder() {
    // TMPDIR wins if it is set, not empty and names a directory; otherwise the C library's default
    // gets the same test.
    for (const char* candidate : {static_cast<const char*>(std::getenv("TMPDIR")), P_tmpdir}) {
        struct stat status {};
        if (candidate != nullptr && *candidate != '\0' && ::stat(candidate, &status) == 0 && S_ISDIR(status.st_mode)) {
            return candidate;
        }
    }
    return std::string();
}

std::size_t RaiseOpenFileLimit(std::size_t keptBack) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // `limit` takes the raised value only if the system accepted it, so the result below
        // counts on what is really in force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    std::size_t open = 0;
    std::error_code failure;
    // The listing includes the descriptor the iterator itself holds, so the count is one higher
    // than what stays open afterwards.
    for (std::filesystem::directory_iterator it("/proc/self/fd", failure), end; !failure && it != end;
         it.increment(failure)) {
        ++open;
    }
    const std::size_t soft = limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t used = open + keptBack;
    // With a soft limit of 4096, 5 descriptors counted and 10 kept back, 4081 remain. The
    // comparison keeps the unsigned subtraction from wrapping.
    return soft > used ? soft - used : 0;
}

void MapBlocksFrom(std::size_t bytes) { mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)); }

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // Everything the child needs is made before the fork: between it and exec only
    // calls that are safe there.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once `words` is complete, since a later insertion could move the
    // strings.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // True says only that the fork worked; a failed exec is not seen here.
    return child > 0;
}

int DescriptorsBeyondStandard() {
    int open = 0;
    // F_GETFD fails on a number that is not open, so this counts open descriptors over the same
    // range StartProgram closes.
    for (int fd = 3; fd < 1024; ++fd) open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open;
}

bool WithQuietStandardError(const std::function<bool()>& work) {
    // glibc's stderr is a variable of its own: a stream taken from it before (the
    // progress line's) still reaches the terminal.
    std::FILE* const reports = stderr;
    std::FILE* const quiet = std::fopen("/dev/null", "w");
    // Without the null device the work still runs, only not silenced.
    if (quiet == nullptr) return work();
    stderr = quiet;
    // Put back also when `work` throws.
    struct Restore {
        std::FILE* reports;
        std::FILE* quiet;
        ~Restore() {
            // stderr is put back before the quiet stream is closed, so it never points to a closed
            // stream.
            stderr = reports;
            std::fclose(quiet);
        }
    } restore{reports, quiet};
    return work();
}

}  // namespace platform
