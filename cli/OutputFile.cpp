/*
 * Checks an output path before work starts and later puts the finished file in its place.
 * ResolveOutput follows a link to the file behind it and refuses what is not a regular file, while
 * IsInput compares file identities rather than names. ReplacingFile then writes in two steps,
 * Create and Commit, with the caller filling the temporary file in between; ReplaceFile does all
 * of this for a block of memory.
 */
#include "cli/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/AnsiPath.h"
#include "platform/System.h"

namespace command_line {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

// Copied into a string at once, as a later strerror call may overwrite the buffer it returns.
std::string Reason(int number) { return std::strerror(number); }

using platform::FileIdentity;

bool Same(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.file == b.file; }

}  // namespace

bool ResolveOutput(const std::string& path, std::string& resolved, std::string& error, RefusedOutput* refused) {
    RefusedOutput what = RefusedOutput::kNone;
    std::error_code failure;
    const fs::file_status own = fs::symlink_status(ToPath(path), failure);
    // Set before any check, so `resolved` holds the path as given unless a link is followed.
    // `refused` is written only when the output is refused.
    resolved = path;
    // A new name, or one that cannot be looked at (the writer then says why).
    if (own.type() == fs::file_type::not_found || own.type() == fs::file_type::none) return true;
    if (own.type() == fs::file_type::symlink) {
        const fs::path target = fs::canonical(ToPath(path), failure);
        if (failure) {
            what = RefusedOutput::kBrokenLink;
            error = path + ": the link leads to no file";
        } else {
            resolved = FromPath(target);
        }
    }
    if (what == RefusedOutput::kNone) {
        // Asks again about the resolved path, because a link may lead to a directory or a device.
        const fs::file_type type = fs::status(ToPath(resolved), failure).type();
        if (type == fs::file_type::regular && !failure) return true;
        what = type == fs::file_type::directory && !failure ? RefusedOutput::kDirectory : RefusedOutput::kOther;
        error = path + ": not a regular file";
    }
    if (refused != nullptr) *refused = what;
    return false;
}

bool IsLink(const std::string& path) {
    std::error_code failure;
    return fs::symlink_status(ToPath(path), failure).type() == fs::file_type::symlink && !failure;
}

bool IsInput(const std::string& output, const std::string& input) {
    FileIdentity out;
    FileIdentity in;
    // A file that cannot be identified, such as an output that does not exist yet, counts as
    // different.
    if (!platform::IdentifyFile(output, out) || !platform::IdentifyFile(input, in)) return false;
    if (Same(out, in)) return true;
    if (!in.directory) return false;
    // An image directory: any of its files may be read.
    std::error_code failure;
    // Compares the directory's direct entries only; subdirectories are not entered.
    for (fs::directory_iterator it(ToPath(input), failure), end; !failure && it != end; it.increment(failure)) {
        FileIdentity entry;
        if (platform::IdentifyFile(FromPath(it->path()), entry) && Same(entry, out)) return true;
    }
    return false;
}

bool ReplacingFile::Create(const std::string& targetPath, std::string& error) {
    target = targetPath;
    // Cleared so that an older error is not reported as the cause. If it is still 0 after a
    // failure, the fixed text is used instead.
    errno = 0;
    if (replacement.Begin(target.c_str()) != nullptr) return true;
    error = target + " could not be written: " + (errno != 0 ? Reason(errno) : "the path is too long");
    return false;
}

bool ReplacingFile::Commit(std::string& error) {
    errno = 0;
    if (replacement.Finish(true)) return true;
    // Asked before errno is looked at, so that this case is always told in the fixed words of
    // kInUseReason.
    if (replacement.TargetInUse()) {
        error = target + " could not be written: " + kInUseReason;
        return false;
    }
    error = target + " could not be written" + (errno != 0 ? ": " + Reason(errno) : std::string());
    return false;
}

bool ReplaceFile(const std::string& target, const void* data, std::size_t size, std::string& error) {
    ReplacingFile file;
    if (!file.Create(target, error)) return false;
    errno = 0;
    // With a size of 0 nothing is written, `data` is not touched, and the target becomes an empty
    // file. A short write returns without Commit, so the target is not replaced. Since the stream
    // is buffered, a full disk may show only when Commit flushes it.
    if (size != 0 && std::fwrite(data, 1, size, file.Stream()) != size) {
        error = target + " could not be written: " + (errno != 0 ? Reason(errno) : "a write failed");
        return false;
    }
    return file.Commit(error);
}

}  // namespace command_line
