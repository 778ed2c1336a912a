#include "platform/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/HeldFolder.h"
#include "platform/Platform.h"

namespace {

// Names taken by something else (another writer, a leftover that cannot be removed)
// are skipped; a directory that refuses every name is not tried for ever.
constexpr unsigned kMaxTries = 64;

// One counter for the whole process, so that two writers of one process never race
// for a name.
std::atomic<unsigned long> nextCounter{0};

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// The length of the directory part of `path`, separator included; 0 for none.
std::size_t DirectoryLength(const char* path) {
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (IsSeparator(path[i])) length = i + 1;
    }
    return length;
}

// Reads a run of decimal digits (at least one, at most 10) at `text`; its end, or null.
const char* ReadNumber(const char* text, unsigned long* value) {
    const char* at = text;
    unsigned long long n = 0;
    while (*at >= '0' && *at <= '9' && at - text < 10) n = n * 10 + static_cast<unsigned>(*at++ - '0');
    if (at == text || (*at >= '0' && *at <= '9') || n > 0xFFFFFFFFull) return nullptr;
    *value = static_cast<unsigned long>(n);
    return at;
}

unsigned long OwnProcessId() { return static_cast<unsigned long>(_getpid()); }

// Removes the temporary files of `target` whose writers are gone.
void RemoveLeftovers(const char* target) {
    const std::size_t directoryLength = DirectoryLength(target);
    const char* targetName = target + directoryLength;
    char pattern[FileReplacement::kPathCapacity];
    if (std::strlen(target) + 3 > sizeof pattern) return;
    std::strcpy(pattern, target);
    std::strcat(pattern, ".*");

    _finddata_t found{};
    const intptr_t search = _findfirst(pattern, &found);
    if (search == -1) return;
    const unsigned long self = OwnProcessId();
    const std::string directory = directoryLength == 0 ? std::string(".") : std::string(target, directoryLength);
    do {
        unsigned long writer = 0;
        if ((found.attrib & _A_SUBDIR) != 0) continue;
        if (!FileReplacement::IsTemporaryName(found.name, targetName, &writer)) continue;
        if (writer == self || !FileReplacement::WriterIsGone(writer)) continue;
        // A writer leaves a regular file: anything else at such a name (a link, whose
        // target a removal under wine would remove) is another's and stays.
        platform::RemoveRegularFile(directory, found.name);
    } while (_findnext(search, &found) == 0);
    _findclose(search);
}

// Windows refuses to replace a file while another process holds it open (a reader, or
// another writer in the moment of its own replacement); that passes within moments,
// so the move is tried again for about a second before the replacement fails.
constexpr unsigned kMoveTries = 40;
constexpr DWORD kMovePause = 25;  // milliseconds

// Whether another process holds `path` open without sharing its deletion, which is what
// keeps a rename from replacing it. The refused rename itself says only "access denied",
// as it does for a read-only file or a folder we may not write.
bool HeldByAnother(const char* path) {
    const HANDLE probe = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool MoveIntoPlace(const char* from, const char* to, bool& inUse) {
    inUse = false;
    for (unsigned tries = 1;; ++tries) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        if (tries == kMoveTries) {
            inUse = HeldByAnother(to);
            return false;
        }
        Sleep(kMovePause);
    }
}

}  // namespace

FileReplacement::~FileReplacement() { Finish(false); }

bool FileReplacement::WriterIsGone(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(process);
    return !running;
}

bool FileReplacement::IsTemporaryName(const char* name, const char* targetName, unsigned long* writer) {
    const std::size_t targetLength = std::strlen(targetName);
    if (std::strncmp(name, targetName, targetLength) != 0 || name[targetLength] != '.') return false;
    unsigned long process = 0;
    unsigned long counter = 0;
    const char* at = ReadNumber(name + targetLength + 1, &process);
    if (at == nullptr || *at != '-') return false;
    at = ReadNumber(at + 1, &counter);
    if (at == nullptr || std::strcmp(at, kTemporarySuffix) != 0) return false;
    *writer = process;
    return true;
}

std::FILE* FileReplacement::Begin(const char* targetPath) {
    Finish(false);
    targetInUse = false;
    const std::size_t length = std::strlen(targetPath);
    // A temporary file that could not be moved over the target (or removed) would only
    // be left behind.
    if (length + kTemporaryExtra > kLongestPath || length >= sizeof target) return nullptr;
    std::memcpy(target, targetPath, length + 1);
    RemoveLeftovers(target);

    const unsigned long self = OwnProcessId();
    for (unsigned tries = 0; tries < kMaxTries; ++tries) {
        const unsigned long counter = nextCounter.fetch_add(1);
        std::snprintf(temporary, sizeof temporary, "%s.%lu-%lu%s", target, self, counter, kTemporarySuffix);
        const int fd = _sopen(temporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYWR,
                              _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            // Anything at that name, a file or a directory, is someone else's.
            if (errno == EEXIST || errno == EACCES) continue;
            break;
        }
        file = _fdopen(fd, "wb");
        if (file != nullptr) return file;
        _close(fd);
        std::remove(temporary);
        break;
    }
    temporary[0] = '\0';
    return nullptr;
}

bool FileReplacement::Finish(bool keep) {
    if (file == nullptr) return false;
    targetInUse = false;
    bool complete = keep && std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
    if (std::fclose(file) != 0) complete = false;
    file = nullptr;
    if (complete) complete = MoveIntoPlace(temporary, target, targetInUse);
    if (!complete) std::remove(temporary);
    temporary[0] = '\0';
    return complete;
}
