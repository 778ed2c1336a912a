/*
 * Finds the exercise log in a handheld image and presents it as exercises with dated entries.
 * Build makes one view per record and then an index over the views; the other methods depend on it
 * having succeeded, and their list indexes are positions in that view array. GetExercise and
 * Decode hand out pointers into the record data instead of copies, so that data has to stay in
 * place while the results are used.
 */
#include "training/ExerciseLog.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "charset/Windows1252.h"
#include "korvel/LogDatabase.h"
#include "pdb/BigEndian.h"
#include "korvel/Records.h"
#include "korvel/ValueArea.h"
#include "records/SyncRecord.h"

namespace training {
// `database` is set only for kFound and is null otherwise, with `why` giving the reason. The
// pointer refers to a file inside `image`, so it is good only as long as the image is.
LogLookup FindLogDatabase(const pdb::Image& image, const pdb::PdbFile*& database, std::string& why) {
    database = nullptr;
    const long found = image.Find(korvel::kDatabaseName);
    if (found < 0) {
        std::string held;
        for (const pdb::ImageDatabase& other : image.Databases()) {
            // As the workbook shows it: a control character cannot break the line.
            held += (held.empty() ? "" : ", ") +
                    ("\"" + windows1252::ToUtf8(other.file.Name(), windows1252::Mode::kDisplay) + "\"");
        }
        why = std::string("the handheld holds no \"") + korvel::kDatabaseName + "\" database (" +
              (held.empty() ? std::string("it holds none") : "it holds " + held) + ")";
        return LogLookup::kMissing;
    }
    const pdb::PdbFile& file = image.Databases()[static_cast<std::size_t>(found)].file;
    // A matching name is not enough: a database of another creator or type, or a resource
    // database, is turned away here, before its records are read as log entries.
    if (!korvel::IsExerciseLog(file)) {
        why = std::string("\"") + korvel::kDatabaseName + "\" is not the exercise log: " +
              (file.IsResourceDatabase() ? std::string("a resource database")
                                         : "creator " + korvel::CodeText(file.creator) + ", type " +
                                               korvel::CodeText(file.type) + " (the log has KoRv, DATA)");
        return LogLookup::kNotTheLog;
    }
    database = &file;
    return LogLookup::kFound;
}

bool ExerciseLog::Build(const pdb::PdbFile& database) {
    count = database.records.size();
    // The nothrow form turns a failed allocation into a false result. An empty database still gets
    // an array of one view, while `count` stays 0.
    views.reset(new (std::nothrow) korvel::RecordView[count == 0 ? 1 : count]);
    if (!views) return false;
    // Deleted records get a view too, with their flag, so that position i means the same record in
    // the database, the views and the index.
    for (std::size_t i = 0; i < count; ++i) {
        const pdb::Record& record = database.records[i];
        const pdb::ByteView bytes = database.BytesOf(i);
        // A loaded image holds no larger record (pdb::CheckHandheldLimits), nor
        // can the conduit's reader hand one to the export.
        if (bytes.size > SyncRecord::kMaxDataSize) return false;
        // As the conduit's reader gives them: the category is the attribute's low nibble.
        views[i] = korvel::RecordView::Of(bytes.size == 0 ? nullptr : bytes.data, static_cast<std::uint16_t>(bytes.size),
                                  record.uniqueId, record.attributes & pdb::kRecordCategoryMask,
                                  (record.attributes & pdb::kRecordDeleted) != 0);
    }
    return index.Build(views.get(), count);
}

ExerciseLog::Exercise ExerciseLog::GetExercise(std::size_t section) const {
    const korvel::RecordView& definition = views[index.SectionRecord(section)];
    Exercise exercise{};
    const char* name = reinterpret_cast<const char*>(definition.data + korvel::kExerciseNameOffset);
    exercise.name = std::string_view(name, std::strlen(name));  // IsExercise found its zero
    exercise.enabled = definition.data + korvel::kExerciseMaskOffset;
    exercise.entries = index.Entries(section, exercise.entryCount);
    return exercise;
}

// No bounds are checked here: the list index has to be that of a log entry, as the index's Entries
// gives them, for the date to lie within its data.
std::uint32_t ExerciseLog::DateOf(std::uint32_t listIndex) const {
    return pdb::GetU32(views[listIndex].data + korvel::kLogDateOffset);
}

std::uint16_t ExerciseLog::SetsOf(std::uint32_t listIndex) const {
    return korvel::EffectiveSetCount(pdb::GetU16(views[listIndex].data + korvel::kLogSetCountOffset));
}

bool ExerciseLog::DateOrder(std::vector<LogRow>& rows) const {
    try {
        rows.clear();
        for (std::size_t section = 0; section < ExerciseCount(); ++section) {
            std::size_t count = 0;
            const std::uint32_t* entries = index.Entries(section, count);
            for (std::size_t k = 0; k < count; ++k) {
                if (!HasDataRow(entries[k])) continue;
                rows.push_back(LogRow{DateOf(entries[k]), static_cast<std::uint32_t>(section), entries[k]});
            }
        }
        // Stability settles equal dates: they keep the order of exercise, then of entry. With
        // dates 30 and 10 in exercise 0 and 10 in exercise 1, the result is 10 of exercise 0, 10
        // of exercise 1, then 30.
        std::stable_sort(rows.begin(), rows.end(), [](const LogRow& a, const LogRow& b) { return a.date < b.date; });
        return true;
    } catch (const std::bad_alloc&) {
        // A list cut short by lack of memory is emptied, so the caller cannot take it for the
        // whole log.
        rows.clear();
        return false;
    }
}

// `enabled` is the exercise's column mask, as GetExercise returns it; the entry has its own mask
// of the columns it holds. A column gets values only when both masks have it.
void ExerciseLog::Decode(std::uint32_t listIndex, const std::uint8_t* enabled, DecodedEntry& out) const {
    const korvel::RecordView& entry = views[listIndex];
    const std::uint8_t* data = entry.data;
    out.date = pdb::GetU32(data + korvel::kLogDateOffset);
    out.sets = korvel::EffectiveSetCount(pdb::GetU16(data + korvel::kLogSetCountOffset));
    const std::uint8_t* present = data + korvel::kLogMaskOffset;
    korvel::ValueArea area(data + korvel::kLogValueOffset, data + entry.size, out.sets);
    for (std::size_t c = 0; c < korvel::kColumnCount; ++c) {
        const korvel::Column& column = korvel::kColumns[c];
        // Reset before any test, so a DecodedEntry used again keeps nothing from the entry before.
        out.values[c] = nullptr;
        out.textLength[c] = 0;
        if (!korvel::HasColumn(present, column)) continue;
        std::size_t count = 0;
        const std::uint8_t* values = area.Take(column.kind, count);
        // Take runs before the enabled test because it steps through the value area: a column that
        // is present but disabled still has to be consumed, or the next column would read its
        // bytes. A null from Take leaves the column without values.
        if (values == nullptr || !korvel::HasColumn(enabled, column)) continue;
        out.values[c] = values;
        // Only text needs its own length; columns of other kinds keep 0 here.
        if (column.kind == korvel::ColumnKind::Text) out.textLength[c] = static_cast<std::uint32_t>(count);
    }
}

}  // namespace training
