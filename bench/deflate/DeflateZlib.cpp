/*
 * Runs one member through zlib, counting the compressed bytes while each round overwrites the last
 * one's output.
 */
#include <zlib.h>

#include <vector>

#include "bench/deflate/DeflateFloor.h"

namespace bench {

std::size_t DeflateWithZlib(const std::string& member, int level, std::uint32_t& crc) {
    crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(member.data()), static_cast<uInt>(member.size())));
    z_stream stream{};
    // Negative window bits select a raw stream, without zlib's header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    std::vector<Bytef> out(kDrainBytes);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    stream.avail_in = static_cast<uInt>(member.size());
    std::size_t size = 0;
    int result = Z_OK;
    // With Z_FINISH, Z_OK means more output is pending; Z_STREAM_END ends the loop, as does an
    // error, which gives 0.
    while (result == Z_OK) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = deflate(&stream, Z_FINISH);
        size += out.size() - stream.avail_out;
    }
    deflateEnd(&stream);
    return result == Z_STREAM_END ? size : 0;
}

}  // namespace bench
