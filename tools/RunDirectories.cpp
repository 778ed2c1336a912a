/*
 * Works in two phases, so that a refused run leaves no trace. The checks climb from a path to its
 * nearest existing ancestor and list the directories still missing without making them;
 * MakeDirectories later makes that list and records its work in a Preparation, from which Undo
 * takes it back. The list has to stay outermost first, since fs::create_directory makes one level
 * at a time.
 */
#include "tools/RunDirectories.h"

#include <cstdio>
#include <system_error>

#include "platform/AnsiPath.h"

namespace hotsync {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

// What is wrong with reaching `path`, when it is more than that it does not exist
// (a link loop, a name too long, a directory that cannot be searched); empty otherwise.
std::string ReachFailure(const std::string& path, fs::file_status& status) {
    std::error_code failure;
    status = fs::status(ToPath(path), failure);
    // A path that does not exist sets the error code too, so that code is let through and the
    // caller reads the absence from `status`.
    if (!failure || failure == std::errc::no_such_file_or_directory) return std::string();
    return failure.message();
}

// The directories that must be made for `path` to become a directory, outermost
// first; false, with `error`, when something other than a directory is in the way or
// cannot be reached. Nothing is made here.
bool MissingDirectories(const fs::path& path, std::vector<fs::path>& missing, std::string& error) {
    missing.clear();
    fs::path at = path;
    for (;;) {
        fs::file_status status;
        const std::string failure = ReachFailure(FromPath(at), status);
        if (!failure.empty()) {
            error = FromPath(at) + ": " + failure;
            return false;
        }
        if (fs::exists(status)) {
            if (fs::is_directory(status)) break;
            error = FromPath(at) + " is not a directory";
            return false;
        }
        // Inserting at the front turns the upward walk into creation order: for a/b/c with only a
        // present, c goes in first, then b before it, giving a/b, a/b/c.
        missing.insert(missing.begin(), at);
        const fs::path parent = at.parent_path();
        // A relative path ends in an empty parent and a root is its own parent; without this test
        // the walk would never end for them.
        if (parent.empty() || parent == at) break;
        at = parent;
    }
    return true;
}

}  // namespace

// The log goes first, because fs::remove takes a directory only when it is empty; the directories
// follow innermost first for the same reason. Errors are ignored, so a directory that has gained
// other content stays. Clearing both members makes a second call do nothing.
void Preparation::Undo() {
    std::error_code ignored;
    if (!log.empty()) {
        if (!logExisted) {
            fs::remove(log, ignored);
        } else if (fs::file_size(log, ignored) != logSize) {
            // Cuts off only what was appended: a log of 120 bytes that grew to 180 is 120 again.
            fs::resize_file(log, logSize, ignored);
        }
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) fs::remove(*it, ignored);
    directories.clear();
    log.clear();
}

bool MakeDirectories(const std::vector<fs::path>& missing, const std::string& what, std::string& error,
                     Preparation& made) {
    for (const fs::path& directory : missing) {
        std::error_code failure;
        // The call returns false without an error when the directory is already there, so only
        // directories made here are recorded and Undo leaves the others alone.
        if (fs::create_directory(directory, failure)) made.directories.push_back(directory);
        fs::file_status status;
        const std::string reach = ReachFailure(FromPath(directory), status);
        // The state afterwards decides, not the result of the creation, so a directory that
        // appeared since the check is accepted. On failure, those made earlier stay in `made` for
        // Undo.
        if (!fs::is_directory(status)) {
            error = what + " cannot be created: " + FromPath(directory) + ": " +
                    (!reach.empty() ? reach : failure ? failure.message() : std::string("something else is in the way"));
            return false;
        }
    }
    return true;
}

bool CheckLog(const std::string& path, std::vector<fs::path>& missing, std::string& error) {
    missing.clear();
    fs::file_status status;
    const std::string failure = ReachFailure(path, status);
    if (!failure.empty()) {
        error = "--log " + path + ": " + failure;
        return false;
    }
    if (fs::exists(status)) {
        // Append mode neither truncates nor writes by being opened. Other kinds of file are not
        // opened at all, since opening a FIFO could block.
        std::FILE* file = fs::is_regular_file(status) ? std::fopen(path.c_str(), "ab") : nullptr;
        if (file == nullptr) {
            const char* why = fs::is_directory(status)      ? "a directory, not a file"
                              : fs::is_regular_file(status) ? "the file cannot be appended to"
                                                            : "not a regular file";
            error = "--log " + path + ": " + why;
            return false;
        }
        std::fclose(file);
        return true;
    }
    fs::path parent = ToPath(path).parent_path();
    // A bare name such as run.log has an empty parent, which would be taken for a missing
    // directory; the current directory stands in for it.
    if (parent.empty()) parent = ".";
    std::string why;
    if (!MissingDirectories(parent, missing, why)) {
        error = "--log " + path + ": " + why;
        return false;
    }
    return true;
}

bool CheckUserDirectory(const std::string& path, std::vector<fs::path>& missing, std::string& error) {
    std::string why;
    if (MissingDirectories(ToPath(path), missing, why)) return true;
    error = "the HotSync directory " + path + " cannot be created: " + why;
    return false;
}

bool Exists(const std::string& path) {
    std::error_code failure;
    return fs::exists(ToPath(path), failure);
}

}  // namespace hotsync
