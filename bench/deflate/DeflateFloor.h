// The compression floor of a workbook (scripts/bench-workbook.sh): its members deflated
// alone, in memory, as the workbook library deflates each one: a raw deflate stream
// drained 64 KiB at a time, and the member's CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// The compressed size of `member` at `level`; 0 when the deflater failed.
std::size_t DeflateWithZlib(const std::string& member, int level, std::uint32_t& crc);
// The same through ISA-L's igzip (levels 0 to 3); false from IsalBuilt() where this
// build has no ISA-L.
std::size_t DeflateWithIsal(const std::string& member, int level, std::uint32_t& crc);
bool IsalBuilt();

constexpr std::size_t kDrainBytes = 64 * 1024;  // minizip's Z_BUFSIZE

}  // namespace bench
