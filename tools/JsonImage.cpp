#include "tools/JsonImage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <vector>

#include "charset/Windows1252.h"
#include "pdb/HandheldClock.h"
#include "pdb/Image.h"
#include "korvel/Records.h"

namespace tool {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using pdb::Bytes;

struct Invalid {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw Invalid{where + ": " + what}; }

// Exercise names of the description, with the record IDs that carry each.
using ExerciseNames = std::map<std::string, std::vector<std::uint32_t>>;

void CheckMembers(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Fail(where, "must be an object");
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "comment") continue;
        bool known = false;
        for (const char* name : allowed) known = known || it.key() == name;
        if (!known) Fail(where, "unknown member \"" + it.key() + "\"");
    }
}

// A record, resource or block of `size` bytes, as `where` gives it: a handheld keeps
// their sizes in 16 bits, and the readers refuse a file with a larger one.
void CheckHandheldSize(std::size_t size, const std::string& where, const std::string& what) {
    if (size > pdb::kMaxHandheldBlock) {
        Fail(where, what + " " + std::to_string(size) + " bytes; a handheld holds at most " +
                        std::to_string(pdb::kMaxHandheldBlock) + " in a record or block");
    }
}

// The value of one hex digit, or -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number given as a JSON integer or as a "0x" hex text.
std::uint64_t Unsigned(const json& value, const std::string& where, std::uint64_t max) {
    std::uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        Fail(where, value.dump() + " is not a whole number from 0 to " + std::to_string(max));
    } else if (value.is_number_float()) {
        // Past 2^64, or with a fraction or exponent: the parser keeps it as a double.
        Fail(where, value.dump() + " is not a whole number from 0 to " + std::to_string(max));
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
            Fail(where, "must be a number or a hex text such as \"0x0008\"");
        const char* end = text.data() + text.size();
        const std::from_chars_result parsed = std::from_chars(text.data() + 2, end, n, 16);
        if (parsed.ec != std::errc() || parsed.ptr != end) Fail(where, "\"" + text + "\" is not a hex number");
    } else {
        Fail(where, "must be a whole number from 0 to " + std::to_string(max) + " or a hex text such as \"0x0008\"");
    }
    if (n > max) Fail(where, std::to_string(n) + " is not a whole number from 0 to " + std::to_string(max));
    return n;
}

std::uint64_t UnsignedMember(const json& object, const char* key, const std::string& where, std::uint64_t max,
                             std::uint64_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : Unsigned(*it, where + "." + key, max);
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a text");
    return value.get<std::string>();
}

// A text of the handheld: UTF-8 in the description, Windows-1252 on the handheld.
std::string HandheldText(const json& value, const std::string& where) {
    const std::string utf8 = Text(value, where);
    std::string bytes;
    std::size_t bad = 0;
    if (!windows1252::FromUtf8(utf8, bytes, bad)) {
        // The parser takes only valid UTF-8, so this is a character Windows-1252 lacks.
        const unsigned char lead = static_cast<unsigned char>(utf8[bad]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string character = utf8.substr(bad, length);
        unsigned long code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < character.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3Fu);
        char number[16];
        std::snprintf(number, sizeof number, "U+%04lX", code);
        Fail(where, "\"" + character + "\" (" + number + ", at byte " + std::to_string(bad) +
                        ") is not a character of Windows-1252, the handheld's character set");
    }
    return bytes;
}

// The handheld's Windows-1252 bytes as UTF-8, every byte kept (the five bytes that
// Windows-1252 leaves undefined become U+0081, U+008D, U+008F, U+0090 and U+009D).
std::string ShownText(const std::string& bytes) { return windows1252::ToUtf8(bytes, windows1252::Mode::kLossless); }

std::uint32_t FourCharCode(const json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.size() == 4) {
            return (std::uint32_t{static_cast<unsigned char>(text[0])} << 24) |
                   (std::uint32_t{static_cast<unsigned char>(text[1])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(text[2])} << 8) |
                   std::uint32_t{static_cast<unsigned char>(text[3])};
        }
    }
    return static_cast<std::uint32_t>(Unsigned(value, where, 0xFFFFFFFFu));
}

