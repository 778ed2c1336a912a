// The sync library's byte-order calls: the handheld is big-endian, the desktop is not
// assumed to be anything, so the values are rebuilt from their bytes.
#include <cstring>

#include "abi/SyncLibrary.h"

namespace {

std::uint16_t BigEndianWord(std::uint16_t value) {
    unsigned char bytes[2];
    std::memcpy(bytes, &value, 2);
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t BigEndianDWord(std::uint32_t value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

extern "C" {

std::uint16_t KORVEL_CDECL SyncHHToHostWord(std::uint16_t value) { return BigEndianWord(value); }
std::uint32_t KORVEL_CDECL SyncHHToHostDWord(std::uint32_t value) { return BigEndianDWord(value); }
std::uint16_t KORVEL_CDECL SyncHostToHHWord(std::uint16_t value) { return BigEndianWord(value); }
std::uint32_t KORVEL_CDECL SyncHostToHHDWord(std::uint32_t value) { return BigEndianDWord(value); }

}  // extern "C"
