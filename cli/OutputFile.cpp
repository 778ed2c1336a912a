#include "cli/OutputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace command_line {
namespace {

namespace fs = std::filesystem;

std::string Reason(int number) { return std::strerror(number); }

bool Identity(const std::string& path, struct stat& status) { return ::stat(path.c_str(), &status) == 0; }

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool ResolveOutput(const std::string& path, std::string& resolved, std::string& error, const char* hint) {
    std::error_code failure;
    const fs::file_status own = fs::symlink_status(fs::path(path), failure);
    resolved = path;
    // A new name, or one that cannot be looked at (the writer then says why).
    if (own.type() == fs::file_type::not_found || own.type() == fs::file_type::none) return true;
    if (own.type() == fs::file_type::symlink) {
        const fs::path target = fs::canonical(fs::path(path), failure);
        if (failure) {
            error = path + ": the link leads to no file";
            return false;
        }
        resolved = target.string();
    }
    if (fs::status(fs::path(resolved), failure).type() != fs::file_type::regular || failure) {
        error = path + ": not a regular file" + hint;
        return false;
    }
    return true;
}

bool IsInput(const std::string& output, const std::string& input) {
    struct stat out {};
    struct stat in {};
    if (!Identity(output, out) || !Identity(input, in)) return false;
    if (Same(out, in)) return true;
    if (!S_ISDIR(in.st_mode)) return false;
    // An image directory: any of its files may be read.
    std::error_code failure;
    for (fs::directory_iterator it(input, failure), end; !failure && it != end; it.increment(failure)) {
        struct stat entry {};
        if (Identity(it->path().string(), entry) && Same(entry, out)) return true;
    }
    return false;
}

bool ReplacingFile::Create(const std::string& targetPath, std::string& error) {
    target = targetPath;
    errno = 0;
    if (replacement.Begin(target.c_str()) != nullptr) return true;
    error = target + " could not be written: " + (errno != 0 ? Reason(errno) : "the path is too long");
    return false;
}

bool ReplacingFile::Commit(std::string& error) {
    errno = 0;
    if (replacement.Finish(true)) return true;
    error = target + " could not be written" + (errno != 0 ? ": " + Reason(errno) : std::string());
    return false;
}

bool ReplaceFile(const std::string& target, const void* data, std::size_t size, std::string& error) {
    ReplacingFile file;
    if (!file.Create(target, error)) return false;
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file.Stream()) != size) {
        error = target + " could not be written: " + (errno != 0 ? Reason(errno) : "a write failed");
        return false;
    }
    return file.Commit(error);
}

}  // namespace command_line
