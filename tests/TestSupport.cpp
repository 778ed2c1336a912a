/*
 * Gives the tests scratch directories, whole-file reads and writes, directory listings,
 * environment overrides and readable byte dumps, on Windows and POSIX. A TempDir creates its
 * directory when built and hands the path to RemoveTree when destroyed, so files written below it
 * go with the object. Reading helpers report a path that cannot be opened as an empty or false
 * result, whereas WriteFile throws. ScopedEnv works through SetEnv and uses null to mean that the
 * variable was not set.
 */
#include "tests/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace test {
namespace {

#ifdef _WIN32
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFile refuses a read-only file, so the attributes are cleared first.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        // An open search handle keeps the directory in use, so it is closed before
        // RemoveDirectoryA, which also needs the directory to be empty.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}
#else
void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat info;
            // lstat does not follow links: a symbolic link to a directory is unlinked as an entry,
            // and the tree it points to is left alone.
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                RemoveTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}
#endif

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        // The process ID keeps test programs running side by side apart, and the counter separates
        // directories within one process. _mkdir fails on a name that exists, so a leftover
        // directory just moves the loop on to the next number.
        path = std::string(base) + "korvel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++counter);
        if (_mkdir(path.c_str()) == 0) break;
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/korvel-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer ending in
    // NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = name.data();
#endif
}

TempDir::~TempDir() { RemoveTree(path); }

bool FileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// A file that cannot be opened gives the same empty result as a file of no bytes; FileExists tells
// the two apart.
Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, ToBytes(text)); }

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
#else
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
#endif
    // The system lists entries in no dependable order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so null and "" act alike here, while the
    // POSIX branch keeps "" as a set but empty variable.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    hadPrevious = old != nullptr;
    // The text is copied before SetEnv runs, because the pointer from getenv may not survive a
    // change to the environment.
    if (hadPrevious) previous = old;
    SetEnv(name, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name.c_str(), hadPrevious ? previous.c_str() : nullptr); }

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Printable(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b == 0) {
            out += "\\0";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            // The escape is followed by a real line break, so a dump keeps the line layout of the
            // data.
            out += "\\n\n";
        } else if (b < 0x20 || b >= 0x7F) {
            // For example, 0x0D becomes \x0D and 0xE9 becomes \xE9.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace test