Bytes Hex(const json& value, const std::string& where) {
    const std::string text = Text(value, where);
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') continue;
        const int digit = HexDigit(c);
        if (digit < 0) Fail(where, std::string("'") + c + "' is not a hex digit");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) Fail(where, "holds an odd number of hex digits");
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string HexNumber(std::uint32_t value, int digits) {
    char text[8];
    const std::string hex(text, std::to_chars(text, text + sizeof text, value, 16).ptr);
    const std::size_t width = static_cast<std::size_t>(digits);
    return "0x" + std::string(hex.size() < width ? width - hex.size() : 0, '0') + hex;
}

ojson FourCharText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x21 || c > 0x7E) return HexNumber(code, 8);
        text += c;
    }
    return text;
}


std::uint32_t Date(const json& value, const std::string& where) {
    if (!value.is_string()) return static_cast<std::uint32_t>(Unsigned(value, where, 0xFFFFFFFFu));
    std::uint32_t seconds = 0;
    if (!ParseDate(value.get<std::string>(), seconds))
        Fail(where, "\"" + value.get<std::string>() +
                        "\" is not a date from 1904-01-01 to 2040-02-06 06:28:15 as YYYY-MM-DD[ HH:MM[:SS]]");
    return seconds;
}

std::uint8_t RecordFlags(const json& value, const std::string& where) {
    if (!value.is_array()) Fail(where, "must be a list of \"deleted\", \"dirty\", \"busy\", \"secret\"");
    std::uint8_t flags = 0;
    for (const json& flag : value) {
        const std::string name = Text(flag, where);
        if (name == "deleted") {
            flags |= pdb::kRecordDeleted;
        } else if (name == "dirty") {
            flags |= pdb::kRecordDirty;
        } else if (name == "busy") {
            flags |= pdb::kRecordBusy;
        } else if (name == "secret") {
            flags |= pdb::kRecordSecret;
        } else {
            Fail(where, "unknown flag \"" + name + "\"");
        }
    }
    return flags;
}

// A real of a log entry: a JSON number, or the eight bytes of the double as a hex text
// "0x" and 16 digits, the form a dump gives NaN and the infinities (which JSON lacks)
// with their exact bits.
double RealOf(const json& item, const std::string& where) {
    if (item.is_number()) return item.get<double>();
    const std::string text = item.is_string() ? item.get<std::string>() : std::string();
    std::uint64_t bits = 0;
    const char* end = text.data() + text.size();
    if (text.size() != 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        std::from_chars(text.data() + 2, end, bits, 16).ptr != end) {
        Fail(where, "takes numbers, or the bytes of a double as a hex text such as \"0x7ff8000000000000\"");
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

ojson RealText(double value) {
    if (std::isfinite(value)) return value;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return std::string(text);
}

ojson RealsText(const std::vector<double>& values) {
    ojson list = ojson::array();
    for (double value : values) list.push_back(RealText(value));
    return list;
}

// The spare bit of a mask (korvel::kSpareMaskBit), given as "spareMaskBit": true.
bool SpareMaskBit(const json& object, const std::string& where) {
    if (!object.contains("spareMaskBit")) return false;
    if (!object["spareMaskBit"].is_boolean()) Fail(where + ".spareMaskBit", "must be true or false");
    return object["spareMaskBit"].get<bool>();
}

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
            if (!inRange) Fail(where, "takes whole numbers from -32768 to 32767");
            result.integers.push_back(static_cast<std::int16_t>(item.get<long long>()));
        }
    }
    return result;
}

