#pragma once
// Which log entries the export writes under which exercise, built once so that every
// section reads only its own entries. The export and the tools' decoder both read the
// records through it, so they agree on every damaged record.
#include <cstddef>
#include <cstdint>
#include <memory>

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

    // False when memory for the index cannot be had; it is then empty.
    bool Build(const RecordView* records, std::size_t count);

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

}  // namespace korvel
