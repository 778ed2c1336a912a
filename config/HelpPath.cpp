/*
 * Builds the help file's path by cutting the library's path after its last separator and putting
 * the file name there.
 */
#include "config/HelpPath.h"

#include <cstring>

#include "config/Resources.h"
#include "platform/Platform.h"

bool HelpFilePath(const char* libraryPath, char* path, std::size_t capacity) {
    if (path == nullptr || capacity == 0) return false;
    path[0] = '\0';
    if (libraryPath == nullptr) return false;
    const char* separator = std::strrchr(libraryPath, kPathSeparator);
    if (separator == nullptr || separator == libraryPath) return false;
    const std::size_t directory = static_cast<std::size_t>(separator - libraryPath) + 1;
    const std::size_t name = sizeof KORVEL_HELP_FILE;  // with its NUL
    // Both sizes count everything stored: "C:\HotSync\" is 11 bytes and "hotsync.hlp" with its NUL
    // 12, so a capacity of 23 just fits.
    if (directory + name > capacity) return false;
    std::memcpy(path, libraryPath, directory);
    std::memcpy(path + directory, KORVEL_HELP_FILE, name);
    return true;
}