// The filler member of a record or block: at least the bytes of the layout's gaps.
korvel::Filler FillerOf(const json& object, const std::string& where, std::size_t gapSize,
                        const char* member = "filler") {
    if (!object.contains(member)) return {};
    const std::string at = where.empty() ? member : where + "." + member;
    korvel::Filler filler = Hex(object[member], at);
    if (filler.size() < gapSize) {
        Fail(at, "holds " + std::to_string(filler.size()) + " bytes; the gaps alone take " + std::to_string(gapSize));
    }
    return filler;
}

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
            const int index = korvel::FindColumn(name);
            if (index < 0) Fail(where + ".columns", "no column is called \"" + name + "\"");
            const korvel::Column& column = korvel::kColumns[index];
            definition.mask[column.maskByte] = static_cast<std::uint8_t>(definition.mask[column.maskByte] | column.bit);
        }
    }
    if (SpareMaskBit(exercise, where)) definition.mask[0] = static_cast<std::uint8_t>(definition.mask[0] | korvel::kSpareMaskBit);
    definition.filler = FillerOf(exercise, where, korvel::kExerciseGapSize);
    return korvel::EncodeExercise(definition);
}

Bytes LogData(const json& log, const std::string& where, const ExerciseNames& exercises) {
    CheckMembers(log, where, {"exercise", "date", "sets", "format", "values", "spareMaskBit", "filler"});
    korvel::LogEntry entry;
    if (!log.contains("exercise")) Fail(where, "needs an \"exercise\" (record ID or name)");
    const json& exercise = log["exercise"];
    if (exercise.is_string()) {
        const auto found = exercises.find(exercise.get<std::string>());
        if (found == exercises.end()) Fail(where + ".exercise", "no exercise is called \"" + exercise.get<std::string>() + "\"");
        if (found->second.size() != 1)
            Fail(where + ".exercise", "several exercises are called \"" + found->first + "\"; give the record ID");
        entry.exerciseId = found->second.front();
    } else {
        entry.exerciseId = static_cast<std::uint32_t>(Unsigned(exercise, where + ".exercise", 0xFFFFFFFFu));
    }
    if (log.contains("date")) entry.date = Date(log["date"], where + ".date");
    entry.setCount = static_cast<std::uint16_t>(UnsignedMember(log, "sets", where, 0xFFFF, 1));
    entry.format = static_cast<std::uint16_t>(UnsignedMember(log, "format", where, 0xFFFF, korvel::kLogFormat));
    if (log.contains("values")) {
        const json& values = log["values"];
        if (!values.is_object()) Fail(where + ".values", "must map column headers to values");
        for (auto it = values.begin(); it != values.end(); ++it) {
            const int index = korvel::FindColumn(it.key());
            if (index < 0) Fail(where + ".values", "no column is called \"" + it.key() + "\"");
            entry.values[static_cast<std::size_t>(index)] =
                ColumnValueOf(korvel::kColumns[index], it.value(), where + ".values." + it.key());
        }
    }
    entry.spareMaskBit = SpareMaskBit(log, where);
    entry.filler = FillerOf(log, where, korvel::kLogGapSize);
    Bytes data;
    std::string error;
    if (!korvel::EncodeLogEntry(entry, data, error)) Fail(where + ".values", error);
    return data;
}

pdb::Record BuildRecord(const json& record, const std::string& where, const ExerciseNames& exercises) {
    CheckMembers(record, where, {"id", "category", "flags", "exercise", "log", "hex"});
    const int kinds = static_cast<int>(record.contains("exercise")) + static_cast<int>(record.contains("log")) +
                      static_cast<int>(record.contains("hex"));
    if (kinds != 1) Fail(where, "needs exactly one of \"exercise\", \"log\" and \"hex\"");
    if (!record.contains("id")) Fail(where, "needs an \"id\" (the record's unique ID)");
    pdb::Record result;
    result.uniqueId = static_cast<std::uint32_t>(Unsigned(record["id"], where + ".id", 0xFFFFFF));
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
    category = UnsignedMember(record, "category", where, 15, category);
    const std::uint8_t flags = record.contains("flags") ? RecordFlags(record["flags"], where + ".flags") : 0;
    result.attributes = static_cast<std::uint8_t>(flags | category);
    return result;
}

