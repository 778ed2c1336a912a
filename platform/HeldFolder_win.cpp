// Held folders on Windows. The folder is held open without sharing its deletion, so that
// no other process renames it or puts a link in its place while it is in use, and its
// lock is a file opened without any sharing by the call that makes it.
//
// Every entry is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and deleted through
// that handle, and only when the system's final path of the handle is the entry's own:
// Windows opens a link or a junction with that flag as the link, but wine opens a link
// as what it leads to (and deletes that), which only the final path tells.
#include "platform/HeldFolder.h"

#include <windows.h>

#include <cwchar>

#include "platform/AnsiPath.h"

namespace platform {
namespace {

// Deeper than korvel-export's own folders in a scratch folder ever go; what lies deeper
// stays, and with it the folders above it.
constexpr int kRemovalDepth = 16;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Shared with every other open but one for deletion or renaming.
constexpr DWORD kShareAllButDeletion = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAsItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    const bool separated = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
    return separated ? folder + name : folder + L"\\" + name;
}

bool IsFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// `path` opened as itself when the system's final path of it is `final`, the path of
// what that name holds; INVALID_HANDLE_VALUE otherwise.
HANDLE OpenAsItself(const std::wstring& path, const std::wstring& final, DWORD access, DWORD share,
                    BY_HANDLE_FILE_INFORMATION& information) {
    const HANDLE entry = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, kAsItself, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return entry;
    if (GetFileInformationByHandle(entry, &information) == 0 || !SameName(FinalPath(entry), final)) {
        CloseHandle(entry);
        return INVALID_HANDLE_VALUE;
    }
    return entry;
}

bool DeleteThrough(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A link or a junction goes as itself, a folder once it is empty. No handle for deletion
// is held while a folder is listed: wine lists a folder only when every open of it
// shares deletion.
void DeleteAsItself(const std::wstring& path, const std::wstring& final) {
    BY_HANDLE_FILE_INFORMATION information{};
    const HANDLE entry = OpenAsItself(path, final, DELETE | FILE_READ_ATTRIBUTES, kShareAll, information);
    if (entry == INVALID_HANDLE_VALUE) return;
    DeleteThrough(entry);
    CloseHandle(entry);
}

// Removes all in `folder` (its final path `final`) but `kept`; each entry's final path
// is the one its place in `final` gives it, so that nothing a link leads to is reached,
// at whatever depth the link is met.
void RemoveAllIn(const std::wstring& folder, const std::wstring& final, const wchar_t* kept, int depth) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Join(folder, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || (kept != nullptr && SameName(name, kept))) continue;
        if (IsFolder(found.dwFileAttributes) && depth > 0) {
            RemoveAllIn(Join(folder, name), Join(final, name), nullptr, depth - 1);
        }
        DeleteAsItself(Join(folder, name), Join(final, name));
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
}

std::wstring FinalPathOf(const std::wstring& folder) {
    const HANDLE handle =
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring final = FinalPath(handle);
    CloseHandle(handle);
    return final;
}

// The lock `path` (its final path `final`), taken: a file on disk (no folder, no link,
// no pipe) that no process holds open; INVALID_HANDLE_VALUE otherwise.
HANDLE TakeFreeLock(const std::wstring& path, const std::wstring& final) {
    BY_HANDLE_FILE_INFORMATION information{};
    const HANDLE lock = OpenAsItself(path, final, GENERIC_READ | DELETE, 0, information);
    if (lock == INVALID_HANDLE_VALUE) return lock;
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        GetFileType(lock) != FILE_TYPE_DISK) {
        CloseHandle(lock);
        return INVALID_HANDLE_VALUE;
    }
    return lock;
}

}  // namespace

HeldFolder::Made HeldFolder::Make(const std::string& parentPath, const std::string& name, const std::string& lockFile) {
    Remove();
    const std::wstring parentWide = Wide(parentPath);
    const std::wstring made = Join(parentWide, Wide(name));
    if (CreateDirectoryW(made.c_str(), nullptr) == 0) {
        return GetLastError() == ERROR_ALREADY_EXISTS ? Made::kInTheWay : Made::kFailed;
    }
    // Held open without sharing deletion for as long as it is in use: nobody renames it or
    // puts anything else in its place.
    BY_HANDLE_FILE_INFORMATION information{};
    const HANDLE held = OpenAsItself(made, Join(FinalPathOf(parentWide), Wide(name)),
                                     FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAllButDeletion, information);
    const HANDLE taken = held == INVALID_HANDLE_VALUE || !IsFolder(information.dwFileAttributes)
                             ? INVALID_HANDLE_VALUE
                             : CreateFileW(Join(made, Wide(lockFile)).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (taken == INVALID_HANDLE_VALUE) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        RemoveDirectoryW(made.c_str());  // empty, or whatever took its place, as itself
        return Made::kFailed;
    }
    path = Narrow(made);
    lockName = lockFile;
    folder = reinterpret_cast<std::intptr_t>(held);
    lock = reinterpret_cast<std::intptr_t>(taken);
    return Made::kMade;
}

void HeldFolder::Remove() {
    if (lock == kNone) return;
    const HANDLE held = reinterpret_cast<HANDLE>(folder);
    const HANDLE taken = reinterpret_cast<HANDLE>(lock);
    const std::wstring folderWide = Wide(path);
    const std::wstring final = FinalPath(held);
    RemoveAllIn(folderWide, final, Wide(lockName).c_str(), kRemovalDepth);
    // The lock goes last: until it is closed no other run takes the folder.
    DeleteThrough(taken);
    CloseHandle(taken);
    CloseHandle(held);
    DeleteAsItself(folderWide, final);
    folder = lock = kNone;
    path.clear();
}

bool RemoveRegularFile(const std::string& directory, const std::string& name) {
    const std::wstring directoryWide = Wide(directory);
    BY_HANDLE_FILE_INFORMATION information{};
    const HANDLE file = OpenAsItself(Join(directoryWide, Wide(name)), Join(FinalPathOf(directoryWide), Wide(name)),
                                     DELETE | FILE_READ_ATTRIBUTES, kShareAll, information);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool removed =
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 && DeleteThrough(file);
    CloseHandle(file);
    return removed;
}

void RemoveAbandonedFolders(const std::string& directory, const std::string& lockName,
                            bool (*isCandidate)(const std::string& name)) {
    const std::wstring directoryWide = Wide(directory);
    const std::wstring directoryFinal = FinalPathOf(directoryWide);
    const std::wstring lockWide = Wide(lockName);
    WIN32_FIND_DATAW found{};
    const HANDLE search = directoryFinal.empty() ? INVALID_HANDLE_VALUE
                                                 : FindFirstFileW(Join(directoryWide, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (!IsFolder(found.dwFileAttributes) || !isCandidate(Narrow(name))) continue;
        const std::wstring folderWide = Join(directoryWide, name);
        const std::wstring folderFinal = Join(directoryFinal, name);
        // Where the name is a link, the lock's final path is another's: never taken.
        const HANDLE lock = TakeFreeLock(Join(folderWide, lockWide), Join(folderFinal, lockWide));
        if (lock == INVALID_HANDLE_VALUE) continue;
        RemoveAllIn(folderWide, folderFinal, lockWide.c_str(), kRemovalDepth);
        DeleteThrough(lock);
        CloseHandle(lock);
        DeleteAsItself(folderWide, folderFinal);
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
}

}  // namespace platform
