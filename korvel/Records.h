#pragma once
// The records of the Korvel exercise log (their layout: korvel/Layout.h) and its
// category block (its layout: Records.cpp): encoding for tools and test fixtures,
// decoding for dumps.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "korvel/LogDatabase.h"
#include "pdb/BigEndian.h"
#include "pdb/PdbFile.h"
#include "korvel/Layout.h"

namespace korvel {

using pdb::Bytes;

using FieldMask = std::array<std::uint8_t, 4>;

// The bytes of a record that no field covers (the gaps of the layout, and whatever
// follows the last field), in record order: real handhelds leave them as they find
// them. Empty stands for zero gaps and nothing after the last field; otherwise it holds
// at least the gaps, and what is beyond them follows the last field.
using Filler = Bytes;
// The gaps of an exercise definition (bytes 0-9 and 14-34) and of a log entry (0-5,
// 16-29 and 36-43).
constexpr std::size_t kExerciseGapSize = 31;
constexpr std::size_t kLogGapSize = 28;

// Byte 0's bit 0x80 of a field mask belongs to no column; a handheld may leave it set,
// and it is kept as found.
constexpr std::uint8_t kSpareMaskBit = 0x80;

struct ExerciseDefinition {
    std::string name;
    FieldMask mask{};  // enabled columns, and the spare bit as stored
    Filler filler;
};

// One column's values in a log entry; which member is used follows the column's kind.
struct ColumnValue {
    std::vector<double> reals;
    std::vector<std::int16_t> integers;
    std::string text;
};

struct LogEntry {
    std::uint16_t format = kLogFormat;
    std::uint32_t date = 0;        // seconds since 1 January 1904
    std::uint32_t exerciseId = 0;  // record ID of the exercise definition
    std::uint16_t setCount = 1;    // as stored: 0xFFFF stands for 1
    // Values of the present columns, by column index.
    std::map<std::size_t, ColumnValue> values;
    bool spareMaskBit = false;  // set in the present-fields mask, which gives it no value
    Filler filler;
};

// A filler shorter than the gaps counts as zeros for the rest of them.
Bytes EncodeExercise(const ExerciseDefinition& exercise);
// False when the fields cannot be read: the record ends before the name's terminator.
// Encoding the result gives back `data`.
bool DecodeExercise(const Bytes& data, ExerciseDefinition& exercise);

// False, with `error`, when a column holds the wrong number of values for the set
// count or a text holds a zero byte. A filler shorter than the gaps counts as zeros
// for the rest of them.
bool EncodeLogEntry(const LogEntry& entry, Bytes& out, std::string& error);
// False when the fields cannot be read: the record is shorter than the values its
// mask and set count need, or a text lacks its terminator. Encoding the result gives
// back `data`.
bool DecodeLogEntry(const Bytes& data, LogEntry& entry);

// The application-information block: 16 categories and the changed-categories word.
struct CategoryBlock {
    std::uint16_t changed = 0;  // bit i: category i
    std::array<std::string, 16> names;
    std::array<std::uint8_t, 16> ids{};
    // The bytes no field covers, as for a record: in each name's 16 bytes those after its
    // terminator, then bytes 274-277, then any bytes after the block's 278.
    Filler filler;
};
constexpr std::size_t kCategoryBlockSize = 278;

// False when a name is longer than 15 bytes or holds a zero byte. A filler shorter
// than the gaps counts as zeros for the rest of them.
bool EncodeCategories(const CategoryBlock& block, Bytes& out, std::string& error);
// False when the block is shorter than 278 bytes or a name lacks its terminator.
// Encoding the result gives back `data`.
bool DecodeCategories(const Bytes& data, CategoryBlock& block);
// The number of gap bytes of a block with these names (those the filler holds at least).
std::size_t CategoryGapSize(const CategoryBlock& block);

// Whether the database file is the Korvel exercise log: named "Korvel Data", creator
// KoRv, type DATA, records rather than resources (the conduit's own rule).
inline bool IsExerciseLog(const pdb::PdbFile& file) {
    return korvel::IsExerciseLog(file.nameField.data(), file.nameField.size(), file.creator, file.type,
                                       file.attributes);
}

}  // namespace korvel
