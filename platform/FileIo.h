#pragma once
// The file-system calls of the desktop file store that differ between systems.
#include <cstdio>

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// fopen. Natively a fault named in KORVEL_FAULTS for this path's file name may be
// attached to the stream (see Faults.h): its writes then fail, or the process dies
// after a given number of bytes, as a full disk or a kill would do.
std::FILE* FileOpen(const char* path, const char* mode);

// Flushes the stream's buffer and the file's data to the disk. True when both worked.
bool FileCommit(std::FILE* file);

// Replaces `target` by `source` in one step, so that readers see one file or the
// other, and makes the rename durable. True on success.
bool FileReplace(const char* source, const char* target);

// Removes a file; true when it is gone afterwards.
bool FileRemove(const char* path);

// Creates one directory level; an existing directory or any failure is ignored.
void MakeDirectory(const char* path);
