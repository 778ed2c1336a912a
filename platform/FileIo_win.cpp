/*
 * Maps the store's file calls onto the C runtime and Win32, with no fault lookup, so KORVEL_FAULTS
 * changes nothing here.
 */
#include "platform/FileIo.h"

#include <cerrno>
#include <direct.h>
#include <io.h>
#include <windows.h>

std::FILE* FileOpen(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool FileCommit(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    return _commit(_fileno(file)) == 0;
}

bool FileReplace(const char* source, const char* target) {
    // Write-through returns only once the move is on disk.
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileRemove(const char* path) {
    return std::remove(path) == 0 || errno == ENOENT;
}

void MakeDirectory(const char* path) {
    _mkdir(path);
}
