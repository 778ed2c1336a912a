#pragma once
// The export's reads of its entries asked for ahead of the writer.
#include <cstddef>
#include <cstdint>

#include "korvel/ExerciseIndex.h"
#include "output/RecordViews.h"

namespace export_file {

// Walks the entries in the order the sections write them, ahead of the writer, and
// asks for what each will need: an exercise's entries lie all over the list, and
// waiting for each record and then its bytes would cost more than writing its row.
// The records are asked for twice as far ahead as the data they point to.
class EntryPrefetch {
public:
    static constexpr std::size_t kAhead = 8;

    EntryPrefetch(const korvel::ExerciseIndex& index, const RecordViews& views)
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
    static void Prefetch(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(at);
#else
        (void)at;
#endif
    }

    // A position in the sections' order of entries.
    class Cursor {
    public:
        explicit Cursor(const korvel::ExerciseIndex& index) : index(index) {}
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
        const korvel::ExerciseIndex& index;
        std::size_t section = 0;
        const std::uint32_t* entries = nullptr;
        std::size_t count = 0;
        std::size_t position = 0;
    };

    void AdvanceFar() {
        if (const std::uint32_t* at = viewCursor.Next()) Prefetch(views.Record(*at));
    }
    void AdvanceNear() {
        const std::uint32_t* at = dataCursor.Next();
        if (at == nullptr) return;
        const korvel::RecordView entry = views[*at];
        Prefetch(entry.data);
        // A row reads up to the end of the value area, which often lies on the next line.
        if (entry.size > 64) Prefetch(entry.data + 64);
    }

    const RecordViews& views;
    Cursor viewCursor;
    Cursor dataCursor;
};

}  // namespace export_file
