#pragma once
// Calling conventions and linkage shared by the conduit, the emulated libraries and
// the hosts. Everything crossing a module boundary is cdecl with C linkage.
#ifdef _WIN32
#define KORVEL_CDECL __cdecl
#else
#define KORVEL_CDECL
#endif

// Records exchanged with the host and the sync library are packed little-endian
// structures; these wrap every declaration of one.
#define KORVEL_PACK_BEGIN _Pragma("pack(push, 1)")
#define KORVEL_PACK_END _Pragma("pack(pop)")
