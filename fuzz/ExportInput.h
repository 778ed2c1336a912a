#pragma once
// How the export's fuzz target reads a record list out of arbitrary bytes, and how the
// seed corpus writes one. Every input is some list: the records follow one another,
//
//   size  content
//   1     flags: bits 0-1 category (0: log entry 1, 1: exercise 2, 2: category 0,
//         3: category 3), 0x04 deleted, 0x08 a 16-bit category follows instead,
//         0x10 archived, 0x20 dirty
//   2     the category, big-endian, when flag 0x08 is set
//   4     record ID, big-endian
//   2     data size, big-endian
//   size  the data; fewer bytes when the input ends first
//
// and a record whose header the input cuts short is left out.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

struct InputRecord {
    std::uint16_t category = 0;
    bool deleted = false;
    bool archived = false;
    bool dirty = false;
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;  // at most 65535 bytes
};

std::vector<InputRecord> DecodeRecords(const std::uint8_t* bytes, std::size_t size);
std::vector<std::uint8_t> EncodeRecords(const std::vector<InputRecord>& records);

}  // namespace fuzz
