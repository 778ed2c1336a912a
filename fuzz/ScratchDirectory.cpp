/*
 * Makes one temporary directory per process, hands out paths below it and reads and writes whole
 * files. The path is kept in a static string that the exit handler reads too; while it is empty,
 * the directory has not been made. Failing to make the directory or write a file aborts the
 * process, but a file that cannot be opened for reading gives an empty string.
 */
#include "fuzz/ScratchDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fuzz {
namespace {

std::string MakeDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string parent = base != nullptr && *base != '\0' ? base : "";
    std::error_code error;
    if (parent.empty()) parent = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
    std::string pattern = parent + "/korvel-fuzz-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a scratch directory in %s\n", parent.c_str());
        std::abort();
    }
    return name.data();
}

std::string& Directory() {
    static std::string directory;
    return directory;
}

void RemoveDirectory() {
    std::error_code error;
    std::filesystem::remove_all(Directory(), error);
}

}  // namespace

const std::string& ScratchDirectory() {
    std::string& directory = Directory();
    if (directory.empty()) {
        directory = MakeDirectory();
        // Registered after the static string is constructed, so it runs before that string is
        // destroyed.
        std::atexit(RemoveDirectory);
    }
    return directory;
}

std::string ScratchPath(const std::string& name) { return ScratchDirectory() + "/" + name; }

void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // fwrite returns 0 for a size of 0, so an empty file must skip it.
    const bool written = file != nullptr && (size == 0 || std::fwrite(data, size, 1, file) == 1);
    // fclose flushes buffered bytes, so its failure counts too; it is tested before `written` so
    // that a short write still closes the file.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

std::string ReadScratchFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    std::fclose(file);
    return bytes;
}

void PointAt(SyncProperties& properties, const std::string& directory) {
    std::memset(&properties, 0, sizeof properties);
    properties.syncType = 0;
    // An equal length is refused too, since the cleared field must keep a zero byte after the
    // path.
    if (directory.size() >= sizeof properties.userDirectory) {
        std::fprintf(stderr, "scratch directory path too long: %s\n", directory.c_str());
        std::abort();
    }
    std::memcpy(properties.userDirectory, directory.data(), directory.size());
}

}  // namespace fuzz
