// The spreadsheet export, "KorvelExport.xls".
//
// Handheld records (numbers big-endian; the two masks are four bytes in stored order,
// mask byte 0 first):
//
//   exercise definition, category 2        log entry, category 1
//   offset  width  content                 offset  width  content
//        0     10  -                            0      6  -
//       10      4  enabled-fields mask          6      2  a data row only when > 301
//       14     21  -                            8      4  date: seconds since 1 Jan 1904
//       35      -  name, zero-terminated       12      4  record ID of its exercise
//                                              16     14  -
//   The exercise is known by the record ID     30      2  set count (0xFFFF means 1)
//   of its record, not by a data field.        32      4  present-fields mask
//                                              36      8  -
//                                              44      -  value area
//
// The value area holds the values of the present columns in column order, packed: a
// real is 8 bytes (an IEEE double, big-endian), an integer 2 bytes (signed), a text its
// characters and a zero byte; per-set columns hold set-count values, the others one.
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

#include "conduit/SyncLibrary.h"
#include "conduit/SyncLogger.h"
#include "output/RealFormat.h"

namespace {

constexpr std::size_t kExerciseMaskOffset = 10;
constexpr std::size_t kExerciseNameOffset = 35;
constexpr std::size_t kEntryTestOffset = 6;
constexpr std::size_t kEntryDateOffset = 8;
constexpr std::size_t kEntryExerciseOffset = 12;
constexpr std::size_t kEntrySetsOffset = 30;
constexpr std::size_t kEntryMaskOffset = 32;
constexpr std::size_t kEntryValuesOffset = 44;
constexpr std::uint16_t kLowestWrittenTest = 302;
constexpr std::uint16_t kOneSet = 0xFFFF;

enum class ColumnKind { kRealPerSet, kRealSingle, kIntegerPerSet, kIntegerSingle, kText };

struct Column {
    const char* title;
    unsigned maskByte;
    std::uint8_t bit;
    ColumnKind kind;
};

// Header order, data-row order and value-area order.
const Column kColumns[] = {
    {"Calories", 0, 0x40, ColumnKind::kRealPerSet},
    {"Distance", 0, 0x20, ColumnKind::kRealPerSet},
    {"Aerobic Time", 0, 0x10, ColumnKind::kRealPerSet},
    {"Anaerobic Time", 0, 0x08, ColumnKind::kRealPerSet},
    {"HR Active", 0, 0x04, ColumnKind::kRealPerSet},
    {"HR Resting", 0, 0x02, ColumnKind::kRealPerSet},
    {"Incline", 0, 0x01, ColumnKind::kRealPerSet},
    {"Level", 1, 0x80, ColumnKind::kRealPerSet},
    {"Pos Weight", 1, 0x40, ColumnKind::kRealPerSet},
    {"Neg Weight", 1, 0x20, ColumnKind::kRealPerSet},
    {"Pace", 1, 0x10, ColumnKind::kRealPerSet},
    {"Motion Range", 1, 0x08, ColumnKind::kIntegerSingle},
    {"Red Line", 1, 0x04, ColumnKind::kIntegerSingle},
    {"Reps", 1, 0x02, ColumnKind::kIntegerPerSet},
    {"Seat Psn", 1, 0x01, ColumnKind::kIntegerSingle},
    {"Time", 2, 0x80, ColumnKind::kRealPerSet},
    {"Total Pos Weight", 2, 0x40, ColumnKind::kRealPerSet},
    {"Total Neg Weight", 2, 0x20, ColumnKind::kRealPerSet},
    {"Custom Int 1", 3, 0x20, ColumnKind::kIntegerSingle},
    {"Custom Int 2", 3, 0x10, ColumnKind::kIntegerSingle},
    {"Custom Flt 1", 3, 0x08, ColumnKind::kRealSingle},
    {"Custom Flt 2", 3, 0x04, ColumnKind::kRealSingle},
    {"Blood Press", 2, 0x10, ColumnKind::kText},
    {"Race", 2, 0x08, ColumnKind::kText},
    {"Set Type", 2, 0x04, ColumnKind::kText},
    {"Video", 2, 0x02, ColumnKind::kText},
    {"Location", 2, 0x01, ColumnKind::kText},
    {"Program", 3, 0x80, ColumnKind::kText},
    {"Notes", 3, 0x40, ColumnKind::kText},
    {"Custom String 1", 3, 0x02, ColumnKind::kText},
    {"Custom String 2", 3, 0x01, ColumnKind::kText},
};

std::uint16_t ReadWord(const std::uint8_t* at) {
    std::uint16_t stored;
    std::memcpy(&stored, at, sizeof stored);
    return SyncHHToHostWord(stored);
}

std::uint32_t ReadDWord(const std::uint8_t* at) {
    std::uint32_t stored;
    std::memcpy(&stored, at, sizeof stored);
    return SyncHHToHostDWord(stored);
}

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

// A working record that shares a list record's data through PeekAt and forgets the
// pointer before it goes, so that the data is freed once, by the list.
struct SharedCopy {
    SyncRecord record;
    ~SharedCopy() { record.DetachData(); }
};

bool IsExercise(const SyncRecord& record) {
    if (record.IsDeleted() != 0 || record.GetCategory() != ExportFile::kExerciseCategory) return false;
    const std::size_t size = record.GetDataSize();
    if (size <= kExerciseNameOffset) return false;
    return std::memchr(record.GetData() + kExerciseNameOffset, 0, size - kExerciseNameOffset) != nullptr;
}

bool IsEntry(const SyncRecord& record) {
    return record.GetCategory() == ExportFile::kLogEntryCategory &&
           record.GetDataSize() >= kEntryExerciseOffset + 4;
}

template <typename T>
std::unique_ptr<T[]> NewArray(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// The distinct record IDs of the exercises, each numbered by first appearance; open
// addressing over a table at most half full.
class ExerciseIds {
public:
    bool Reserve(std::size_t exercises) {
        capacity = 8;
        bits = 3;
        while (capacity < 2 * exercises) {
            capacity *= 2;
            ++bits;
        }
        ids = NewArray<std::uint32_t>(capacity);
        slots = NewArray<std::int32_t>(capacity);
        if (!ids || !slots) return false;
        for (std::size_t i = 0; i < capacity; ++i) slots[i] = -1;
        return true;
    }

    // The number of `id`, given a new one when it has none yet.
    std::int32_t Insert(std::uint32_t id) {
        std::size_t at = Home(id);
        while (slots[at] >= 0) {
            if (ids[at] == id) return slots[at];
            at = (at + 1) & (capacity - 1);
        }
        ids[at] = id;
        slots[at] = count;
        return count++;
    }

    // The number of `id`, or -1 when no exercise has it.
    std::int32_t Find(std::uint32_t id) const {
        std::size_t at = Home(id);
        while (slots[at] >= 0) {
            if (ids[at] == id) return slots[at];
            at = (at + 1) & (capacity - 1);
        }
        return -1;
    }

    std::int32_t Count() const { return count; }

private:
    std::size_t Home(std::uint32_t id) const {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(id * 2654435769u) >> (32 - bits));
    }

    std::unique_ptr<std::uint32_t[]> ids;
    std::unique_ptr<std::int32_t[]> slots;
    std::size_t capacity = 0;
    unsigned bits = 0;
    std::int32_t count = 0;
};

}  // namespace

