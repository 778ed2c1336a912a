// The spreadsheet export, "KorvelExport.xls".
//
// The records it is made from are laid out in output/KorvelLayout.h; which of them make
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
#include <memory>
#include <new>

#include "conduit/ExerciseLog.h"
#include "conduit/SyncLibrary.h"
#include "conduit/SyncLogger.h"
#include "output/ExerciseIndex.h"
#include "output/KorvelLayout.h"
#include "output/RealFormat.h"

namespace {

using korvel::Column;
using korvel::ColumnKind;
using korvel::kColumns;

// Decimal text of `value` and a zero at `out` (at least 12 characters); the length.
std::size_t FormatInteger(long long value, char* out) {
    char reversed[24];
    std::size_t count = 0;
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0) out[length++] = '-';
    while (count > 0) out[length++] = reversed[--count];
    out[length] = '\0';
    return length;
}

// The values of a column when all of them lie before the end of the value area; null
// (and the cursor ended) when they do not.
const std::uint8_t* Take(ExportFile::ValueCursor& cursor, std::size_t bytes) {
    if (cursor.ended) return nullptr;
    if (bytes > static_cast<std::size_t>(cursor.end - cursor.next)) {
        cursor.ended = true;
        return nullptr;
    }
    const std::uint8_t* values = cursor.next;
    cursor.next += bytes;
    return values;
}

template <typename T>
std::unique_ptr<T[]> NewArray(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

void Prefetch(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(at);
#else
    (void)at;
#endif
}

}  // namespace

// The date cells' texts, from a table of one four-year block: SecondsToDate depends on
// the day within the block alone, apart from the block's first year, so each day's
// "M/D/" and year within the block are taken from it once per export.
class ExportFile::DateCells {
public:
    explicit DateCells(const SyncLogger& dates) {
        for (std::uint32_t d = 0; d < kBlockDays; ++d) {
            int year = 0;
            int month = 0;
            int day = 0;
            dates.SecondsToDate(d * kSecondsPerDay, year, month, day);
            Day& entry = days[d];
            std::size_t length = FormatInteger(month, entry.text);
            entry.text[length++] = '/';
            length += FormatInteger(day, entry.text + length);
            entry.text[length++] = '/';
            entry.length = static_cast<std::uint8_t>(length);
            entry.yearInBlock = static_cast<std::uint8_t>(year - kFirstYear);
        }
    }

    // The text of the date at `seconds`, without a terminating zero; its length.
    std::size_t Format(std::uint32_t seconds, char* out) const {
        const std::uint32_t dayNumber = seconds / kSecondsPerDay;
        const Day& entry = days[dayNumber % kBlockDays];
        std::memcpy(out, entry.text, sizeof entry.text);
        const int year = kFirstYear + 4 * static_cast<int>(dayNumber / kBlockDays) + entry.yearInBlock;
        return entry.length + FormatInteger(year, out + entry.length);
    }

private:
    static constexpr std::uint32_t kBlockDays = 1461;
    static constexpr std::uint32_t kSecondsPerDay = 86400;
    static constexpr int kFirstYear = 1904;

    struct Day {
        char text[6];  // "MM/DD/", the longest
        std::uint8_t length;
        std::uint8_t yearInBlock;
    };
    Day days[kBlockDays];
};

// Walks the entries in the order the sections write them, ahead of the writer, and
// asks for what each will need: an exercise's entries lie all over the list, and
// waiting for each record's view and then its bytes would cost more than writing its
// row. The views are asked for twice as far ahead as the data they point to.
class ExportFile::EntryPrefetch {
public:
    static constexpr std::size_t kAhead = 8;

    EntryPrefetch(const ExerciseIndex& index, const RecordView* views)
        : views(views), viewCursor(index), dataCursor(index) {
        for (std::size_t i = 0; i < 2 * kAhead; ++i) AdvanceFar();
        for (std::size_t i = 0; i < kAhead; ++i) AdvanceNear();
    }

