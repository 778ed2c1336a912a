// korvel-fuzz-seeds: writes the fuzz targets' seed corpora (fuzz/corpus/<target>/),
// or with --check compares the committed ones with what it would write.
//   korvel-fuzz-seeds [--check] CORPUS_DIR
// The seeds are the worked example of the export, every column kind, records cut
// short, and the same records as desktop record files and as handheld databases.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/ExportInput.h"
#include "korvel/Records.h"
#include "pdb/PdbFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::InputRecord;

// Appends the low `width` bytes of the value, highest first: 0x4062 with width 2 gives 40 62. The
// shift limits the width to 8.
void Put(Bytes& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites bytes in place, highest first, and grows the buffer with zeros when the field would
// pass its end. With `at` 10 and width 4, 0x00420040 lands in bytes 10 to 13 as 00 42 00 40.
void PutAt(Bytes& out, std::size_t at, std::uint64_t value, int width) {
    if (out.size() < at + static_cast<std::size_t>(width)) out.resize(at + static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// Takes the double's bits as an integer, so that Put fixes the byte order whatever the host's is:
// 135 is 0x4060E00000000000 and starts with 40 60.
void PutReal(Bytes& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put(out, bits, 8);
}

void PutText(Bytes& out, const char* text) {
    // The added 1 copies the terminating zero as well; CutShort relies on that when it removes the
    // last byte.
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// An exercise's data: 35 fixed bytes, zero but for the column mask at 10 to 13, then the
// zero-terminated name. "Bench Press" makes 35 + 12 = 47 bytes.
Bytes Exercise(std::uint32_t mask, const char* name) {
    Bytes data(35, 0);
    PutAt(data, 10, mask, 4);
    PutText(data, name);
    return data;
}

// The 44 fixed bytes of an entry. Callers append the values themselves, so nothing here ties
// `sets` and `present` to the bytes that follow; the cut-short seeds depend on that.
Bytes EntryHeader(std::uint16_t test, std::uint32_t seconds, std::uint32_t exercise, std::uint16_t sets,
                  std::uint32_t present) {
    Bytes data(44, 0);
    PutAt(data, 6, test, 2);
    PutAt(data, 8, seconds, 4);
    PutAt(data, 12, exercise, 4);
    PutAt(data, 30, sets, 2);
    PutAt(data, 32, present, 4);
    return data;
}

InputRecord Record(std::uint16_t category, std::uint32_t id, Bytes data, bool deleted = false) {
    InputRecord record;
    record.category = category;
    record.id = id;
    record.data = std::move(data);
    record.deleted = deleted;
    return record;
}

// The three records of the export's worked example.
std::vector<InputRecord> WorkedExample() {
    // The third argument is the ID of the exercise record below, which links the entry to it. The
    // mask has three bits set, and three groups of values follow: three reals, three integers and
    // a text, 44 + 24 + 6 + 10 = 84 bytes in all.
    Bytes first = EntryHeader(302, 0xBA8E95A8, 0x00A1B2C3, 3, 0x00420040);
    PutReal(first, 135);
    PutReal(first, 145.5);
    PutReal(first, 155);
    // Three two-byte integers in one call: 10, 8 and 0.
    Put(first, 0x000A00080000, 6);
    PutText(first, "felt good");
    Bytes second = EntryHeader(302, 0xBA90981C, 0x00A1B2C3, 0xFFFF, 0x40400000);
    PutReal(second, 20);
    PutReal(second, 12500);
    return {Record(2, 0x00A1B2C3, Exercise(0x00420040, "Bench Press")), Record(1, 0x00C00001, first),
            Record(1, 0x00C00002, second)};
}

// Every column enabled and present, two sets; entries that pass and fail the
// offset-6 test, one set and none, an entry before its exercise, a deleted exercise
// and records of other categories.
std::vector<InputRecord> EveryColumn() {
    const std::uint32_t all = 0x7FFFFFFF;  // the 31 column bits
    std::vector<InputRecord> records;
    Bytes values;
    for (const korvel::Column& column : korvel::kColumns) {
        const bool perSet = column.kind == korvel::ColumnKind::RealPerSet || column.kind == korvel::ColumnKind::IntegerPerSet;
        // Two values for a per-set column, to agree with the 2 sets in the header of `early`; a
        // single column gets just the first of the two values in the cases below.
        for (int set = 0; set < (perSet ? 2 : 1); ++set) {
            switch (column.kind) {
            case korvel::ColumnKind::RealPerSet:
            case korvel::ColumnKind::RealSingle: PutReal(values, set == 0 ? 1.0009765625 : 9999.99999999); break;
            case korvel::ColumnKind::IntegerPerSet:
            case korvel::ColumnKind::IntegerSingle: Put(values, set == 0 ? 9999 : 0x8000, 2); break;
            case korvel::ColumnKind::Text: PutText(values, "a\tb"); break;
            }
        }
    }
    // The values follow the order of kColumns, and the exercise ID 7 refers to a record that is
    // added only after this one.
    Bytes early = EntryHeader(302, 0, 7, 2, all);
    early.insert(early.end(), values.begin(), values.end());
    records.push_back(Record(1, 0x100, early));
    records.push_back(Record(2, 7, Exercise(all, "Everything")));
    records.push_back(Record(1, 0x101, EntryHeader(301, 0xFFFFFFFF, 7, 1, 0)));
    // Claims every column but carries no values: the data ends with the 44 fixed bytes.
    records.push_back(Record(1, 0x102, EntryHeader(302, 0xBA8E95A8, 7, 0, all)));
    records.push_back(Record(2, 8, Exercise(all, "Gone"), true));
    records.push_back(Record(1, 0x103, EntryHeader(302, 0xBA8E95A8, 8, 0xFFFF, 0)));
    records.push_back(Record(0, 9, Exercise(0, "Category 0")));
    // 258 is 0x0102, whose low byte is 2, the exercises' category: a reader that kept only that
    // byte would take this record for an exercise.
    records.push_back(Record(0x0102, 10, Exercise(0, "Category 258")));
    return records;
}

// Records that end before what would be read from them.
std::vector<InputRecord> CutShort() {
    Bytes noZero = Exercise(0x00420040, "Cut");
    noZero.pop_back();
    Bytes shortValues = EntryHeader(302, 0xBA8E95A8, 0x00A1B2C3, 3, 0x00420040);
    PutReal(shortValues, 135);
    // Two of the eight bytes of 145.5, so the second real stops in the middle.
    Put(shortValues, 0x4062, 2);
    Bytes openText = EntryHeader(302, 0xBA8E95A8, 0x00A1B2C3, 1, 0x00000040);
    openText.push_back('n');
    Bytes fixedOnly = EntryHeader(302, 0xBA8E95A8, 0x00A1B2C3, 1, 0);
    // Ends inside the fixed part: the exercise ID at 12 to 15 is still there, the set count at 30
    // is not.
    fixedOnly.resize(20);
    return {Record(2, 0x00A1B2C3, Exercise(0x00420040, "Bench Press")), Record(2, 5, noZero),
            Record(1, 1, shortValues), Record(1, 2, openText), Record(1, 3, fixedOnly), Record(2, 6, Bytes(20, 0))};
}

// A desktop record file: mode, count, then the entries as WriteRecords writes them
// (flags: 0x01 deleted, 0x02 archived, 0x04 dirty).
Bytes RecordFile(std::uint8_t mode, std::int16_t count, const std::vector<InputRecord>& records, std::uint8_t flags) {
    Bytes out{mode};
    // The count is the caller's and need not match the entries: Seeds passes 5 for three records
    // to make a file that promises more than it holds.
    Put(out, static_cast<std::uint16_t>(count), 2);
    for (const InputRecord& record : records) {
        Put(out, record.data.size(), 4);
        Put(out, record.id, 4);
        out.push_back(static_cast<std::uint8_t>(record.category));
        Put(out, 0, 2);
        // Each entry gets the same flags; the record's own `deleted` is not consulted here.
        out.push_back(flags);
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

struct Read {
    std::uint8_t mode;
    std::int32_t capacity;
};

// Input for a series of reads: the number of reads less one, five bytes per read (mode, then
// capacity), then the file's bytes. `reads` must hold 1 to 256 items, since the first byte has to
// hold the count less one. One read of capacity 4 starts 00 00 00 00 00 04.
Bytes Strings(const std::vector<Read>& reads, const std::string& file) {
    Bytes out{static_cast<std::uint8_t>(reads.size() - 1)};
    for (const Read& read : reads) {
        out.push_back(read.mode);
        Put(out, static_cast<std::uint32_t>(read.capacity), 4);
    }
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

Bytes Database(const std::string& name, std::uint32_t creator, const std::vector<InputRecord>& records) {
    pdb::PdbFile file;
    file.SetName(name);
    file.attributes = 0x0008;
    file.version = 1;
    // Fixed dates rather than the clock, since --check compares byte for byte.
    file.creationDate = 0xA0000001;
    file.modificationDate = 0xA0000002;
    file.type = 0x44415441;
    file.creator = creator;
    korvel::CategoryBlock categories;
    categories.names[0] = "Unfiled";
    // Slots 1 and 2 match the categories that WorkedExample gives its entries and its exercise.
    categories.names[1] = "Log";
    categories.names[2] = "Exercises";
    for (std::uint8_t i = 0; i < 16; ++i) categories.ids[i] = i;
    Bytes block;
    std::string error;
    korvel::EncodeCategories(categories, block, error);
    file.appInfo = block;
    for (const InputRecord& r : records) {
        pdb::Record record;
        // The category shares the byte with the deleted flag and keeps only its low four bits, 0
        // to 15.
        record.attributes = static_cast<std::uint8_t>((r.category & 0x0F) | (r.deleted ? pdb::kRecordDeleted : 0));
        record.uniqueId = r.id & 0xFFFFFF;
        record.data = r.data;
        file.records.push_back(record);
    }
    return file.Serialize();
}

// The worked example with record IDs that fit the handheld's 24 bits.
std::vector<InputRecord> HandheldExample() {
    std::vector<InputRecord> records = WorkedExample();
    records[1].id = 0x00C001;
    records[2].id = 0x00C002;
    return records;
}

struct Seed {
    std::string path;  // below the corpus directory
    Bytes bytes;
};

std::vector<Seed> Seeds() {
    const std::string longText(3000, 'x');
    std::vector<InputRecord> large = {Record(2, 1, Bytes(6000, 'a')), Record(1, 2, Bytes(10, 'b'))};
    std::vector<InputRecord> sample = WorkedExample();
    // 0xC1 is 193, which turns negative if the byte is read as signed.
    sample[1].category = 0xC1;  // a category above 127
    Bytes tooLarge = RecordFile(0, 3, {Record(1, 3, Bytes(4, 'c'))}, 0);
    // Offset 3 is the first entry's size field, after the mode byte and the two-byte count. Only 4
    // bytes of data follow it.
    PutAt(tooLarge, 3, 70000, 4);  // the entry claims more than a record can hold
    Bytes cutEntry = RecordFile(2, 5, WorkedExample(), 0x07);
    // The last entry ends with the eight bytes of a real, so taking 7 off leaves one of them.
    cutEntry.resize(cutEntry.size() - 7);
    // The zero is added as a char because a string built from a literal would stop at it.
    const std::string mixed = std::string("abcde") + '\0' + "ab" + '\xFF' + "tail";
    return {
        {"export/worked-example", fuzz::EncodeRecords(WorkedExample())},
        {"export/every-column", fuzz::EncodeRecords(EveryColumn())},
        {"export/cut-short", fuzz::EncodeRecords(CutShort())},
        {"record-file/worked-example", RecordFile(0, 3, sample, 0x02)},
        {"record-file/own-list-cut-short", cutEntry},
        {"record-file/large-entries", RecordFile(1, 4, large, 0x05)},
        {"record-file/too-large", tooLarge},
        {"cstring/capacity-4", Strings({{0, 4}}, std::string("abcde") + '\0' + "rest")},
        {"cstring/several", Strings({{0, 4}, {0, 3}, {0, 0}, {0, -1}, {1, 0}}, mixed)},
        {"cstring/own-buffer", Strings({{1, 5}, {0, 0x7FFFFFFF}}, longText + '\0' + "after")},
        {"pdb/worked-example.pdb", Database("Korvel Data", 0x4B6F5276, HandheldExample())},
        {"pdb/empty.pdb", Database("Korvel Data", 0x4B6F5276, {})},
        {"pdb/other-creator.pdb", Database("Korvel Data", 0x41424344, HandheldExample())},
    };
}

bool Same(const std::filesystem::path& path, const Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return held == bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: korvel-fuzz-seeds [--check] CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[argc - 1];
    int stale = 0;
    // Both modes walk the same list, so files in the corpus that are not on it are neither
    // compared nor removed. Checking goes on after a difference to report each one, while writing
    // stops at the first failure.
    for (const Seed& seed : Seeds()) {
        const std::filesystem::path path = corpus / seed.path;
        if (check) {
            if (!Same(path, seed.bytes)) {
                std::fprintf(stderr, "%s is missing or differs from what korvel-fuzz-seeds writes\n", path.c_str());
                ++stale;
            }
            continue;
        }
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        // A failed open leaves the stream in a failed state too, so it is reported here as well.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return stale == 0 ? 0 : 1;
}
