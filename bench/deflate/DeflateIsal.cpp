/*
 * Measures how small igzip makes one member, compressing it from memory into a scratch buffer that
 * each round overwrites, so that just the byte count and the CRC survive.
 */
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <memory>
#include <vector>

#include "bench/deflate/DeflateFloor.h"

namespace bench {

bool IsalBuilt() { return true; }

std::size_t DeflateWithIsal(const std::string& member, int level, std::uint32_t& crc) {
    static const std::uint32_t kLevelBuffers[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                                  ISAL_DEF_LVL3_DEFAULT};
    // Comes before the table is indexed; a level out of range gives 0 and leaves crc untouched.
    if (level < 0 || level > ISAL_DEF_MAX_LEVEL) return 0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(member.data());
    crc = crc32_gzip_refl(0, in, member.size());
    auto stream = std::make_unique<isal_zstream>();
    std::vector<std::uint8_t> levelBuffer(kLevelBuffers[level]);
    isal_deflate_init(stream.get());
    // The level fields are set after isal_deflate_init, which resets them to defaults.
    stream->level = static_cast<std::uint32_t>(level);
    stream->level_buf = levelBuffer.data();
    stream->level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
    stream->next_in = const_cast<std::uint8_t*>(in);
    stream->avail_in = static_cast<std::uint32_t>(member.size());
    stream->end_of_stream = 1;
    std::vector<std::uint8_t> out(kDrainBytes);
    std::size_t size = 0;
    while (stream->internal_state.state != ZSTATE_END) {
        stream->next_out = out.data();
        stream->avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_deflate(stream.get()) != COMP_OK) return 0;
        // avail_out is the space left over: a round leaving 60,000 of the 65,536 bytes free adds
        // 5,536.
        size += out.size() - stream->avail_out;
    }
    return size;
}

}  // namespace bench
