/*
 * Turns arbitrary bytes into a record list and a record list back into such bytes. Decoding walks
 * the input once with a bounds-checked cursor, and each pass of its loop takes at least the flag
 * byte, so it ends on every input. Encoding a decoded list need not give the first bytes back:
 * unused flag bits are dropped, data cut short gets its real size, and a 16-bit category of 1
 * returns as the short code 0.
 */
#include "fuzz/ExportInput.h"

#include <utility>

namespace fuzz {
namespace {

constexpr std::uint8_t kCategoryBits = 0x03;
constexpr std::uint8_t kDeleted = 0x04;
constexpr std::uint8_t kWideCategory = 0x08;
constexpr std::uint8_t kArchived = 0x10;
constexpr std::uint8_t kDirty = 0x20;
// Indexed by the two category bits; the encoder searches it the other way, so category 0 becomes
// code 2.
constexpr std::uint16_t kShortCategories[4] = {1, 2, 0, 3};

class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t size) : next(bytes), left(size) {}

    // Big-endian: 01 02 gives 0x0102. When too few bytes are left, it takes none and leaves the
    // value as it was.
    bool Number(std::size_t width, std::uint32_t& value) {
        if (left < width) return false;
        value = 0;
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | next[i];
        next += width;
        left -= width;
        return true;
    }

    // Up to `count` bytes.
    const std::uint8_t* Take(std::size_t& count) {
        if (count > left) count = left;
        const std::uint8_t* at = next;
        next += count;
        left -= count;
        return at;
    }

    bool AtEnd() const { return left == 0; }

private:
    const std::uint8_t* next;
    std::size_t left;
};

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
    for (std::size_t i = width; i > 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

}  // namespace

std::vector<InputRecord> DecodeRecords(const std::uint8_t* bytes, std::size_t size) {
    std::vector<InputRecord> records;
    Reader reader(bytes, size);
    while (!reader.AtEnd()) {
        std::uint32_t flags = 0;
        std::uint32_t category = 0;
        std::uint32_t id = 0;
        std::uint32_t dataSize = 0;
        // Needs no check: the loop condition guarantees one byte.
        reader.Number(1, flags);
        if ((flags & kWideCategory) != 0) {
            if (!reader.Number(2, category)) break;
        } else {
            category = kShortCategories[flags & kCategoryBits];
        }
        if (!reader.Number(4, id) || !reader.Number(2, dataSize)) break;
        std::size_t count = dataSize;
        // Take lowers the count to what is left: a size of 10 with 3 bytes remaining gives a
        // 3-byte record.
        const std::uint8_t* data = reader.Take(count);
        InputRecord record;
        record.category = static_cast<std::uint16_t>(category);
        record.deleted = (flags & kDeleted) != 0;
        record.archived = (flags & kArchived) != 0;
        record.dirty = (flags & kDirty) != 0;
        record.id = id;
        record.data.assign(data, data + count);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::uint8_t> EncodeRecords(const std::vector<InputRecord>& records) {
    std::vector<std::uint8_t> out;
    for (const InputRecord& record : records) {
        std::uint8_t flags = 0;
        bool wide = true;
        for (std::uint8_t code = 0; code < 4; ++code) {
            if (kShortCategories[code] == record.category) {
                flags = code;
                wide = false;
            }
        }
        // Assigned before the state bits are added, which it would otherwise wipe.
        if (wide) flags = kWideCategory;
        if (record.deleted) flags |= kDeleted;
        if (record.archived) flags |= kArchived;
        if (record.dirty) flags |= kDirty;
        out.push_back(flags);
        if (wide) Put(out, record.category, 2);
        Put(out, record.id, 4);
        // Only the low 16 bits are written, so the size must not exceed 65535.
        Put(out, static_cast<std::uint32_t>(record.data.size()), 2);
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

}  // namespace fuzz
