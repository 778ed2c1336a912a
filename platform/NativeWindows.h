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

// Loads string resource `id` from the conduit's string table (the module is ignored:
// natively there is one table). Copies at most max-1 characters and a NUL; returns the
// number of characters copied, 0 when the string does not exist or max < 1.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max);

// The run-time library's file calls of the desktop file store.
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYNO = 0x40;
// fopen. A fault named in KORVEL_FAULTS for this path's file name may be attached to a
// stream opened for writing (see Faults.h): its writes then fail after a given number
// of bytes, as on a full disk, or the process is killed there, as by a crash.
std::FILE* _fsopen(const char* path, const char* mode, int share);
int _fileno(std::FILE* file);
// Flushes the file's data to the disk; 0 on success.
int _commit(int fd);
// Creates one directory level; 0 on success.
int _mkdir(const char* path);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
// Renames `from` to `to` in one step (replacing `to` with the flag), durably with
// MOVEFILE_WRITE_THROUGH. Non-zero on success.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// Test controls of the stand-in.
// The next `successes` LocalAlloc/LocalReAlloc calls succeed, every later one fails;
// a negative value (the default) never fails.
void NativeLocalFailAfter(int successes);
// Number of local blocks currently allocated.
int NativeLocalLiveBlocks();
