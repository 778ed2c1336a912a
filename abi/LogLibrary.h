#pragma once
// The log library (hslog20.dll on Windows, the handheld/ emulator natively).
#include <cstdint>

#include "abi/Abi.h"

extern "C" {

// Ordinal 52: adds one entry to the HotSync log. The conduit passes -1 and 0 as the
// two further arguments and ignores the result.
std::int32_t KORVEL_CDECL LogAddEntry(const char* text, std::int32_t kind, std::int32_t flags);

}  // extern "C"
