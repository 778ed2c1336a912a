// The spreadsheet export, "KorvelExport.xls".
//
// The records it is made from are laid out in korvel/Layout.h; which of them make
// a section, an entry or a data row, ExerciseIndex decides.
//
// The file (no line-end translation): a cell is its text, a zero byte and a TAB; an
// empty cell is a TAB alone; a row ends with LF after its last TAB.
//   "Korvel Data" cell, with no line end of its own
//   per exercise definition not deleted, in list order:
//     LF LF, name cell, LF
//     header row ("Date", "Sets", the enabled columns' titles), once the exercise has
//       a log entry
//     one data row per log entry of it that passes the offset-6 test, in list order:
//       date cell M/D/YYYY, sets cell, one cell per enabled column; values joined by ":"
//
// Records too short for what would be read: an exercise definition without its mask or
// a zero byte ending its name has no section; a log entry without the record ID of its
// exercise belongs to none; one whose fixed fields end before the value area has no
// data row (the header row is still written for it); a value area that ends early
// leaves the column that runs past its end, and every enabled column after it, empty.
#include "output/ExportFile.h"

#include <cstring>

#include "korvel/LogDatabase.h"
#include "abi/SyncLibrary.h"
#include "databases/HandheldOrder.h"
#include "logging/SyncLogger.h"
#include "korvel/ExerciseIndex.h"
#include "korvel/Layout.h"
#include "output/ColumnBits.h"
#include "output/DateCells.h"
#include "output/DecimalText.h"
#include "output/EntryPrefetch.h"
#include "output/ExportRows.h"
#include "output/RealFormat.h"
#include "output/RecordViews.h"

#if defined(__GNUC__) || defined(__clang__)
#define KORVEL_IN_LINE __attribute__((always_inline)) inline
#else
#define KORVEL_IN_LINE inline
#endif

namespace {

using korvel::ColumnKind;
using korvel::kColumns;
using korvel::RecordView;
using decimal_text::FormatInteger;
using decimal_text::PutSmall;
using export_file::ColumnsOf;
using export_file::FirstColumn;

// A cell's end: its zero byte and a TAB.
inline char* CloseCell(char* out) {
    out[0] = '\0';
    out[1] = '\t';
    return out + 2;
}

// The header row's longest text: every title, "Date" and "Sets" as cells, and LF.
constexpr std::size_t HeaderRowBound() {
    std::size_t bound = sizeof "Date" + 1 + sizeof "Sets" + 1 + 1;
    for (const korvel::Column& column : kColumns) {
        std::size_t length = 0;
        while (column.header[length] != '\0') ++length;
        bound += length + 2;
    }
    return bound;
}

// The most a section's start takes: two LFs, the name cell (the name lies within the
// definition's data), its LF and the header row.
constexpr std::size_t SectionStartBound(std::size_t definitionSize) { return definitionSize + 5 + HeaderRowBound(); }

// The most a data row of a record of `size` bytes takes. Every cell is an empty cell
// (1 byte) or text made from values it reads: 8 bytes of a real give at most 12
// ("9999.999999:"), 2 of an integer 5 ("9999:"), a text and its zero byte one byte
// more than themselves, each plus the cell's end. With the date cell (12), the sets
// cell (7), 31 columns and the LF that is under 3 * size + 64; FormatRealText may
// write up to kRealTextSize bytes past the last text, which the rest covers.
constexpr std::size_t DataRowBound(std::size_t size) { return 3 * size + 64 + kRealTextSize; }

inline double StoredReal(const std::uint8_t* stored) {
    const std::uint64_t bits = (std::uint64_t{ReadHHDWord(stored)} << 32) | ReadHHDWord(stored + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A column's texts at `out`, joined by ':'; the end. Room: kRealTextSize + 1 bytes a
// real, 5 an integer.
KORVEL_IN_LINE char* PutReals(const std::uint8_t* values, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = ':';
        out += FormatRealText(StoredReal(values + i * 8), out);
    }
    return out;
}

KORVEL_IN_LINE char* PutIntegers(const std::uint8_t* values, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = ':';
        const auto value = static_cast<std::int16_t>(ReadHHWord(values + i * 2));
        if (value >= 1 && value <= 9999) {
            out = PutSmall(static_cast<std::uint32_t>(value), out);
        } else {
            *out++ = 'X';
        }
    }
    return out;
}

// The start of a section at `out`: the name cell, and the header row when the
// exercise has an entry; the end.
char* PutSectionStart(char* out, const RecordView& exercise, std::uint32_t enabled, bool withHeaderRow) {
    *out++ = '\n';
    *out++ = '\n';
    // IsExercise found the name's zero byte within the data.
    const char* name = reinterpret_cast<const char*>(exercise.data + korvel::kExerciseNameOffset);
    const std::size_t length = std::strlen(name);
    std::memcpy(out, name, length);
    out = CloseCell(out + length);
    *out++ = '\n';
    if (!withHeaderRow) return out;
    std::memcpy(out, "Date\0\tSets\0\t", 12);
    out += 12;
    for (std::uint32_t columns = enabled; columns != 0; columns &= columns - 1) {
        const char* title = kColumns[FirstColumn(columns)].header;
        const std::size_t titleLength = std::strlen(title);
        std::memcpy(out, title, titleLength);
        out = CloseCell(out + titleLength);
    }
    *out++ = '\n';
    return out;
}

}  // namespace

