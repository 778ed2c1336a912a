/*
 * Turns one entry of a description's records into the bytes, ID and attributes of a database
 * record, and a record back into such an entry. BuildRecord picks an encoder by which of three
 * members is present, then applies one size check and one header step to the result. DumpRecord
 * goes by category instead, and offers a decoded form only once BuildRecord has made the same
 * record from it, so a change to what one accepts changes what the other shows. Log entries may
 * name their exercise, so the map from CollectExerciseNames must be filled before they are built.
 */
#include "tools/JsonRecords.h"

#include "korvel/Records.h"
#include "tools/JsonImage.h"
#include "tools/JsonValues.h"

namespace tool {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using pdb::Bytes;

// The spare bit of a mask (korvel::kSpareMaskBit), given as "spareMaskBit": true.
bool SpareMaskBit(const json& object, const std::string& where) {
    // The test for presence has to come first: on a const json, operator[] with an absent key is
    // undefined behaviour, not a null value. The same holds for the other optional members read
    // below.
    if (!object.contains("spareMaskBit")) return false;
    if (!object["spareMaskBit"].is_boolean()) Fail(where + ".spareMaskBit", "must be true or false");
    return object["spareMaskBit"].get<bool>();
}

// Fills the text, the reals or the integers of the result, as the column's kind asks, and leaves
// the other two untouched. A single value is handled as a list of one, so both shapes share the
// loop and its checks. The length of a per-set list is not compared with the entry's sets here.
korvel::ColumnValue ColumnValueOf(const korvel::Column& column, const json& value, const std::string& where) {
    korvel::ColumnValue result;
    const bool perSet = column.kind == korvel::ColumnKind::RealPerSet || column.kind == korvel::ColumnKind::IntegerPerSet;
    std::vector<const json*> items;
    if (column.kind == korvel::ColumnKind::Text) {
        result.text = HandheldText(value, where);
        return result;
    }
    if (perSet) {
        if (!value.is_array()) Fail(where, "a per-set column takes a list of one value per set");
        for (const json& item : value) items.push_back(&item);
    } else {
        if (value.is_array()) Fail(where, "a single column takes one value, not a list");
        items.push_back(&value);
    }
    for (const json* each : items) {
        const json& item = *each;
        if (column.kind == korvel::ColumnKind::RealPerSet || column.kind == korvel::ColumnKind::RealSingle) {
            result.reals.push_back(RealOf(item, where));
        } else {
            // An unsigned number past the signed range would wrap when read as signed.
            const bool inRange = item.is_number_unsigned()  ? item.get<std::uint64_t>() <= 32767
                                 : item.is_number_integer() ? item.get<long long>() >= -32768 &&
                                                                  item.get<long long>() <= 32767
                                                            : false;
            // The parser keeps 1.5 and 1e2 as floating values, so they are refused here along with
            // 32768. What passes fits 16 bits, and the cast below loses nothing.
            if (!inRange) Fail(where, "takes whole numbers from -32768 to 32767");
            result.integers.push_back(static_cast<std::int16_t>(item.get<long long>()));
        }
    }
    return result;
}

// CheckMembers runs first because it also establishes that the value is an object, which the
// lookups after it need. Without "columns" no column bit is added to the mask.
Bytes ExerciseData(const json& exercise, const std::string& where) {
    CheckMembers(exercise, where, {"name", "columns", "spareMaskBit", "filler"});
    korvel::ExerciseDefinition definition;
    if (!exercise.contains("name")) Fail(where, "needs a \"name\"");
    definition.name = HandheldText(exercise["name"], where + ".name");
    if (definition.name.find('\0') != std::string::npos) Fail(where + ".name", "holds a zero byte");
    if (exercise.contains("columns")) {
        const json& columns = exercise["columns"];
        if (!columns.is_array()) Fail(where + ".columns", "must be a list of column headers");
        for (const json& header : columns) {
            const std::string name = Text(header, where + ".columns");
            const std::size_t index = korvel::ColumnIndex(name);
            // ColumnIndex answers kColumnCount for an unknown header, which is no valid index, so
            // this check must stand before kColumns is read.
            if (index == korvel::kColumnCount) Fail(where + ".columns", "no column is called \"" + name + "\"");
            const korvel::Column& column = korvel::kColumns[index];
            // Columns only add bits, so their order in the list does not matter and a repeated
            // header changes nothing. DumpRecord can therefore list them in the order of kColumns
            // and still rebuild the same mask.
            definition.mask[column.maskByte] = static_cast<std::uint8_t>(definition.mask[column.maskByte] | column.bit);
        }
    }
    if (SpareMaskBit(exercise, where)) definition.mask[0] = static_cast<std::uint8_t>(definition.mask[0] | korvel::kSpareMaskBit);
    definition.filler = FillerOf(exercise, where, korvel::kExerciseGapSize);
    return korvel::EncodeExercise(definition);
}

// Gathers the members into a LogEntry and leaves the layout to EncodeLogEntry. The `exercises` map
// is used only when the entry gives its exercise as a text.
Bytes LogData(const json& log, const std::string& where, const ExerciseNames& exercises) {
    CheckMembers(log, where, {"exercise", "date", "sets", "format", "values", "spareMaskBit", "filler"});
    korvel::LogEntry entry;
    if (!log.contains("exercise")) Fail(where, "needs an \"exercise\" (record ID or name)");
    const json& exercise = log["exercise"];
    // A text is taken as a name, even one like "0x12", so the hex form that Unsigned reads
    // elsewhere does not work as an ID here.
    if (exercise.is_string()) {
        const auto found = exercises.find(exercise.get<std::string>());
        if (found == exercises.end()) Fail(where + ".exercise", "no exercise is called \"" + exercise.get<std::string>() + "\"");
        // With two IDs under one name there is no telling which is meant, so the entry is refused
        // rather than tied to the first. Past this check front() is the one ID there is.
        if (found->second.size() != 1)
            Fail(where + ".exercise", "several exercises are called \"" + found->first + "\"; give the record ID");
        entry.exerciseId = found->second.front();
    } else {
        // A number is stored without a lookup, so an entry may refer to an exercise that the
        // description does not hold.
        entry.exerciseId = static_cast<std::uint32_t>(Unsigned(exercise, where + ".exercise", 0xFFFFFFFFu));
    }
    if (log.contains("date")) entry.date = Date(log["date"], where + ".date");
    entry.setCount = static_cast<std::uint16_t>(UnsignedMember(log, "sets", where, 0xFFFF, 1));
    // DumpRecord leaves the format out when it equals this fallback; the two must use the same
    // constant or a dumped entry would change when rebuilt.
    entry.format = static_cast<std::uint16_t>(UnsignedMember(log, "format", where, 0xFFFF, korvel::kLogFormat));
    if (log.contains("values")) {
        const json& values = log["values"];
        if (!values.is_object()) Fail(where + ".values", "must map column headers to values");
        for (auto it = values.begin(); it != values.end(); ++it) {
            const std::size_t index = korvel::ColumnIndex(it.key());
            if (index == korvel::kColumnCount) Fail(where + ".values", "no column is called \"" + it.key() + "\"");
            entry.values[index] =
                ColumnValueOf(korvel::kColumns[index], it.value(), where + ".values." + it.key());
        }
    }
    entry.spareMaskBit = SpareMaskBit(log, where);
    entry.filler = FillerOf(log, where, korvel::kLogGapSize);
    Bytes data;
    std::string error;
    // The encoder reports refusal by its return value and a text; this turns it into Invalid like
    // the other errors, placed at the values.
    if (!korvel::EncodeLogEntry(entry, data, error)) Fail(where + ".values", error);
    return data;
}

}  // namespace

