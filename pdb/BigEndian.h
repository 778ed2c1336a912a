#pragma once
// Field reads and writes of the handheld's big-endian formats, one byte at a time so
// that nothing depends on the desktop's byte order or alignment.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdb {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t GetU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

inline std::uint32_t GetU32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

inline void PutU8(Bytes& out, std::uint8_t value) { out.push_back(value); }

inline void PutU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void PutU32(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace pdb