ExerciseNames CollectExerciseNames(const json& records) {
    ExerciseNames names;
    for (const json& record : records) {
        if (!record.is_object() || !record.contains("exercise") || !record.contains("id")) continue;
        const json& exercise = record["exercise"];
        if (!exercise.is_object() || !exercise.contains("name") || !exercise["name"].is_string()) continue;
        const json& id = record["id"];
        if (!id.is_number_unsigned()) continue;
        names[exercise["name"].get<std::string>()].push_back(id.get<std::uint32_t>());
    }
    return names;
}

// The category block of a description's "categories" and "categoryFiller".
Bytes CategoryBlock(const json& source) {
    const std::string where = "categories";
    const json& list = source[where];
    if (!list.is_array() || list.size() > 16) Fail(where, "must be a list of at most 16 categories");
    korvel::CategoryBlock block;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        CheckMembers(list[i], at, {"name", "id", "changed"});
        if (list[i].contains("name")) block.names[i] = HandheldText(list[i]["name"], at + ".name");
        if (block.names[i].size() > 15) {
            Fail(at + ".name", "holds " + std::to_string(block.names[i].size()) +
                                   " bytes in Windows-1252; a category name holds at most 15");
        }
        block.ids[i] = static_cast<std::uint8_t>(UnsignedMember(list[i], "id", at, 255, 0));
        if (list[i].contains("changed")) {
            if (!list[i]["changed"].is_boolean()) Fail(at + ".changed", "must be true or false");
            if (list[i]["changed"].get<bool>()) block.changed = static_cast<std::uint16_t>(block.changed | (1u << i));
        }
    }
    block.filler = FillerOf(source, "", korvel::CategoryGapSize(block), "categoryFiller");
    Bytes bytes;
    std::string why;
    if (!korvel::EncodeCategories(block, bytes, why)) Fail(where, why);
    return bytes;
}

// Whether `value`, written out as JSON text and read back, rebuilds `expected`: what a
// dump offers in decoded form must build the same bytes again.
template <typename Rebuild>
bool Rebuilds(const ojson& value, const Bytes& expected, Rebuild rebuild) {
    try {
        return rebuild(json::parse(value.dump())) == expected;
    } catch (const Invalid&) {
        return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

ojson DumpRecord(const pdb::Record& record, const ExerciseNames& exercises,
                 const std::map<std::uint32_t, std::string>& exerciseOfId) {
    const std::uint8_t category = record.attributes & pdb::kRecordCategoryMask;
    const std::uint8_t flags = record.attributes & 0xF0;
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
        if (Rebuilds(out, expected, rebuildRecord)) return out;
    }
    korvel::LogEntry entry;
    if (category == korvel::kLogCategory && korvel::DecodeLogEntry(record.data.OwnBytes(), entry)) {
        ojson out = withHeader(korvel::kLogCategory);
        ojson log;
        const auto name = exerciseOfId.find(entry.exerciseId);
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
    ojson out = withHeader(0);
    out["hex"] = ToHex(record.data.OwnBytes());
    return out;
}

// A JSON text with the C1 controls (U+0080 to U+009F, which the undefined bytes of
// Windows-1252 become) written as \u escapes, so that a reader sees them.
std::string ShowControls(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Flat(const ojson& value) {
    if (value.is_object()) {
        std::string text = "{";
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) text += ", ";
            text += ShowControls(ojson(it.key()).dump()) + ": " + Flat(it.value());
        }
        return text + "}";
    }
    if (value.is_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i) text += (i == 0 ? "" : ", ") + Flat(value[i]);
        return text + "]";
    }
    return ShowControls(value.dump());
}