// Builds the data first, since the kind of data decides the default category, then checks the size
// and combines the attributes. The result is returned only when every step has passed; a failure
// leaves by exception.
pdb::Record BuildRecord(const json& record, const std::string& where, const ExerciseNames& exercises) {
    CheckMembers(record, where, {"id", "category", "flags", "exercise", "log", "hex"});
    const int kinds = static_cast<int>(record.contains("exercise")) + static_cast<int>(record.contains("log")) +
                      static_cast<int>(record.contains("hex"));
    // Counting the three members catches both none and several, so the if-chain below can treat
    // its last branch as "hex" without asking again.
    if (kinds != 1) Fail(where, "needs exactly one of \"exercise\", \"log\" and \"hex\"");
    if (!record.contains("id")) Fail(where, "needs an \"id\" (the record's unique ID)");
    pdb::Record result;
    // A record's unique ID has 24 bits in the database format, hence the limit of 16777215.
    result.uniqueId = static_cast<std::uint32_t>(Unsigned(record["id"], where + ".id", 0xFFFFFF));
    // Stays 0 for hex data, which is also the category DumpRecord leaves unwritten for that form.
    std::uint64_t category = 0;
    if (record.contains("exercise")) {
        result.data = ExerciseData(record["exercise"], where + ".exercise");
        category = korvel::kExerciseCategory;
    } else if (record.contains("log")) {
        result.data = LogData(record["log"], where + ".log", exercises);
        category = korvel::kLogCategory;
    } else {
        result.data = Hex(record["hex"], where + ".hex");
    }
    CheckHandheldSize(result.data.size(), where, "the record takes");
    // A given category overrides the default of the kind. DumpRecord chooses its form by category,
    // so an exercise moved to another category no longer comes back as an exercise.
    category = UnsignedMember(record, "category", where, 15, category);
    const std::uint8_t flags = record.contains("flags") ? RecordFlags(record["flags"], where + ".flags") : 0;
    // The limit of 15 keeps the category in the low four bits, below the flags: flags of 0x40 and
    // category 3 give 0x43.
    result.attributes = static_cast<std::uint8_t>(flags | category);
    return result;
}

