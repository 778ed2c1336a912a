#pragma once
// The exercise log of a handheld image, decoded for the tools' exports: exactly the
// entries to which the HotSync export gives a data row, grouped and ordered as the
// export groups them (korvel/ExerciseIndex.h), and the values of each entry as the
// export reads them (korvel/Layout.h). A value area that ends early empties the
// column that runs past its end and every column after it, as in the export.
//
// Compact: the records stay in the loaded database; an entry is decoded into one
// fixed-size DecodedEntry that points into its record, reused from entry to entry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvel/ExerciseIndex.h"
#include "korvel/Layout.h"
#include "pdb/BigEndian.h"
#include "pdb/Image.h"

namespace training {

// One entry's cells. For each of the 31 columns, `values` is null when the cell is
// empty (the exercise does not enable the column, the entry does not hold it, or its
// values run past the record) and otherwise points at the stored values: `sets` reals
// or integers for a per-set column, one for a single one, a text of `textLength`
// bytes (Windows-1252) for a text column.
struct DecodedEntry {
    std::uint32_t date = 0;  // seconds since 1 January 1904
    std::uint16_t sets = 0;  // the set count, 0xFFFF read as 1
    const std::uint8_t* values[korvel::kColumnCount] = {};
    std::uint32_t textLength[korvel::kColumnCount] = {};

    // The i-th value of a real or integer column (it must not be empty).
    double Real(std::size_t column, std::size_t i) const {
        const std::uint8_t* at = values[column] + i * 8;
        const std::uint64_t bits = (std::uint64_t{pdb::GetU32(at)} << 32) | pdb::GetU32(at + 4);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::int16_t Integer(std::size_t column, std::size_t i) const {
        return static_cast<std::int16_t>(pdb::GetU16(values[column] + i * 2));
    }
    std::string_view Text(std::size_t column) const {
        return {reinterpret_cast<const char*>(values[column]), textLength[column]};
    }
    // How many values a non-empty column holds.
    std::size_t Count(std::size_t column) const { return korvel::IsPerSet(korvel::kColumns[column].kind) ? sets : 1; }
};

// One entry under one exercise (an entry is listed under each definition of its
// exercise's record ID, as in the export).
struct LogRow {
    std::uint32_t date;     // seconds since 1904
    std::uint32_t section;  // the exercise section
    std::uint32_t entry;    // its list index
};

// Why an image holds no exercise log, or kFound.
enum class LogLookup { kFound, kMissing, kNotTheLog };

// Finds "Korvel Data" in `image`; `why` says what is missing or wrong (for a missing
// database, which databases the image holds).
LogLookup FindLogDatabase(const pdb::Image& image, const pdb::PdbFile*& database, std::string& why);

class ExerciseLog {
public:
    struct Exercise {
        std::string_view name;         // as stored, Windows-1252
        const std::uint8_t* enabled;   // the four mask bytes
        const std::uint32_t* entries;  // list indexes of the section's entries, list order
        std::size_t entryCount;        // with those that get no data row
    };

    // False when memory for the index cannot be had (or a record is larger than a
    // handheld holds, which no loaded image has). `database` must outlive this.
    bool Build(const pdb::PdbFile& database);

    std::size_t ExerciseCount() const { return index.SectionCount(); }
    Exercise GetExercise(std::size_t section) const;
    // Whether the entry at `listIndex` gets a data row in the export.
    bool HasDataRow(std::uint32_t listIndex) const { return index.HasDataRow(views[listIndex]); }
    // The entry's cells under the exercise's enabled columns; it must have a data row.
    void Decode(std::uint32_t listIndex, const std::uint8_t* enabled, DecodedEntry& out) const;
    // Of an entry with a data row: its date, its set count (0xFFFF read as 1), and the
    // rows it takes in the Log (its set count, at least one).
    std::uint32_t DateOf(std::uint32_t listIndex) const;
    std::uint16_t SetsOf(std::uint32_t listIndex) const;
    std::uint32_t LogRowsOf(std::uint32_t listIndex) const { return SetsOf(listIndex) == 0 ? 1 : SetsOf(listIndex); }
    // The handheld's record ID of an entry, and of a section's exercise definition.
    std::uint32_t EntryId(std::uint32_t listIndex) const { return views[listIndex].recordId; }
    std::uint32_t ExerciseId(std::size_t section) const { return views[index.SectionRecord(section)].recordId; }

    // Every entry with a data row, under every section that lists it, in date-and-time
    // order; entries of one time in the export's order (section by section, list order
    // within). False when memory for it cannot be had.
    bool DateOrder(std::vector<LogRow>& rows) const;

private:
    std::unique_ptr<korvel::RecordView[]> views;
    std::size_t count = 0;
    korvel::ExerciseIndex index{{pdb::GetU16, pdb::GetU32}};
};

// Whether a stored time (seconds since 1904) has a time of day other than midnight.
constexpr bool HasTimeOfDay(std::uint32_t seconds) { return seconds % 86400 != 0; }

}  // namespace training