// The column writers' work: put in line in each data row, where a call per cell
// would cost more than the cell.
template <typename Put>
KORVEL_IN_LINE void ExportFile::PutCell(std::size_t bound, Put put) {
    if (cells != nullptr) {
        cells = put(cells);
        return;
    }
    if (char* room = reinterpret_cast<char*>(WriteRoom(bound))) {
        Advance(static_cast<std::size_t>(put(room) - room));
        return;
    }
    Rows own(*this);
    char* room = own.Room(bound);
    if (room != nullptr) own.Commit(put(room));
}

KORVEL_IN_LINE void ExportFile::RealCells(int enabled, int present, ValueCursor& cursor, std::uint32_t count) {
    const std::uint8_t* values = present != 0 ? cursor.TakeNumbers(count, 8) : nullptr;
    if (enabled == 0) return;
    PutCell(std::size_t{count} * (kRealTextSize + 1) + 2, [values, count](char* out) {
        if (values == nullptr) {
            *out = '\t';
            return out + 1;
        }
        return CloseCell(PutReals(values, count, out));
    });
}

KORVEL_IN_LINE void ExportFile::IntegerCells(int enabled, int present, ValueCursor& cursor, std::uint32_t count) {
    const std::uint8_t* values = present != 0 ? cursor.TakeNumbers(count, 2) : nullptr;
    if (enabled == 0) return;
    PutCell(std::size_t{count} * 5 + 2, [values, count](char* out) {
        if (values == nullptr) {
            *out = '\t';
            return out + 1;
        }
        return CloseCell(PutIntegers(values, count, out));
    });
}

KORVEL_IN_LINE void ExportFile::TextCells(int enabled, int present, ValueCursor& cursor) {
    std::size_t length = 0;
    const std::uint8_t* text = present != 0 ? cursor.TakeText(length) : nullptr;
    if (enabled == 0) return;
    PutCell(length + 2, [text, length](char* out) {
        if (text == nullptr) {
            *out = '\t';
            return out + 1;
        }
        std::memcpy(out, text, length);
        return CloseCell(out + length);
    });
}

// One section into `rows`; `entries` are the list indexes into `views` of the
// exercise's log entries, in list order. False when memory for a large row cannot be had.
bool ExportFile::WriteSection(Rows& rows, const korvel::RecordView& exercise, const RecordViews& views,
                              const std::uint32_t* entries, std::size_t entryCount,
                              const korvel::ExerciseIndex& index, const DateCells& dates, EntryPrefetch& ahead) {
    const std::uint32_t enabled = ColumnsOf(exercise.data + korvel::kExerciseMaskOffset);
    char* out = rows.Room(SectionStartBound(exercise.size));
    if (out == nullptr) return false;
    // The header comes with the first entry of the exercise, before its own test.
    rows.Commit(PutSectionStart(out, exercise, enabled, entryCount > 0));
    for (std::size_t k = 0; k < entryCount; ++k) {
        ahead.Advance();
        const RecordView entry = views[entries[k]];
        if (!index.HasDataRow(entry)) continue;
        if (!WriteDataRow(rows, entry, enabled, dates)) return false;
    }
    return true;
}