ExportFile::~ExportFile() {
    Close();
}

void ExportFile::Close() {
    FlushPending();
    DesktopFile::Close();
}

std::int32_t ExportFile::OpenFile(std::int32_t write) {
    Close();
    return DesktopFile::OpenFile(write);
}

bool ExportFile::WriteExport() {
    if (OpenFile(1) == 0) return false;
    WriteCell(kTitle);
    if (!WriteExerciseSections()) {
        pendingCount = 0;
        Discard();
        return false;
    }
    Close();
    return WasReplaced();
}

bool ExportFile::WriteExerciseSections() {
    // One pass sorts the log entries by exercise, keeping list order within each, so
    // that every section reads only its own entries instead of the whole list.
    const std::int32_t count = records.Count();
    const std::size_t n = static_cast<std::size_t>(count > 0 ? count : 0);
    auto exercises = NewArray<std::int32_t>(n);      // list indexes, in list order
    auto exerciseSlots = NewArray<std::int32_t>(n);  // their ID numbers
    auto entries = NewArray<std::int32_t>(n);        // list indexes of the log entries
    auto entryIds = NewArray<std::uint32_t>(n);      // their exercises' record IDs
    if (!exercises || !exerciseSlots || !entries || !entryIds) return false;

    SharedCopy work;
    std::size_t exerciseCount = 0;
    std::size_t entryCount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (records.PeekAt(i, work.record) == 0) continue;
        if (IsExercise(work.record)) {
            exercises[exerciseCount++] = i;
        } else if (IsEntry(work.record)) {
            entries[entryCount] = i;
            entryIds[entryCount++] = ReadDWord(work.record.GetData() + kEntryExerciseOffset);
        }
    }

    ExerciseIds ids;
    if (!ids.Reserve(exerciseCount)) return false;
    for (std::size_t e = 0; e < exerciseCount; ++e) {
        records.PeekAt(exercises[e], work.record);
        exerciseSlots[e] = ids.Insert(work.record.GetRecordId());
    }

    // Entries grouped by ID number: those of number s at byId[starts[s] .. starts[s+1]).
    const auto slotCount = static_cast<std::size_t>(ids.Count());
    auto starts = NewArray<std::size_t>(slotCount + 1);
    auto byId = NewArray<std::int32_t>(entryCount);
    auto entrySlots = NewArray<std::int32_t>(entryCount);
    if (!starts || !byId || !entrySlots) return false;
    for (std::size_t s = 0; s <= slotCount; ++s) starts[s] = 0;
    for (std::size_t k = 0; k < entryCount; ++k) {
        entrySlots[k] = ids.Find(entryIds[k]);
        if (entrySlots[k] >= 0) ++starts[static_cast<std::size_t>(entrySlots[k]) + 1];
    }
    for (std::size_t s = 0; s < slotCount; ++s) starts[s + 1] += starts[s];
    auto fill = NewArray<std::size_t>(slotCount);
    if (!fill) return false;
    for (std::size_t s = 0; s < slotCount; ++s) fill[s] = starts[s];
    for (std::size_t k = 0; k < entryCount; ++k) {
        if (entrySlots[k] >= 0) byId[fill[static_cast<std::size_t>(entrySlots[k])]++] = entries[k];
    }

    SharedCopy entry;
    const SyncLogger dates;
    for (std::size_t e = 0; e < exerciseCount; ++e) {
        records.PeekAt(exercises[e], work.record);
        const auto slot = static_cast<std::size_t>(exerciseSlots[e]);
        WriteSection(work.record, byId.get() + starts[slot], static_cast<std::int32_t>(starts[slot + 1] - starts[slot]),
                     entry.record, dates);
    }
    return true;
}

