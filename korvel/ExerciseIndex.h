#pragma once
// Which log entries the export writes under which exercise, built once so that every
// section reads only its own entries. The export and the tools' decoder both read the
// records through it, so they agree on every damaged record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "korvel/Layout.h"

namespace korvel {

// What the grouping needs of one record, gathered once in list order. `data` stays
// owned by whoever holds the record. 16 bytes (12 in the 32-bit build): a record's
// size fits 16 bits, and a category above 255 is none the export knows either.
struct RecordView {
    const std::uint8_t* data;
    std::uint32_t recordId;
    std::uint16_t size;
    std::uint8_t category;  // 255 for any category above it
    bool deleted;

    static RecordView Of(const std::uint8_t* data, std::uint16_t size, std::uint32_t recordId, unsigned category,
                         bool deleted) {
        return RecordView{data, recordId, size, static_cast<std::uint8_t>(category < 255 ? category : 255), deleted};
    }
};
static_assert(sizeof(RecordView) <= 16, "a view per record, 65,000 of them, all through the export");

// Invariant: the sections are the exercise definitions that IsExercise accepts, in list
// order; a section's entries are the list indexes, in list order, of every record that
// IsEntry accepts whose exercise field equals the definition's record ID. Two
// definitions with the same record ID both list those entries.
class ExerciseIndex {
public:
    // How the index reads a record's 16- and 32-bit numbers: the conduit through the
    // sync library's byte-order calls, the tools with their own big-endian readers.
    struct NumberReader {
        std::uint16_t (*word)(const std::uint8_t* at);
        std::uint32_t (*dword)(const std::uint8_t* at);
    };

    explicit ExerciseIndex(NumberReader read) : read(read) {}

    // Category 2, not deleted, its mask and a zero-terminated name within its data.
    static bool IsExercise(const RecordView& record);
    // Category 1 (its deleted bit is not looked at) with its exercise field.
    static bool IsEntry(const RecordView& record);
    // An entry that gets a data row: every fixed field there and format 302 or above.
    bool HasDataRow(const RecordView& record) const;
    std::uint32_t ExerciseOf(const RecordView& entry) const;

    // The records in list order: `records[i]` gives the view of record i (an array of
    // views, or whatever makes them as asked). False when memory for the index cannot be
    // had; it is then empty.
    template <typename Records>
    bool Build(const Records& records, std::size_t count);