// The columns come in table order; each one the entry holds takes its values from the
// value area, each one enabled is a cell. Columns neither enabled nor held write and
// pass over nothing, so only the others are visited.
bool ExportFile::WriteDataRow(Rows& rows, const korvel::RecordView& entry, std::uint32_t enabled,
                              const DateCells& dates) {
    char* out = rows.Room(DataRowBound(entry.size));
    if (out == nullptr) return false;
    const std::uint8_t* data = entry.data;
    out = CloseCell(dates.Put(ReadHHDWord(data + korvel::kLogDateOffset), out));
    const std::uint32_t sets = korvel::EffectiveSetCount(ReadHHWord(data + korvel::kLogSetCountOffset));
    cells = CloseCell(PutSmall(sets, out));

    ValueCursor cursor(data + korvel::kLogValueOffset, data + entry.size, sets);
    const std::uint32_t present = ColumnsOf(data + korvel::kLogMaskOffset);
    for (std::uint32_t columns = enabled | present; columns != 0; columns &= columns - 1) {
        const unsigned c = FirstColumn(columns);
        const int isEnabled = static_cast<int>((enabled >> c) & 1u);
        const int isPresent = static_cast<int>((present >> c) & 1u);
        switch (kColumns[c].kind) {
        case ColumnKind::RealPerSet:
            RealCells(isEnabled, isPresent, cursor, sets);
            break;
        case ColumnKind::RealSingle:
            RealCells(isEnabled, isPresent, cursor, 1);
            break;
        case ColumnKind::IntegerPerSet:
            IntegerCells(isEnabled, isPresent, cursor, sets);
            break;
        case ColumnKind::IntegerSingle:
            IntegerCells(isEnabled, isPresent, cursor, 1);
            break;
        case ColumnKind::Text:
            TextCells(isEnabled, isPresent, cursor);
            break;
        }
    }
    *cells++ = '\n';
    rows.Commit(cells);
    cells = nullptr;
    return true;
}

ExportFile::~ExportFile() = default;

bool ExportFile::WriteExport() {
    if (OpenFile(1) == 0) return false;
    WriteCell(korvel::kDatabaseName);  // the title cell
    if (!WriteExerciseSections()) {
        Discard();
        return false;
    }
    Close();
    return WasReplaced();
}

bool ExportFile::WriteExerciseSections() {
    // The index reads the records in list order; the sections then read only their own
    // entries instead of the whole list.
    bool written = false;
    records.PeekAll([this, &written](const SyncRecord* const* slots, std::int32_t count) {
        const RecordViews views(slots);
        korvel::ExerciseIndex index({ReadHHWord, ReadHHDWord});
        if (!index.Build(views, static_cast<std::size_t>(count > 0 ? count : 0))) return;
        Rows rows(*this);
        const DateCells dates{SyncLogger()};
        EntryPrefetch ahead(index, views);
        for (std::size_t section = 0; section < index.SectionCount(); ++section) {
            std::size_t entryCount = 0;
            const std::uint32_t* entries = index.Entries(section, entryCount);
            if (!WriteSection(rows, views[index.SectionRecord(section)], views, entries, entryCount, index, dates,
                              ahead)) {
                return;
            }
        }
        written = true;
    });
    return written;
}

std::size_t ExportFile::FormatReal(const std::uint8_t* stored, char* text) {
    return FormatRealText(StoredReal(stored), text);
}

void ExportFile::WriteChar(std::uint8_t byte) {
    if (byte != 0) WriteBytes(&byte, 1);
}

void ExportFile::WriteLineEnd() { WriteChar('\n'); }
void ExportFile::WriteTab() { WriteChar('\t'); }

void ExportFile::WriteCell(const char* text) {
    if (text == nullptr) text = "";
    WriteBytes(text, std::strlen(text));
    EndCell();
}

void ExportFile::WriteDateCell(int month, int day, int year) {
    char text[3 * 24];
    std::size_t length = FormatInteger(month, text);
    text[length++] = '/';
    length += FormatInteger(day, text + length);
    text[length++] = '/';
    FormatInteger(year, text + length);
    WriteCell(text);
}

void ExportFile::WriteRealColumn(int enabled, int present, ValueCursor& cursor, std::uint32_t count) {
    RealCells(enabled, present, cursor, count);
}

void ExportFile::WriteIntegerColumn(int enabled, int present, ValueCursor& cursor, std::uint32_t count) {
    IntegerCells(enabled, present, cursor, count);
}

void ExportFile::WriteTextColumn(int enabled, int present, ValueCursor& cursor) { TextCells(enabled, present, cursor); }

void ExportFile::EndCell() {
    static const std::uint8_t kEnd[2] = {0, '\t'};
    WriteBytes(kEnd, sizeof kEnd);
}