    // One entry further; called once per entry written.
    void Advance() {
        AdvanceFar();
        AdvanceNear();
    }

private:
    // A position in the sections' order of entries.
    class Cursor {
    public:
        explicit Cursor(const ExerciseIndex& index) : index(index) {}
        // The list index of the next entry, or null after the last.
        const std::uint32_t* Next() {
            while (position == count) {
                if (section == index.SectionCount()) return nullptr;
                entries = index.Entries(section++, count);
                position = 0;
            }
            return entries + position++;
        }

    private:
        const ExerciseIndex& index;
        std::size_t section = 0;
        const std::uint32_t* entries = nullptr;
        std::size_t count = 0;
        std::size_t position = 0;
    };

    void AdvanceFar() {
        if (const std::uint32_t* at = viewCursor.Next()) Prefetch(views + *at);
    }
    void AdvanceNear() {
        const std::uint32_t* at = dataCursor.Next();
        if (at == nullptr) return;
        const RecordView& entry = views[*at];
        Prefetch(entry.data);
        // A row reads up to the end of the value area, which often lies on the next line.
        if (entry.size > 64) Prefetch(entry.data + 64);
    }

    const RecordView* views;
    Cursor viewCursor;
    Cursor dataCursor;
};

ExportFile::~ExportFile() = default;

bool ExportFile::WriteExport() { return WriteContents() && Commit(); }

bool ExportFile::WriteContents() {
    if (OpenFile(1) == 0) return false;
    WriteCell(exercise_log::kDatabaseName);  // the title cell
    if (!WriteExerciseSections()) {
        Discard();
        return false;
    }
    return true;
}

bool ExportFile::Commit() {
    Close();
    return WasReplaced();
}

bool ExportFile::WriteExerciseSections() {
    // Each record is looked up once, in list order; the sections then read only their
    // own entries instead of the whole list.
    const std::int32_t count = records.Count();
    const std::size_t n = static_cast<std::size_t>(count > 0 ? count : 0);
    auto views = NewArray<RecordView>(n);
    if (!views) return false;
    records.PeekEach([&views](std::int32_t i, const SyncRecord& record) {
        views[static_cast<std::size_t>(i)] = RecordView{record.GetData(), record.GetDataSize(), record.GetRecordId(),
                                                        record.GetCategory(), record.IsDeleted() != 0};
    });

    ExerciseIndex index;
    if (!index.Build(views.get(), n)) return false;
    const DateCells dates{SyncLogger()};
    EntryPrefetch ahead(index, views.get());
    for (std::size_t section = 0; section < index.SectionCount(); ++section) {
        std::size_t entryCount = 0;
        const std::uint32_t* entries = index.Entries(section, entryCount);
        WriteSection(views[index.SectionRecord(section)], views.get(), entries, entryCount, dates, ahead);
    }
    return true;
}

void ExportFile::WriteSection(const RecordView& exercise, const RecordView* views, const std::uint32_t* entries,
                              std::size_t entryCount, const DateCells& dates, EntryPrefetch& ahead) {
    const std::uint8_t* enabledMask = exercise.data + korvel::kExerciseMaskOffset;

    WriteLineEnd();
    WriteLineEnd();
    WriteCell(reinterpret_cast<const char*>(exercise.data + korvel::kExerciseNameOffset));
    WriteLineEnd();

    // The header comes with the first entry of the exercise, before its own test.
    if (entryCount > 0) WriteHeaderRow(enabledMask);
    for (std::size_t k = 0; k < entryCount; ++k) {
        ahead.Advance();
        const RecordView& entry = views[entries[k]];
        if (ExerciseIndex::HasDataRow(entry)) WriteDataRow(entry, enabledMask, dates);
    }
}

void ExportFile::WriteHeaderRow(const std::uint8_t* enabledMask) {
    WriteCell("Date");
    WriteCell("Sets");
    for (const Column& column : kColumns) {
        if (korvel::HasColumn(enabledMask, column)) WriteCell(column.header);
    }
    WriteLineEnd();
}

