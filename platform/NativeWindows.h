#pragma once
// Stand-in for the Windows calls of the portable core, for the native build only.
// Faithful where the core could tell the difference: a movable block really moves on
// every reallocation (a pointer kept past an unlock is caught under AddressSanitizer),
// and allocation can be told to fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using SIZE_T = std::size_t;
using LPSTR = char*;
using LPCSTR = const char*;
struct NativeModule;
using HINSTANCE = NativeModule*;
using HMODULE = HINSTANCE;
struct NativeLocalBlock;
using HLOCAL = NativeLocalBlock*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
void* LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);

// Loads string resource `id` (the module is ignored: natively there is one table).
// Copies at most max-1 characters and a NUL; returns the number of characters copied,
// 0 when the string does not exist or max < 1. Defined where the resources are
// (config/StringTable_native.cpp), as a Windows module carries its own.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max);

// The code page of the system's narrow text: natively always UTF-8.
constexpr UINT CP_UTF8 = 65001;
UINT GetACP();

// The run-time library's file calls of the desktop file store.
constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYNO = 0x40;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_BINARY = 0x8000;
constexpr int _S_IREAD = 0x0100;
constexpr int _S_IWRITE = 0x0080;
// fopen, for reading.
std::FILE* _fsopen(const char* path, const char* mode, int share);
// open with the flags above; -1 with errno set on failure (EEXIST for _O_EXCL when
// anything has the name). _SH_DENYRW takes an exclusive lock on the file for as long
// as the descriptor is open, as Windows keeps others out of a file opened so: while
// one process holds it, another's _SH_DENYRW open fails with EACCES.
int _sopen(const char* path, int flags, int share, int permissions);
// fdopen. A fault named in KORVEL_FAULTS for the file name that `fd` was opened with
// may be attached to a stream opened for writing (see Faults.h): its writes then fail
// after a given number of bytes, as on a full disk, or the process is killed there, as
// by a crash.
std::FILE* _fdopen(int fd, const char* mode);
int _close(int fd);
int _fileno(std::FILE* file);
int _getpid();

// A directory search for a file-name pattern ("*" and "?" in the last part only); as
// on Windows, "*" matches names that begin with a dot, "." and ".." too.
constexpr unsigned _A_SUBDIR = 0x10;
struct _finddata_t {
    unsigned attrib;  // _A_SUBDIR for a directory (links are not followed)
    char name[260];
};
// A search handle, or -1 when nothing matches.
intptr_t _findfirst(const char* pattern, _finddata_t* found);
// 0 while there is a next match.
int _findnext(intptr_t search, _finddata_t* found);
int _findclose(intptr_t search);

// Processes, as far as the desktop file store asks about them: whether one still runs.
using HANDLE = void*;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
// A handle of a running process; null, with GetLastError ERROR_INVALID_PARAMETER when
// there is no such process (ERROR_ACCESS_DENIED when it is another user's).
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD id);
// STILL_ACTIVE for a process that runs.
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);
BOOL CloseHandle(HANDLE handle);
// The error of the last OpenProcess, MoveFileExA or CreateFileA that failed:
// ERROR_ACCESS_DENIED for a refused rename, ERROR_SHARING_VIOLATION for a file another
// holds, ERROR_INVALID_PARAMETER for anything else.
DWORD GetLastError();
void Sleep(DWORD milliseconds);
// Flushes the file's data to the disk; 0 on success.
int _commit(int fd);
// Creates one directory level; 0 on success.
int _mkdir(const char* path);
// Removes an empty directory; 0 on success.
int _rmdir(const char* path);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
// Renames `from` to `to` in one step (replacing `to` with the flag), durably with
// MOVEFILE_WRITE_THROUGH. Non-zero on success. As under Windows, a `to` that another
// holds open without sharing (natively: that holds an exclusive flock on it, as a
// _SH_DENYRW open does) is not replaced: ERROR_ACCESS_DENIED.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// CreateFileA as far as the desktop file store asks it: whether an existing file may be
// opened for deletion. Natively only the answer is kept: INVALID_HANDLE_VALUE with
// ERROR_SHARING_VIOLATION while another holds the file's lock (see MoveFileExA), with
// ERROR_INVALID_PARAMETER when it cannot be opened; otherwise a handle that holds nothing.
using LPSECURITY_ATTRIBUTES = void*;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);

// Test controls of the stand-in.
// The next `successes` LocalAlloc/LocalReAlloc calls succeed, every later one fails;
// a negative value (the default) never fails.
void NativeLocalFailAfter(int successes);
// Number of local blocks currently allocated.
int NativeLocalLiveBlocks();
