// Fuzz target (libFuzzer): DesktopFile::ReadCString over any bytes with any capacity.
// The input is
//
//   size   content
//   1      the number of strings to read: (byte mod 8) + 1
//   5 * n  per string: a mode byte (0x01: no buffer, the file's own one) and the
//          capacity, 32-bit big-endian, signed
//   rest   the file
//
// Each buffer is exactly as large as a correct reader may write into, so the sanitizer
// sees every byte written past it: the capacity, or, when that is larger, the bytes
// left in the file and the terminator. Each string must be what the format says, and
// the file must be positioned right after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "databases/DesktopFile.h"
#include "fuzz/ScratchDirectory.h"
#include "pdb/BigEndian.h"

namespace {

constexpr const char* kFileName = "strings.dat";
constexpr std::int32_t kOwnBufferSize = 2048;

void Fail(const char* what, int string) {
    std::fprintf(stderr, "%s (string %d)\n", what, string);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SyncProperties properties;
    fuzz::PointAt(properties, fuzz::ScratchDirectory());
    if (size < 1) return 0;
    const int strings = data[0] % 8 + 1;
    const std::size_t headerSize = 1 + 5 * static_cast<std::size_t>(strings);
    if (size < headerSize) return 0;
    const std::uint8_t* file = data + headerSize;
    const std::size_t fileSize = size - headerSize;
    fuzz::WriteScratchFile(fuzz::ScratchPath(kFileName), file, fileSize);

    DesktopFile reader;
    reader.SetSyncProperties(&properties);
    reader.SetFileName(kFileName);
    if (reader.OpenFile(0) != 1) Fail("the file cannot be opened", -1);

    std::size_t at = 0;  // where the reader must be
    for (int s = 0; s < strings; ++s) {
        const std::uint8_t* field = data + 1 + 5 * s;
        const bool own = (field[0] & 0x01) != 0;
        const auto capacity = static_cast<std::int32_t>(pdb::GetU32(field + 1));
        std::size_t length = 0;  // the string's bytes in the file, without its end
        while (at + length < fileSize && file[at + length] != 0 && file[at + length] != 0xFF) ++length;
        const std::size_t left = fileSize - at;

        const std::int32_t room = own ? kOwnBufferSize : capacity;
        std::unique_ptr<char[]> buffer;
        if (!own) {
            std::size_t bytes = 0;
            if (capacity > 0) bytes = static_cast<std::size_t>(capacity) < left + 1 ? static_cast<std::size_t>(capacity) : left + 1;
            buffer.reset(new char[bytes]);
        }
        const char* result = reader.ReadCString(own ? nullptr : buffer.get(), capacity);
        if (result == nullptr || (!own && result != buffer.get())) Fail("the result is not the buffer", s);
        if (room > 0) {
            const std::size_t kept = length < static_cast<std::size_t>(room - 1) ? length : static_cast<std::size_t>(room - 1);
            if (std::strlen(result) != kept || std::memcmp(result, file + at, kept) != 0) Fail("wrong text", s);
        }
        at += length;
        if (at < fileSize) ++at;  // the zero or 0xFF byte that ended it
    }

    std::string rest(fileSize - at + 1, '\0');
    const std::uint32_t got = reader.Read(&rest[0], static_cast<std::uint32_t>(rest.size()));
    if (got != fileSize - at || std::memcmp(rest.data(), file + at, got) != 0) Fail("the file is not positioned after the strings", strings);
    reader.Close();
    return 0;
}
