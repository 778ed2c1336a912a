// Held folders natively: every call after the folder's making is relative to descriptors
// of folders opened without following a link (openat, unlinkat), so that a name swapped
// for a link meanwhile is never followed, only removed as the link it is.
#include "platform/HeldFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Deeper than korvel-export's own folders in a scratch folder ever go; what lies deeper
// stays, and with it the folders above it.
constexpr int kRemovalDepth = 16;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder `name` in `at`, opened when it is a folder (no link) of this user's.
int OpenOwnFolder(int at, const char* name) {
    struct stat named {}, opened {};
    if (fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
        named.st_uid != geteuid()) {
        return -1;
    }
    const int fd = openat(at, name, kFolderFlags);
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !SameFile(opened, named))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes all in the folder `folder` but `kept`: a link or another file is unlinked, a
// folder emptied first.
void RemoveAllIn(int folder, const char* kept, int depth) {
    // A descriptor of its own, whose reading position is the listing's alone.
    const int listing = openat(folder, ".", kFolderFlags);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) close(listing);
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (kept != nullptr && std::strcmp(name, kept) == 0) continue;
        struct stat status {};
        if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(status.st_mode)) {
            unlinkat(folder, name, 0);
            continue;
        }
        const int inner = depth > 0 ? OpenOwnFolder(folder, name) : -1;
        if (inner >= 0) {
            RemoveAllIn(inner, nullptr, depth - 1);
            close(inner);
        }
        unlinkat(folder, name, AT_REMOVEDIR);
    }
    closedir(entries);
}

// Removes the folder `name` in `parent` when that name still names `folder`.
void RemoveName(int parent, const char* name, int folder) {
    struct stat named {}, opened {};
    if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(folder, &opened) == 0 &&
        SameFile(named, opened)) {
        unlinkat(parent, name, AT_REMOVEDIR);
    }
}

// The lock `lockName` of `folder`, taken: a regular file (no link, no FIFO, no device)
// of this user's that no process holds; -1 otherwise.
int TakeFreeLock(int folder, const char* lockName) {
    struct stat named {}, opened {};
    if (fstatat(folder, lockName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid()) {
        return -1;
    }
    // Never waits: O_NONBLOCK for a name swapped for a FIFO meanwhile, LOCK_NB for a lock
    // that is held.
    const int lock = openat(folder, lockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock < 0) return -1;
    if (fstat(lock, &opened) != 0 || !SameFile(opened, named) || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return -1;
    }
    return lock;
}

// Makes `lockName` in `folder` held from the moment it has that name: made and locked
// under a name of its own first, then renamed. A killed maker may leave that name
// alone in its folder, which then stays: a lock of no name is no proof.
int MakeHeldLock(int folder, const std::string& lockName) {
    const std::string making = lockName + ".making";
    const int lock = openat(folder, making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0 || renameat(folder, making.c_str(), folder, lockName.c_str()) != 0) {
        const int cause = errno;
        unlinkat(folder, making.c_str(), 0);
        close(lock);
        errno = cause;
        return -1;
    }
    return lock;
}

}  // namespace

HeldFolder::Made HeldFolder::Make(const std::string& parentPath, const std::string& name,
                                  const std::string& lockFile) {
    Remove();
    const int at = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return Made::kFailed;
    // mkdir fails on any name that exists, a link that leads nowhere too.
    if (mkdirat(at, name.c_str(), 0700) != 0) {
        const int cause = errno;
        close(at);
        errno = cause;
        return cause == EEXIST ? Made::kInTheWay : Made::kFailed;
    }
    const int made = OpenOwnFolder(at, name.c_str());
    const int held = made >= 0 ? MakeHeldLock(made, lockFile) : -1;
    if (held < 0) {
        // Removed only when it is still the empty folder this call made.
        if (made >= 0) {
            RemoveName(at, name.c_str(), made);
            close(made);
        }
        close(at);
        return Made::kFailed;
    }
    path = parentPath + "/" + name;
    lockName = lockFile;
    parent = at;
    folder = made;
    lock = held;
    return Made::kMade;
}

void HeldFolder::Remove() {
    if (lock == kNone) return;
    const int folderFd = static_cast<int>(folder);
    const int parentFd = static_cast<int>(parent);
    RemoveAllIn(folderFd, lockName.c_str(), kRemovalDepth);
    // The lock goes last, while still held: until then no other run takes the folder.
    unlinkat(folderFd, lockName.c_str(), 0);
    close(static_cast<int>(lock));
    const std::size_t slash = path.rfind('/');
    RemoveName(parentFd, path.c_str() + slash + 1, folderFd);
    close(folderFd);
    close(parentFd);
    parent = folder = lock = kNone;
    path.clear();
}

bool RemoveRegularFile(const std::string& directory, const std::string& name) {
    const int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return false;
    struct stat status {};
    const bool removed = fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
                         unlinkat(at, name.c_str(), 0) == 0;
    close(at);
    return removed;
}

void RemoveAbandonedFolders(const std::string& directory, const std::string& lockName,
                            bool (*isCandidate)(const std::string& name)) {
    const int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int listing = at >= 0 ? openat(at, ".", kFolderFlags) : -1;
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) close(listing);
        if (at >= 0) close(at);
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        if (!isCandidate(entry->d_name)) continue;
        const int folder = OpenOwnFolder(at, entry->d_name);
        if (folder < 0) continue;
        const int lock = TakeFreeLock(folder, lockName.c_str());
        if (lock >= 0) {
            RemoveAllIn(folder, lockName.c_str(), kRemovalDepth);
            unlinkat(folder, lockName.c_str(), 0);
            close(lock);
            RemoveName(at, entry->d_name, folder);
        }
        close(folder);
    }
    closedir(entries);
    close(at);
}

}  // namespace platform
