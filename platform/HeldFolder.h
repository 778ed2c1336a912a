#pragma once
// A folder that this process made and holds, for files of its own and its child's, in a
// folder the user controls (the HotSync directory, the temporary folder): only what a
// run provably made is ever removed. The folder is made fresh, never through a link,
// and holds a lock file that is held from the moment it has its name (natively an
// exclusive flock, on Windows a handle that shares nothing), for as long as the process
// runs: however the process ends, the lock is let go, which a process ID that may be
// reused cannot tell. A folder whose lock is free is one whose maker has ended.
//
// Removal never follows a link or a reparse point: what a link leads to is never
// touched, and what cannot be removed without following one stays. Left behind is safe;
// removed wrongly is loss. HeldFolder_posix.cpp natively, HeldFolder_win.cpp on Windows.
#include <cstdint>
#include <string>

namespace platform {

class HeldFolder {
public:
    enum class Made { kMade, kInTheWay, kFailed };

    HeldFolder() = default;
    ~HeldFolder() { Remove(); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Makes the new folder `name` in `parent` and in it the lock `lockName`, held.
    // kInTheWay when anything has that name already (it is left as it is); kFailed when
    // the folder or its lock cannot be made (nothing of it is left).
    Made Make(const std::string& parent, const std::string& name, const std::string& lockName);
    // Removes the folder with all in it, its lock last.
    void Remove();
    bool Holds() const { return lock != kNone; }
    // `parent`, a separator and `name`.
    const std::string& Path() const { return path; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::string path;
    std::string lockName;
    // Held from the making to the removal: natively the descriptors of the parent, the
    // folder and the lock; on Windows the handles of the folder and the lock.
    std::intptr_t parent = kNone;
    std::intptr_t folder = kNone;
    std::intptr_t lock = kNone;
};

// Removes each folder in `directory` whose name `isCandidate` takes and whose maker has
// ended: a folder (no link), natively of this user, holding the regular file `lockName`
// that no process holds. Anything else of such a name is left as it is.
void RemoveAbandonedFolders(const std::string& directory, const std::string& lockName,
                            bool (*isCandidate)(const std::string& name));

// Removes the regular file `name` in `directory` as itself, as the same rules remove a
// folder's contents: a link there, or anything else that is no regular file, stays, and
// what it leads to is never touched. Whether it was removed.
bool RemoveRegularFile(const std::string& directory, const std::string& name);

}  // namespace platform
