// A build without ISA-L (another architecture than amd64, or KORVEL_DEFLATE=zlib).
#include "bench/deflate/DeflateFloor.h"

namespace bench {

bool IsalBuilt() { return false; }

std::size_t DeflateWithIsal(const std::string&, int, std::uint32_t&) { return 0; }

}  // namespace bench
