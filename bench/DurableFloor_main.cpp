// korvel-bench-floor: the least work that leaves a HotSync's files safely on disk, the
// floor scripts/bench-hotsync.sh measures the HotSync against. It reads the handheld
// image whole, as the emulated handheld does, then writes each given file's bytes (a
// HotSync's own export and backup) to a temporary file beside its target, flushes it,
// renames it over the target and flushes the target's folder: the calls a crash-safe
// HotSync makes for each of its files, and nothing else.
//
//   korvel-bench-floor IMAGE SOURCE TARGET [SOURCE TARGET ...]
//
// The sources are read into memory before the image, so that the image's read, and
// then the writes, come as in a HotSync. Plain POSIX calls, no buffering of its own:
// every byte is written by one write call per file where the system takes it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Fail(const std::string& what) {
    std::fprintf(stderr, "korvel-bench-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

// Calls `step` with the count done so far until `size` bytes are done; each call
// returns how many more it did, 0 or less when it failed.
template <typename Step>
bool Whole(std::size_t size, Step step) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t did = step(done);
        if (did <= 0) return false;
        done += static_cast<std::size_t>(did);
    }
    return true;
}

bool ReadWhole(const char* path, std::vector<unsigned char>& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return Fail(path);
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const bool read = Whole(bytes.size(), [&](std::size_t done) {
        return ::read(fd, bytes.data() + done, bytes.size() - done);
    });
    ::close(fd);
    return read || Fail(path);
}

bool FlushFolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(folder);
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed || Fail(folder);
}

bool WriteDurably(const std::vector<unsigned char>& bytes, const std::string& target) {
    const std::string temporary = target + ".floor-tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(temporary);
    const bool written = Whole(bytes.size(), [&](std::size_t done) {
        return ::write(fd, bytes.data() + done, bytes.size() - done);
    });
    if (!written || ::fsync(fd) != 0) {
        ::close(fd);
        return Fail(temporary);
    }
    if (::close(fd) != 0) return Fail(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return Fail(target);
    return FlushFolderOf(target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: korvel-bench-floor IMAGE SOURCE TARGET [SOURCE TARGET ...]\n");
        return 2;
    }
    std::vector<std::vector<unsigned char>> sources(static_cast<std::size_t>(argc - 2) / 2);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!ReadWhole(argv[2 + 2 * i], sources[i])) return 1;
    }
    std::vector<unsigned char> image;
    if (!ReadWhole(argv[1], image)) return 1;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!WriteDurably(sources[i], argv[3 + 2 * i])) return 1;
    }
    return 0;
}