void Readable(const ojson& value, std::size_t indent, std::string& out) {
    constexpr std::size_t kLineWidth = 100;
    const std::string flat = Flat(value);
    if (!value.is_structured() || value.empty() || indent + flat.size() <= kLineWidth) {
        out += flat;
        return;
    }
    const std::string inner(indent + 2, ' ');
    out += value.is_object() ? "{\n" : "[\n";
    std::size_t n = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++n) {
        out += inner;
        if (value.is_object()) out += ShowControls(ojson(it.key()).dump()) + ": ";
        Readable(it.value(), indent + 2, out);
        out += n + 1 < value.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}

// Where and how the text stops being JSON, as the parser found it.
struct Malformed {
    std::size_t position;  // bytes read, the offending one included
    std::string token;     // what was read of the offending token
    int id;                // the library's error number: 406 a number out of range
};

// "LINE:COLUMN: what is wrong", counted as an editor does (from 1; a column a byte).
std::string Describe(const std::string& text, const Malformed& malformed) {
    const std::size_t end = std::min(malformed.position, text.size());
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    const std::size_t column = end > lineStart ? end - lineStart : 1;
    std::string what;
    if (malformed.id == 406) {
        what = "the number " + malformed.token + " is past the range of a double (number overflow)";
    } else if (malformed.position > text.size() || malformed.token.empty()) {
        what = "the text ends inside a list, an object or a text: a closing ], } or \" is missing";
    } else {
        // The byte the parser stopped at, which the column points to.
        const unsigned char c = static_cast<unsigned char>(text[end - 1]);
        char shown[8];
        std::snprintf(shown, sizeof shown, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
        what = std::string("not JSON: '") + shown + "' stands where a value, a comma, a colon or a bracket belongs";
    }
    return std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

// The parser's events made into the description's value, as json::parse makes it, but
// refusing a nesting deeper than any description needs before it is built: copying or
// destroying a value recurses through its levels, and enough of them overflow the stack.
class DescriptionReader {
public:
    static constexpr std::size_t kMaxDepth = 256;

    explicit DescriptionReader(json& root) : root(root) {}

    bool null() { return Add(nullptr); }
    bool boolean(bool value) { return Add(value); }
    bool number_integer(json::number_integer_t value) { return Add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(value); }
    bool number_float(json::number_float_t value, const std::string&) { return Add(value); }
    bool string(std::string& value) { return Add(std::move(value)); }
    bool binary(json::binary_t& value) { return Add(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool key(std::string& name) {
        Level& level = levels.back();
        level.key = name;
        member = &(*level.value)[name];
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // The library's own text names its internals; where and what is said in our words.
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
        throw Malformed{position, token, failure.id};
    }

private:
    struct Level {
        json* value;
        std::string place;  // as the build's messages name it: records[2].log
        std::string key;    // of an object, the member being read
        std::size_t items = 0;
    };

    // The place of the value that starts now in the innermost open level.
    std::string PlaceOfNext() const {
        if (levels.empty()) return std::string();
        const Level& level = levels.back();
        if (level.value->is_array()) return level.place + "[" + std::to_string(level.items) + "]";
        return level.place.empty() ? level.key : level.place + "." + level.key;
    }

    json* Place(json value) {
        if (levels.empty()) {
            root = std::move(value);
            return &root;
        }
        Level& level = levels.back();
        if (level.value->is_array()) {
            ++level.items;
            level.value->push_back(std::move(value));
            return &level.value->back();
        }
        *member = std::move(value);
        return member;
    }

    bool Add(json value) {
        Place(std::move(value));
        return true;
    }

    bool Open(json empty) {
        std::string place = PlaceOfNext();
        if (levels.size() >= kMaxDepth) {
            // The first levels say where; the rest would only repeat them.
            const std::size_t shown = place.find_first_of(".[", 60);
            if (shown != std::string::npos) place = place.substr(0, shown) + "...";
            Fail(place.empty() ? "the description" : place,
                 "nests deeper than " + std::to_string(kMaxDepth) + " levels of lists and objects");
        }
        json* value = Place(std::move(empty));
        levels.push_back(Level{value, std::move(place), std::string()});
        return true;
    }

    bool Close() {
        levels.pop_back();
        return true;
    }

    json& root;
    std::vector<Level> levels;
    json* member = nullptr;  // the member named by the last key
};

}  // namespace

std::string ReadableJson(const ojson& value) {
    std::string out;
    Readable(value, 0, out);
    return out + "\n";
}

std::string FormatDate(std::uint32_t seconds) {
    return date::format("%F %T", handheld_clock::ToCivil(seconds));
}

bool ParseDate(const std::string& text, std::uint32_t& seconds) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = ' ';
    int used = 0;
    const char* s = text.c_str();
    if (std::sscanf(s, "%4u-%2u-%2u%n", &year, &month, &day, &used) != 3 || used != 10) return false;
    if (text.size() > 10) {
        separator = text[10];
        if (separator != ' ' && separator != 'T') return false;
        int more = 0;
        if (text.size() == 16) {
            if (std::sscanf(s + 11, "%2u:%2u%n", &hour, &minute, &more) != 2 || more != 5) return false;
        } else if (text.size() == 19) {
            if (std::sscanf(s + 11, "%2u:%2u:%2u%n", &hour, &minute, &second, &more) != 3 || more != 8) return false;
        } else {
            return false;
        }
    }
    const date::year_month_day civil{date::year{static_cast<int>(year)}, date::month{month}, date::day{day}};
    if (!civil.ok() || hour > 23 || minute > 59 || second > 59) return false;
    const date::sys_seconds moment = date::sys_days{civil} + std::chrono::hours{hour} +
                                     std::chrono::minutes{minute} + std::chrono::seconds{second};
    return handheld_clock::FromCivil(moment, seconds);
}

bool ParseDescription(const std::string& text, json& out, std::string& error, const std::string& name) {
    try {
        json parsed;
        DescriptionReader reader(parsed);
        json::sax_parse(text, &reader);
        out = std::move(parsed);
        return true;
    } catch (const Invalid& invalid) {
        error = name + ": " + invalid.message;
        return false;
    } catch (const Malformed& malformed) {
        error = name + ":" + Describe(text, malformed);
        return false;
    } catch (const nlohmann::json::exception&) {
        error = name + ": not JSON";
        return false;
    }
}

bool BuildDatabase(const json& source, pdb::PdbFile& out, std::string& error) {
    try {
        const std::string where = "the description";
        CheckMembers(source, where,
                     {"name", "nameField", "type", "creator", "attributes", "version", "modificationNumber",
                      "uniqueIdSeed", "created", "modified", "backedUp", "gap", "categories", "categoryFiller", "appInfo",
                      "sortInfo", "records", "resources"});
        pdb::PdbFile file;
        if (source.contains("name") == source.contains("nameField")) Fail(where, "needs either \"name\" or \"nameField\"");
        if (source.contains("name")) {
            const std::string name = HandheldText(source["name"], "name");
            if (name.size() > 31 || name.find('\0') != std::string::npos)
                Fail("name", "a database name holds at most 31 bytes and no zero byte");
            file.SetName(name);
        } else {
            const Bytes field = Hex(source["nameField"], "nameField");
            if (field.size() != pdb::kNameFieldSize) Fail("nameField", "must hold exactly 32 bytes");
            for (std::size_t i = 0; i < field.size(); ++i) file.nameField[i] = static_cast<char>(field[i]);
            if (std::find(field.begin(), field.end(), std::uint8_t{0}) == field.end())
                Fail("nameField", "holds no zero byte to end the name");
        }
        if (source.contains("type")) file.type = FourCharCode(source["type"], "type");
        if (source.contains("creator")) file.creator = FourCharCode(source["creator"], "creator");
        file.attributes = static_cast<std::uint16_t>(UnsignedMember(source, "attributes", "", 0xFFFF, 0));
        file.version = static_cast<std::uint16_t>(UnsignedMember(source, "version", "", 0xFFFF, 0));
        file.modificationNumber =
            static_cast<std::uint32_t>(UnsignedMember(source, "modificationNumber", "", 0xFFFFFFFFu, 0));
        file.uniqueIdSeed = static_cast<std::uint32_t>(UnsignedMember(source, "uniqueIdSeed", "", 0xFFFFFFFFu, 0));
        if (source.contains("created")) file.creationDate = Date(source["created"], "created");
        if (source.contains("modified")) file.modificationDate = Date(source["modified"], "modified");
        if (source.contains("backedUp")) file.backupDate = Date(source["backedUp"], "backedUp");
        if (source.contains("categories") && source.contains("appInfo"))
            Fail(where, "give \"categories\" or \"appInfo\", not both");
        if (source.contains("categoryFiller") && !source.contains("categories"))
            Fail("categoryFiller", "goes with \"categories\"");
        if (source.contains("categories")) {
            file.appInfo = CategoryBlock(source);
            CheckHandheldSize(file.appInfo->size(), "categoryFiller", "makes the category block");
        } else if (source.contains("appInfo")) {
            file.appInfo = Hex(source["appInfo"], "appInfo");
            CheckHandheldSize(file.appInfo->size(), "appInfo", "the block takes");
        }
        if (source.contains("sortInfo")) {
            file.sortInfo = Hex(source["sortInfo"], "sortInfo");
            CheckHandheldSize(file.sortInfo->size(), "sortInfo", "the block takes");
        }
        if (source.contains("gap")) file.gap = Hex(source["gap"], "gap");

        if (file.IsResourceDatabase()) {
            if (source.contains("records")) Fail(where, "a resource database (attribute 0x0001) holds \"resources\"");
            const json none = json::array();
            const auto found = source.find("resources");
            const json& resources = found != source.end() ? *found : none;
            if (!resources.is_array()) Fail("resources", "must be a list");
            for (std::size_t i = 0; i < resources.size(); ++i) {
                const std::string at = "resources[" + std::to_string(i) + "]";
                CheckMembers(resources[i], at, {"type", "id", "hex"});
                if (!resources[i].contains("type") || !resources[i].contains("hex"))
                    Fail(at, "needs a \"type\" and \"hex\"");
                pdb::Resource resource;
                resource.type = FourCharCode(resources[i]["type"], at + ".type");
                resource.id = static_cast<std::uint16_t>(UnsignedMember(resources[i], "id", at, 0xFFFF, 0));
                resource.data = Hex(resources[i]["hex"], at + ".hex");
                CheckHandheldSize(resource.data.size(), at, "the resource takes");
                file.resources.push_back(std::move(resource));
            }
        } else {
            if (source.contains("resources")) Fail(where, "\"resources\" need the resource attribute 0x0001");
            const json none = json::array();
            const auto found = source.find("records");
            const json& records = found != source.end() ? *found : none;
            if (!records.is_array()) Fail("records", "must be a list");
            if (records.size() > 65535) Fail("records", "a database holds at most 65535 records");
            const ExerciseNames exercises = CollectExerciseNames(records);
            for (std::size_t i = 0; i < records.size(); ++i)
                file.records.push_back(BuildRecord(records[i], "records[" + std::to_string(i) + "]", exercises));
        }
        if (file.resources.size() > 65535) Fail("resources", "a database holds at most 65535 resources");
        // The file as a whole only of a size the readers take.
        std::uint64_t size = pdb::kHeaderSize + file.gap.size() + (file.appInfo ? file.appInfo->size() : 0) +
                             (file.sortInfo ? file.sortInfo->size() : 0);
        for (std::size_t i = 0; i < file.EntryCount(); ++i) {
            size += (file.IsResourceDatabase() ? pdb::kResourceEntrySize : pdb::kRecordEntrySize) + file.BytesOf(i).size;
        }
        if (size > pdb::kMaxDatabaseFileSize) {
            Fail(where, "makes a file of " + std::to_string(size) + " bytes, larger than a handheld database can be (" +
                            std::to_string(pdb::kMaxDatabaseFileSize) + ")");
        }
        out = std::move(file);
        return true;
    } catch (const Invalid& invalid) {
        error = invalid.message;
        return false;
    } catch (const nlohmann::json::exception& failure) {
        error = failure.what();
        return false;
    }
}

ojson DumpDatabase(const pdb::PdbFile& file) {
    ojson out;
    pdb::PdbFile plain;
    plain.SetName(file.Name());
    if (plain.nameField == file.nameField) {
        out["name"] = ShownText(file.Name());
    } else {
        out["nameField"] = ToHex(Bytes(file.nameField.begin(), file.nameField.end()));
    }
    out["type"] = FourCharText(file.type);
    out["creator"] = FourCharText(file.creator);
    out["attributes"] = HexNumber(file.attributes, 4);
    out["version"] = file.version;
    out["modificationNumber"] = file.modificationNumber;
    out["uniqueIdSeed"] = file.uniqueIdSeed;
    out["created"] = FormatDate(file.creationDate);
    out["modified"] = FormatDate(file.modificationDate);
    out["backedUp"] = FormatDate(file.backupDate);
    if (file.gap != pdb::Bytes(2, 0)) out["gap"] = ToHex(file.gap);

    korvel::CategoryBlock categories;
    if (file.appInfo) {
        bool decoded = false;
        if (korvel::DecodeCategories(*file.appInfo, categories)) {
            std::size_t used = 0;
            for (std::size_t i = 0; i < 16; ++i) {
                if (!categories.names[i].empty() || categories.ids[i] != 0 || (categories.changed & (1u << i)))
                    used = i + 1;
            }
            ojson list = ojson::array();
            for (std::size_t i = 0; i < used; ++i) {
                ojson category = {{"name", ShownText(categories.names[i])}, {"id", categories.ids[i]}};
                if (categories.changed & (1u << i)) category["changed"] = true;
                list.push_back(category);
            }
            ojson members = {{"categories", list}};
            if (!categories.filler.empty()) members["categoryFiller"] = ToHex(categories.filler);
            decoded = Rebuilds(members, *file.appInfo, [](const json& again) { return CategoryBlock(again); });
            if (decoded) {
                for (auto it = members.begin(); it != members.end(); ++it) out[it.key()] = it.value();
            }
        }
        if (!decoded) out["appInfo"] = ToHex(*file.appInfo);
    }
    if (file.sortInfo) out["sortInfo"] = ToHex(*file.sortInfo);

    if (file.IsResourceDatabase()) {
        ojson resources = ojson::array();
        for (const pdb::Resource& resource : file.resources) {
            resources.push_back(
                {{"type", FourCharText(resource.type)}, {"id", resource.id}, {"hex", ToHex(resource.data.OwnBytes())}});
        }
        out["resources"] = resources;
        return out;
    }

    // Log entries name their exercise when exactly one definition carries that ID and
    // no other definition has the same name; otherwise they give the ID.
    ExerciseNames exercises;
    std::map<std::uint32_t, std::vector<std::string>> namesOfId;
    for (const pdb::Record& record : file.records) {
        if ((record.attributes & pdb::kRecordCategoryMask) != korvel::kExerciseCategory) continue;
        const ojson dumped = DumpRecord(record, ExerciseNames(), {});
        if (!dumped.contains("exercise")) continue;
        const std::string name = dumped["exercise"]["name"].get<std::string>();
        exercises[name].push_back(record.uniqueId);
        namesOfId[record.uniqueId].push_back(name);
    }
    std::map<std::uint32_t, std::string> exerciseOfId;
    for (const auto& item : namesOfId) {
        if (item.second.size() == 1 && exercises[item.second.front()].size() == 1)
            exerciseOfId[item.first] = item.second.front();
    }
    ojson records = ojson::array();
    for (const pdb::Record& record : file.records) records.push_back(DumpRecord(record, exercises, exerciseOfId));
    out["records"] = records;
    return out;
}

}  // namespace tool
