#pragma once
// The records of the export, as korvel::ExerciseIndex and the row writer read them.
#include <cstddef>

#include "korvel/ExerciseIndex.h"
#include "records/SyncRecord.h"

namespace export_file {

// The records as the index and the writer see them, each view made from its record
// when asked for rather than held beside it: a view a record would be the largest
// thing of the export's own.
class RecordViews {
public:
    explicit RecordViews(const SyncRecord* const* slots) : slots(slots) {}
    korvel::RecordView operator[](std::size_t i) const {
        const SyncRecord& record = *slots[i];
        return korvel::RecordView::Of(record.GetData(), record.GetDataSize(), record.GetRecordId(), record.GetCategory(),
                              record.IsDeleted() != 0);
    }
    const SyncRecord* Record(std::size_t i) const { return slots[i]; }

private:
    const SyncRecord* const* slots;
};

}  // namespace export_file
