#pragma once
// The export's column sets: a set of the column table's columns as one word, bit c for
// column c (korvel/Layout.h), made from a record's four mask bytes a byte at a time, so
// that a row visits only the columns it writes or reads instead of testing all 31.
#include <cstddef>
#include <cstdint>

#include "korvel/Layout.h"

namespace export_file {

// A table of a byte's columns for each of the four mask bytes.
struct ColumnBitTable {
    std::uint32_t ofByte[4][256];
};

constexpr ColumnBitTable MakeColumnBitTable() {
    ColumnBitTable table{};
    for (unsigned maskByte = 0; maskByte < 4; ++maskByte) {
        for (unsigned value = 0; value < 256; ++value) {
            std::uint32_t bits = 0;
            for (std::size_t c = 0; c < korvel::kColumnCount; ++c) {
                if (korvel::kColumns[c].maskByte == maskByte && (value & korvel::kColumns[c].bit) != 0) bits |= std::uint32_t{1} << c;
            }
            table.ofByte[maskByte][value] = bits;
        }
    }
    return table;
}

inline constexpr ColumnBitTable kColumnBits = MakeColumnBitTable();

inline std::uint32_t ColumnsOf(const std::uint8_t* mask) {
    return kColumnBits.ofByte[0][mask[0]] | kColumnBits.ofByte[1][mask[1]] | kColumnBits.ofByte[2][mask[2]] |
           kColumnBits.ofByte[3][mask[3]];
}

// The lowest column of a set that is not empty.
inline unsigned FirstColumn(std::uint32_t columns) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(columns));
#else
    unsigned c = 0;
    while ((columns & 1u) == 0) {
        columns >>= 1;
        ++c;
    }
    return c;
#endif
}

}  // namespace export_file