    std::size_t SectionCount() const { return sectionCount; }
    // The list index of the section's exercise definition.
    std::size_t SectionRecord(std::size_t section) const { return sections[section]; }
    // The section's entries; `count` receives how many.
    const std::uint32_t* Entries(std::size_t section, std::size_t& count) const {
        const std::uint32_t group = groups[section];
        count = starts[group + 1] - starts[group];
        return entries.get() + starts[group];
    }

private:
    NumberReader read;
    std::unique_ptr<std::uint32_t[]> sections;  // list indexes of the definitions
    std::unique_ptr<std::uint32_t[]> groups;    // each section's group: one per distinct ID
    std::unique_ptr<std::size_t[]> starts;      // group g's entries: entries[starts[g], starts[g+1])
    std::unique_ptr<std::uint32_t[]> entries;   // list indexes, grouped, list order within a group
    std::size_t sectionCount = 0;
};

inline bool ExerciseIndex::IsExercise(const RecordView& record) {
    if (record.deleted || record.category != kExerciseCategory) return false;
    if (record.size <= kExerciseNameOffset) return false;
    return std::memchr(record.data + kExerciseNameOffset, 0, record.size - kExerciseNameOffset) !=
           nullptr;
}

inline bool ExerciseIndex::IsEntry(const RecordView& record) {
    return record.category == kLogCategory && record.size >= kLogExerciseOffset + 4;
}

inline bool ExerciseIndex::HasDataRow(const RecordView& record) const {
    if (record.size < kLogValueOffset) return false;
    return read.word(record.data + kLogFormatOffset) >= kLogFormat;
}

inline std::uint32_t ExerciseIndex::ExerciseOf(const RecordView& entry) const {
    return read.dword(entry.data + kLogExerciseOffset);
}

namespace index_detail {

template <typename T>
std::unique_ptr<T[]> NewArray(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// Asks for the exercise field of a record some way ahead of the one being read: the
// records' data lie apart from each other, and each entry's field would be a wait.
inline void PrefetchExerciseField(const RecordView& record) {
#if defined(__GNUC__) || defined(__clang__)
    if (record.size > kLogExerciseOffset) __builtin_prefetch(record.data + kLogExerciseOffset);
#else
    (void)record;
#endif
}

// The distinct record IDs of the definitions, each numbered by first appearance; open
// addressing over a table at most half full.
class IdNumbers {
public:
    bool Reserve(std::size_t distinctAtMost) {
        capacity = 8;
        bits = 3;
        while (capacity < 2 * distinctAtMost) {
            capacity *= 2;
            ++bits;
        }
        ids = NewArray<std::uint32_t>(capacity);
        numbers = NewArray<std::int32_t>(capacity);
        if (!ids || !numbers) return false;
        for (std::size_t i = 0; i < capacity; ++i) numbers[i] = -1;
        return true;
    }

    // The number of `id`, given a new one when it has none yet.
    std::uint32_t Insert(std::uint32_t id) {
        std::size_t at = Home(id);
        while (numbers[at] >= 0) {
            if (ids[at] == id) return static_cast<std::uint32_t>(numbers[at]);
            at = (at + 1) & (capacity - 1);
        }
        ids[at] = id;
        numbers[at] = static_cast<std::int32_t>(count);
        return count++;
    }

    // The number of `id`, or -1 when no definition has it.
    std::int32_t Find(std::uint32_t id) const {
        std::size_t at = Home(id);
        while (numbers[at] >= 0) {
            if (ids[at] == id) return numbers[at];
            at = (at + 1) & (capacity - 1);
        }
        return -1;
    }

    std::uint32_t Count() const { return count; }

private:
    std::size_t Home(std::uint32_t id) const {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(id * 2654435769u) >> (32 - bits));
    }

    std::unique_ptr<std::uint32_t[]> ids;
    std::unique_ptr<std::int32_t[]> numbers;
    std::size_t capacity = 0;
    unsigned bits = 0;
    std::uint32_t count = 0;
};

}  // namespace index_detail

template <typename Records>
bool ExerciseIndex::Build(const Records& records, std::size_t count) {
    using index_detail::IdNumbers;
    using index_detail::NewArray;
    using index_detail::PrefetchExerciseField;
    sectionCount = 0;
    std::size_t definitions = 0;
    std::size_t entryCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (IsExercise(records[i])) {
            ++definitions;
        } else if (IsEntry(records[i])) {
            ++entryCount;
        }
    }

    IdNumbers numbers;
    sections = NewArray<std::uint32_t>(definitions);
    groups = NewArray<std::uint32_t>(definitions);
    if (!sections || !groups || !numbers.Reserve(definitions)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!IsExercise(records[i])) continue;
        sections[sectionCount] = static_cast<std::uint32_t>(i);
        groups[sectionCount++] = numbers.Insert(records[i].recordId);
    }

    // A counting sort of the entries by group keeps list order within each group. Each
    // entry's group is looked up in both passes rather than held between them: the
    // lookups cost less than the memory a group a record would take.
    const std::size_t groupCount = numbers.Count();
    starts = NewArray<std::size_t>(groupCount + 1);
    entries = NewArray<std::uint32_t>(entryCount);
    auto fill = NewArray<std::size_t>(groupCount);
    if (!starts || !entries || !fill) {
        sectionCount = 0;
        return false;
    }
    const auto groupOf = [&](std::size_t i) {
        constexpr std::size_t kAhead = 8;
        if (i + kAhead < count) PrefetchExerciseField(records[i + kAhead]);
        const RecordView record = records[i];
        return IsEntry(record) ? numbers.Find(ExerciseOf(record)) : -1;
    };
    for (std::size_t g = 0; g <= groupCount; ++g) starts[g] = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t g = groupOf(i);
        if (g >= 0) ++starts[static_cast<std::size_t>(g) + 1];
    }
    for (std::size_t g = 0; g < groupCount; ++g) {
        starts[g + 1] += starts[g];
        fill[g] = starts[g];
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t g = groupOf(i);
        if (g >= 0) entries[fill[static_cast<std::size_t>(g)]++] = static_cast<std::uint32_t>(i);
    }
    return true;
}

}  // namespace korvel