void ExportFile::WriteDataRow(const RecordView& entry, const std::uint8_t* enabledMask, const DateCells& dates) {
    const std::uint8_t* data = entry.data;
    char text[24];
    WriteBytes(text, dates.Format(ReadHHDWord(data + korvel::kLogDateOffset), text));
    EndCell();

    const std::uint32_t sets = korvel::EffectiveSetCount(ReadHHWord(data + korvel::kLogSetCountOffset));
    WriteBytes(text, FormatInteger(sets, text));
    EndCell();

    const std::uint8_t* presentMask = data + korvel::kLogMaskOffset;
    ValueCursor cursor{data + korvel::kLogValueOffset, data + entry.size, false};
    for (const Column& column : kColumns) {
        const int enabled = korvel::HasColumn(enabledMask, column);
        const int present = korvel::HasColumn(presentMask, column);
        // Neither in the row nor in the value area: nothing to do.
        if (enabled == 0 && present == 0) continue;
        switch (column.kind) {
        case ColumnKind::RealPerSet:
            WriteRealColumn(enabled, present, cursor, sets);
            break;
        case ColumnKind::RealSingle:
            WriteRealColumn(enabled, present, cursor, 1);
            break;
        case ColumnKind::IntegerPerSet:
            WriteIntegerColumn(enabled, present, cursor, sets);
            break;
        case ColumnKind::IntegerSingle:
            WriteIntegerColumn(enabled, present, cursor, 1);
            break;
        case ColumnKind::Text:
            WriteTextColumn(enabled, present, cursor);
            break;
        }
    }
    WriteLineEnd();
}

void ExportFile::WriteRealColumn(int enabled, int present, ValueCursor& cursor, std::uint32_t count) {
    const std::uint8_t* values = present != 0 ? Take(cursor, std::size_t{count} * 8) : nullptr;
    if (enabled == 0) return;
    if (values == nullptr) {
        WriteTab();
        return;
    }
    char text[kRealTextSize];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) WriteChar(':');
        WriteBytes(text, FormatReal(values + std::size_t{i} * 8, text));
    }
    EndCell();
}

void ExportFile::WriteIntegerColumn(int enabled, int present, ValueCursor& cursor, std::uint32_t count) {
    const std::uint8_t* values = present != 0 ? Take(cursor, std::size_t{count} * 2) : nullptr;
    if (enabled == 0) return;
    if (values == nullptr) {
        WriteTab();
        return;
    }
    char text[24];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) WriteChar(':');
        const auto value = static_cast<std::int16_t>(ReadHHWord(values + std::size_t{i} * 2));
        if (value >= 1 && value <= 9999) {
            WriteBytes(text, FormatInteger(value, text));
        } else {
            WriteChar('X');
        }
    }
    EndCell();
}

void ExportFile::WriteTextColumn(int enabled, int present, ValueCursor& cursor) {
    const std::uint8_t* text = nullptr;
    std::size_t length = 0;
    if (present != 0 && !cursor.ended) {
        const auto* zero = static_cast<const std::uint8_t*>(
            std::memchr(cursor.next, 0, static_cast<std::size_t>(cursor.end - cursor.next)));
        if (zero == nullptr) {
            cursor.ended = true;  // the text runs past the end
        } else {
            length = static_cast<std::size_t>(zero - cursor.next);
            text = Take(cursor, length + 1);
        }
    }
    if (enabled == 0) return;
    if (text == nullptr) {
        WriteTab();
        return;
    }
    WriteBytes(text, length);
    EndCell();
}

std::size_t ExportFile::FormatReal(const std::uint8_t* stored, char* text) {
    const std::uint64_t bits = (std::uint64_t{ReadHHDWord(stored)} << 32) | ReadHHDWord(stored + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return FormatRealText(value, text);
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

void ExportFile::EndCell() {
    static const std::uint8_t kEnd[2] = {0, '\t'};
    WriteBytes(kEnd, sizeof kEnd);
}
