#pragma once
// Numbers of the handheld's records, blocks and files, read through the sync library's
// byte-order calls: the one way the conduit reads them.
#include <cstdint>
#include <cstring>

#include "abi/SyncLibrary.h"

// The number stored in handheld order at `at`.
inline std::uint16_t ReadHHWord(const std::uint8_t* at) {
    std::uint16_t stored;
    std::memcpy(&stored, at, sizeof stored);
    return SyncHHToHostWord(stored);
}

inline std::uint32_t ReadHHDWord(const std::uint8_t* at) {
    std::uint32_t stored;
    std::memcpy(&stored, at, sizeof stored);
    return SyncHHToHostDWord(stored);
}