void ExportFile::WriteSection(const SyncRecord& exercise, const std::int32_t* sectionEntries,
                              std::int32_t entryCount, SyncRecord& entry, const SyncLogger& dates) {
    const std::uint8_t* data = exercise.GetData();
    std::uint8_t enabledMask[4];
    std::memcpy(enabledMask, data + kExerciseMaskOffset, sizeof enabledMask);

    WriteLineEnd();
    WriteLineEnd();
    WriteCell(reinterpret_cast<const char*>(data + kExerciseNameOffset));
    WriteLineEnd();

    bool headerWritten = false;
    for (std::int32_t k = 0; k < entryCount; ++k) {
        if (records.PeekAt(sectionEntries[k], entry) == 0) continue;
        // The header comes with the first entry of the exercise, before its own test.
        if (!headerWritten) {
            WriteHeaderRow(enabledMask);
            headerWritten = true;
        }
        if (entry.GetDataSize() < kEntryValuesOffset) continue;
        if (ReadWord(entry.GetData() + kEntryTestOffset) < kLowestWrittenTest) continue;
        WriteDataRow(entry, enabledMask, dates);
    }
}

void ExportFile::WriteHeaderRow(const std::uint8_t* enabledMask) {
    WriteCell("Date");
    WriteCell("Sets");
    for (const Column& column : kColumns) {
        if ((enabledMask[column.maskByte] & column.bit) != 0) WriteCell(column.title);
    }
    WriteLineEnd();
}

void ExportFile::WriteDataRow(const SyncRecord& entry, const std::uint8_t* enabledMask, const SyncLogger& dates) {
    const std::uint8_t* data = entry.GetData();
    int year = 0;
    int month = 0;
    int day = 0;
    dates.SecondsToDate(ReadDWord(data + kEntryDateOffset), year, month, day);
    WriteDateCell(month, day, year);

    std::uint32_t sets = ReadWord(data + kEntrySetsOffset);
    if (sets == kOneSet) sets = 1;
    char text[24];
    FormatInteger(sets, text);
    WriteCell(text);

    std::uint8_t presentMask[4];
    std::memcpy(presentMask, data + kEntryMaskOffset, sizeof presentMask);
    ValueCursor cursor{data + kEntryValuesOffset, data + entry.GetDataSize(), false};
    for (const Column& column : kColumns) {
        const int enabled = (enabledMask[column.maskByte] & column.bit) != 0;
        const int present = (presentMask[column.maskByte] & column.bit) != 0;
        switch (column.kind) {
        case ColumnKind::kRealPerSet:
            WriteRealColumn(enabled, present, cursor, sets);
            break;
        case ColumnKind::kRealSingle:
            WriteRealColumn(enabled, present, cursor, 1);
            break;
        case ColumnKind::kIntegerPerSet:
            WriteIntegerColumn(enabled, present, cursor, sets);
            break;
        case ColumnKind::kIntegerSingle:
            WriteIntegerColumn(enabled, present, cursor, 1);
            break;
        case ColumnKind::kText:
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
        const auto value = static_cast<std::int16_t>(ReadWord(values + std::size_t{i} * 2));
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
    const std::uint64_t bits = (std::uint64_t{ReadDWord(stored)} << 32) | ReadDWord(stored + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return FormatRealText(value, text);
}

void ExportFile::WriteChar(std::uint8_t byte) {
    if (byte == 0) return;
    if (pendingCount == kPendingSize) FlushPending();
    pending[pendingCount++] = byte;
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

void ExportFile::WriteBytesThrough(const void* bytes, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        if (pendingCount == kPendingSize) FlushPending();
        std::size_t part = kPendingSize - pendingCount;
        if (part > count) part = count;
        std::memcpy(pending + pendingCount, from, part);
        pendingCount += part;
        from += part;
        count -= part;
    }
}

void ExportFile::FlushPending() {
    if (pendingCount > 0) Write(pending, static_cast<std::uint32_t>(pendingCount));
    pendingCount = 0;
}
