#pragma once
// The records of the Korvel exercise log as the handheld stores them, and the 31
// optional columns of a log entry: the one definition that the export, the backup
// tools and the decoders share. Plain constants and small inline helpers only, since
// the DLL includes it too.
//
// Numbers are big-endian; the two field masks are four bytes in stored order (mask
// byte 0 first).
//
//   exercise definition, category 2        log entry, category 1
//   offset  width  content                 offset  width  content
//        0     10  -                            0      6  -
//       10      4  enabled-fields mask          6      2  format number: the export
//       14     21  -                                      shows entries from 302 on
//       35      -  name, zero-terminated        8      4  date: seconds since 1 Jan 1904
//                                              12      4  record ID of its exercise
//   The exercise is known by the record ID     16     14  -
//   of its record, not by a data field.        30      2  set count (0xFFFF means 1)
//                                              32      4  present-fields mask
//                                              36      8  -
//                                              44      -  value area
//
// The value area holds the values of the present columns in column order, packed: a
// real is 8 bytes (an IEEE double, big-endian), an integer 2 bytes (signed), a text its
// characters and a zero byte; per-set columns hold set-count values, the others one.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel {

constexpr std::uint8_t kLogCategory = 1;
constexpr std::uint8_t kExerciseCategory = 2;

constexpr std::size_t kExerciseMaskOffset = 10;
constexpr std::size_t kExerciseNameOffset = 35;

constexpr std::size_t kLogFormatOffset = 6;
constexpr std::size_t kLogDateOffset = 8;
constexpr std::size_t kLogExerciseOffset = 12;
constexpr std::size_t kLogSetCountOffset = 30;
constexpr std::size_t kLogMaskOffset = 32;
constexpr std::size_t kLogValueOffset = 44;

// The lowest format number that the export shows; entries below it are counted (their
// exercise gets its header row) but get no data row.
constexpr std::uint16_t kLogFormat = 302;
// A stored set count of 0xFFFF stands for one set.
constexpr std::uint16_t kOneSetStored = 0xFFFF;

constexpr std::uint16_t EffectiveSetCount(std::uint16_t stored) { return stored == kOneSetStored ? 1 : stored; }

enum class ColumnKind { RealPerSet, RealSingle, IntegerPerSet, IntegerSingle, Text };

constexpr bool IsPerSet(ColumnKind kind) { return kind == ColumnKind::RealPerSet || kind == ColumnKind::IntegerPerSet; }
constexpr bool IsReal(ColumnKind kind) { return kind == ColumnKind::RealPerSet || kind == ColumnKind::RealSingle; }
constexpr bool IsInteger(ColumnKind kind) {
    return kind == ColumnKind::IntegerPerSet || kind == ColumnKind::IntegerSingle;
}

struct Column {
    const char* header;  // the title of its header cell
    unsigned maskByte;   // 0 to 3, in stored order
    std::uint8_t bit;
    ColumnKind kind;
};

// Header order, data-row order and value-area order.
constexpr std::size_t kColumnCount = 31;
inline constexpr Column kColumns[kColumnCount] = {
    {"Calories", 0, 0x40, ColumnKind::RealPerSet},
    {"Distance", 0, 0x20, ColumnKind::RealPerSet},
    {"Aerobic Time", 0, 0x10, ColumnKind::RealPerSet},
    {"Anaerobic Time", 0, 0x08, ColumnKind::RealPerSet},
    {"HR Active", 0, 0x04, ColumnKind::RealPerSet},
    {"HR Resting", 0, 0x02, ColumnKind::RealPerSet},
    {"Incline", 0, 0x01, ColumnKind::RealPerSet},
    {"Level", 1, 0x80, ColumnKind::RealPerSet},
    {"Pos Weight", 1, 0x40, ColumnKind::RealPerSet},
    {"Neg Weight", 1, 0x20, ColumnKind::RealPerSet},
    {"Pace", 1, 0x10, ColumnKind::RealPerSet},
    {"Motion Range", 1, 0x08, ColumnKind::IntegerSingle},
    {"Red Line", 1, 0x04, ColumnKind::IntegerSingle},
    {"Reps", 1, 0x02, ColumnKind::IntegerPerSet},
    {"Seat Psn", 1, 0x01, ColumnKind::IntegerSingle},
    {"Time", 2, 0x80, ColumnKind::RealPerSet},
    {"Total Pos Weight", 2, 0x40, ColumnKind::RealPerSet},
    {"Total Neg Weight", 2, 0x20, ColumnKind::RealPerSet},
    {"Custom Int 1", 3, 0x20, ColumnKind::IntegerSingle},
    {"Custom Int 2", 3, 0x10, ColumnKind::IntegerSingle},
    {"Custom Flt 1", 3, 0x08, ColumnKind::RealSingle},
    {"Custom Flt 2", 3, 0x04, ColumnKind::RealSingle},
    {"Blood Press", 2, 0x10, ColumnKind::Text},
    {"Race", 2, 0x08, ColumnKind::Text},
    {"Set Type", 2, 0x04, ColumnKind::Text},
    {"Video", 2, 0x02, ColumnKind::Text},
    {"Location", 2, 0x01, ColumnKind::Text},
    {"Program", 3, 0x80, ColumnKind::Text},
    {"Notes", 3, 0x40, ColumnKind::Text},
    {"Custom String 1", 3, 0x02, ColumnKind::Text},
    {"Custom String 2", 3, 0x01, ColumnKind::Text},
};

// The index in kColumns of the column with this header, kColumnCount for none.
constexpr std::size_t ColumnIndex(std::string_view header) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (header == kColumns[c].header) return c;
    }
    return kColumnCount;
}

// Whether the four mask bytes at `mask` have the column's bit.
constexpr bool HasColumn(const std::uint8_t* mask, const Column& column) {
    return (mask[column.maskByte] & column.bit) != 0;
}

}  // namespace korvel
