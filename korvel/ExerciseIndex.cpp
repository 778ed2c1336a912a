#include "korvel/ExerciseIndex.h"

#include <cstring>
#include <new>

#include "korvel/Layout.h"

namespace korvel {
namespace {

template <typename T>
std::unique_ptr<T[]> NewArray(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// Asks for the exercise field of a record some way ahead of the one being read: the
// records' data lie apart from each other, and each entry's field would be a wait.
void PrefetchExerciseField(const RecordView& record) {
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

}  // namespace

bool ExerciseIndex::IsExercise(const RecordView& record) {
    if (record.deleted || record.category != kExerciseCategory) return false;
    if (record.size <= kExerciseNameOffset) return false;
    return std::memchr(record.data + kExerciseNameOffset, 0, record.size - kExerciseNameOffset) !=
           nullptr;
}

bool ExerciseIndex::IsEntry(const RecordView& record) {
    return record.category == kLogCategory && record.size >= kLogExerciseOffset + 4;
}

bool ExerciseIndex::HasDataRow(const RecordView& record) const {
    if (record.size < kLogValueOffset) return false;
    return read.word(record.data + kLogFormatOffset) >= kLogFormat;
}

std::uint32_t ExerciseIndex::ExerciseOf(const RecordView& entry) const {
    return read.dword(entry.data + kLogExerciseOffset);
}

bool ExerciseIndex::Build(const RecordView* records, std::size_t count) {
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

    // A counting sort of the entries by group keeps list order within each group.
    const std::size_t groupCount = numbers.Count();
    starts = NewArray<std::size_t>(groupCount + 1);
    entries = NewArray<std::uint32_t>(entryCount);
    auto entryGroups = NewArray<std::int32_t>(count);
    auto fill = NewArray<std::size_t>(groupCount);
    if (!starts || !entries || !entryGroups || !fill) {
        sectionCount = 0;
        return false;
    }
    for (std::size_t g = 0; g <= groupCount; ++g) starts[g] = 0;
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) PrefetchExerciseField(records[i + kAhead]);
        entryGroups[i] = IsEntry(records[i]) ? numbers.Find(ExerciseOf(records[i])) : -1;
        if (entryGroups[i] >= 0) ++starts[static_cast<std::size_t>(entryGroups[i]) + 1];
    }
    for (std::size_t g = 0; g < groupCount; ++g) {
        starts[g + 1] += starts[g];
        fill[g] = starts[g];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (entryGroups[i] >= 0) entries[fill[static_cast<std::size_t>(entryGroups[i])]++] = static_cast<std::uint32_t>(i);
    }
    return true;
}

}  // namespace korvel