ExerciseNames CollectExerciseNames(const json& records) {
    ExerciseNames names;
    for (const json& record : records) {
        // Entries of the wrong shape are passed over in silence; BuildRecord, given the same
        // entry, is the one that refuses them and says where.
        if (!record.is_object() || !record.contains("exercise") || !record.contains("id")) continue;
        const json& exercise = record["exercise"];
        if (!exercise.is_object() || !exercise.contains("name") || !exercise["name"].is_string()) continue;
        const json& id = record["id"];
        if (!id.is_number_unsigned()) continue;
        // The key is the UTF-8 name as the description spells it, the same form LogData looks up.
        // A second exercise of that name adds its ID to the same list, which LogData later takes
        // as ambiguous.
        names[exercise["name"].get<std::string>()].push_back(id.get<std::uint32_t>());
    }
    return names;
}

// Tries the exercise form, then the log form, and falls back to hex when the category does not
// match, decoding fails or the rebuilt record differs. `exercises` serves only that trial rebuild,
// while `exerciseOfId` supplies the names shown.
ojson DumpRecord(const pdb::Record& record, const ExerciseNames& exercises,
                 const std::map<std::uint32_t, std::string>& exerciseOfId) {
    const std::uint8_t category = record.attributes & pdb::kRecordCategoryMask;
    const std::uint8_t flags = record.attributes & 0xF0;
    // Starts each form with the members all three share. `defaultCategory` must be what
    // BuildRecord assumes for that form, because a category equal to it is left out.
    const auto withHeader = [&](std::uint8_t defaultCategory) {
        ojson out;
        out["id"] = record.uniqueId;
        if (category != defaultCategory) out["category"] = category;
        if (flags != 0) {
            ojson list = ojson::array();
            if (flags & pdb::kRecordDeleted) list.push_back("deleted");
            if (flags & pdb::kRecordDirty) list.push_back("dirty");
            if (flags & pdb::kRecordBusy) list.push_back("busy");
            if (flags & pdb::kRecordSecret) list.push_back("secret");
            out["flags"] = list;
        }
        return out;
    };
    // Appends attributes and ID to the data, so one comparison of bytes covers the whole record.
    // `expected` below must be put together in the same order.
    const auto rebuildRecord = [&](const json& again) {
        const pdb::Record built = BuildRecord(again, "record", exercises);
        Bytes all = built.data.OwnBytes();
        all.push_back(built.attributes);
        pdb::PutU32(all, built.uniqueId);
        return all;
    };
    Bytes expected = record.data.OwnBytes();
    expected.push_back(record.attributes);
    pdb::PutU32(expected, record.uniqueId);

    korvel::ExerciseDefinition exercise;
    if (category == korvel::kExerciseCategory && korvel::DecodeExercise(record.data.OwnBytes(), exercise)) {
        ojson out = withHeader(korvel::kExerciseCategory);
        ojson columns = ojson::array();
        for (const korvel::Column& column : korvel::kColumns) {
            if (exercise.mask[column.maskByte] & column.bit) columns.push_back(column.header);
        }
        out["exercise"] = {{"name", ShownText(exercise.name)}, {"columns", columns}};
        if (exercise.mask[0] & korvel::kSpareMaskBit) out["exercise"]["spareMaskBit"] = true;
        if (!exercise.filler.empty()) out["exercise"]["filler"] = ToHex(exercise.filler);
        // A mismatch is no error: control goes on to the forms below, and the record ends up as
        // hex if none of them fits.
        if (Rebuilds(out, expected, rebuildRecord)) return out;
    }
    korvel::LogEntry entry;
    if (category == korvel::kLogCategory && korvel::DecodeLogEntry(record.data.OwnBytes(), entry)) {
        ojson out = withHeader(korvel::kLogCategory);
        ojson log;
        const auto name = exerciseOfId.find(entry.exerciseId);
        // The type tells LogData how to read it back: a text is looked up, a number is the ID
        // itself. A name that leads to several IDs or another one fails the rebuild.
        if (name != exerciseOfId.end()) {
            log["exercise"] = name->second;
        } else {
            log["exercise"] = entry.exerciseId;
        }
        log["date"] = FormatDate(entry.date);
        log["sets"] = entry.setCount;
        if (entry.format != korvel::kLogFormat) log["format"] = entry.format;
        ojson values = ojson::object();
        for (const auto& item : entry.values) {
            // The decoder's keys index kColumns directly, and the single kinds take front(), so
            // each decoded value must hold at least one element of its column's type.
            const korvel::Column& column = korvel::kColumns[item.first];
            switch (column.kind) {
                case korvel::ColumnKind::RealPerSet: values[column.header] = RealsText(item.second.reals); break;
                case korvel::ColumnKind::RealSingle: values[column.header] = RealText(item.second.reals.front()); break;
                case korvel::ColumnKind::IntegerPerSet: values[column.header] = item.second.integers; break;
                case korvel::ColumnKind::IntegerSingle: values[column.header] = item.second.integers.front(); break;
                case korvel::ColumnKind::Text: values[column.header] = ShownText(item.second.text); break;
            }
        }
        log["values"] = values;
        if (entry.spareMaskBit) log["spareMaskBit"] = true;
        if (!entry.filler.empty()) log["filler"] = ToHex(entry.filler);
        out["log"] = log;
        if (Rebuilds(out, expected, rebuildRecord)) return out;
    }
    // Hex needs no trial rebuild, as the bytes are written out undecoded.
    ojson out = withHeader(0);
    out["hex"] = ToHex(record.data.OwnBytes());
    return out;
}

}  // namespace tool
