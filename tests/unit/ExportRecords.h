/*
 * Lays out exercise and log records byte by byte, wraps them in SyncRecords and passes the list
 * through ExportFile to get back what it wrote. A test picks columns with Columns, builds the
 * values with Real, Integer and Text, and files the records with AddExercise and AddEntry.
 * ExportOf then turns the list into the text of the export. Multi-byte numbers are stored most
 * significant byte first throughout.
 */
#pragma once
// Building the handheld records of the export's tests, and running the export on them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/HotSyncTexts.h"
#include "output/ExportFile.h"
#include "korvel/Layout.h"
#include "tests/ExportReference.h"
#include "tests/TestSupport.h"

namespace export_test {

using test::Bytes;

// Grows the buffer with zeros when the word would end past it and never shrinks it. 302 is 0x012E
// and is stored as 01 2E.
inline void PutWord(Bytes& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

inline void PutDWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A real as stored: IEEE double, most significant byte first.
inline Bytes Real(double value) {
    std::uint64_t bits;
    // Copying the bytes gets at the bit pattern without an aliasing cast; 1.0 gives 3F F0 and six
    // zero bytes.
    std::memcpy(&bits, &value, sizeof bits);
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    return bytes;
}

inline Bytes Integer(std::uint16_t word) {
    return Bytes{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

// The closing zero is part of the stored text, so an empty string still takes one byte.
inline Bytes Text(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Appends by copying bytes (gcc 12 warns wrongly about vector::insert of a vector).
inline void Append(Bytes& to, const Bytes& part) {
    // An empty vector's data() may be null, which memcpy must not be given. The part must also be
    // another vector than the target, since the resize below would change its size too.
    if (part.empty()) return;
    const std::size_t at = to.size();
    to.resize(at + part.size());
    std::memcpy(to.data() + at, part.data(), part.size());
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) Append(all, part);
    return all;
}

// Mask bytes of single columns, by column number (1 to 31) in table order.
struct MaskBit {
    unsigned byte;
    std::uint8_t bit;
};
// The bits do not simply run on with the column number: 18 is in byte 2, 19 to 22 are in byte 3,
// and 23 is back in byte 2. The column is not range-checked.
inline MaskBit ColumnBit(int column) {
    static const MaskBit kBits[31] = {
        {0, 0x40}, {0, 0x20}, {0, 0x10}, {0, 0x08}, {0, 0x04}, {0, 0x02}, {0, 0x01}, {1, 0x80},
        {1, 0x40}, {1, 0x20}, {1, 0x10}, {1, 0x08}, {1, 0x04}, {1, 0x02}, {1, 0x01}, {2, 0x80},
        {2, 0x40}, {2, 0x20}, {3, 0x20}, {3, 0x10}, {3, 0x08}, {3, 0x04}, {2, 0x10}, {2, 0x08},
        {2, 0x04}, {2, 0x02}, {2, 0x01}, {3, 0x80}, {3, 0x40}, {3, 0x02}, {3, 0x01}};
    return kBits[column - 1];
}

using Mask = std::vector<std::uint8_t>;  // four bytes

// Bits are combined with OR, so order and repeats do not matter. Columns 1 and 8 give 40 80 00 00.
inline Mask Columns(std::initializer_list<int> columns) {
    Mask mask(4, 0);
    for (int column : columns) {
        const MaskBit b = ColumnBit(column);
        mask[b.byte] = static_cast<std::uint8_t>(mask[b.byte] | b.bit);
    }
    return mask;
}

// Column numbers of the table, for readable masks.
enum ColumnNumber {
    kCalories = 1, kDistance = 2, kLevel = 8, kPosWeight = 9, kPace = 11, kMotionRange = 12,
    kReps = 14, kSeatPsn = 15, kTime = 16, kCustomInt1 = 19, kCustomFlt1 = 21, kCustomFlt2 = 22,
    kBloodPress = 23, kRace = 24, kNotes = 29, kCustomString2 = 31,
};

// A zeroed head of 35 bytes with the mask at 10 to 13; the terminated name starts at 35.
inline Bytes ExerciseData(const Mask& enabled, const std::string& name) {
    Bytes bytes(35, 0);
    for (int i = 0; i < 4; ++i) bytes[10 + i] = enabled[i];
    Append(bytes, Text(name));
    return bytes;
}

struct Entry {
    std::uint32_t exercise = 0;
    std::uint16_t test = 302;
    std::uint32_t seconds = 0xBA8E95A8;  // 7 March 2003
    std::uint16_t sets = 1;
    Mask present = Mask(4, 0);
    // Appended as given and not checked against the present mask, so a test sets both to agree.
    Bytes values;
};

inline Bytes EntryData(const Entry& entry) {
    // The head is 44 bytes and zero wherever no field is set; the column values follow it
    // directly.
    Bytes bytes(44, 0);
    PutWord(bytes, 6, entry.test);
    PutDWord(bytes, 8, entry.seconds);
    PutDWord(bytes, 12, entry.exercise);
    PutWord(bytes, 30, entry.sets);
    for (int i = 0; i < 4; ++i) bytes[32 + i] = entry.present[i];
    Append(bytes, entry.values);
    return bytes;
}

inline void AddRecord(RecordList& list, std::uint32_t id, std::uint16_t category, const Bytes& data,
                      bool deleted = false) {
    SyncRecord record;
    record.SetRecordId(id);
    record.SetCategory(category);
    record.SetDeleted(deleted ? 1 : 0);
    // The length is passed in 16 bits, so the data must not exceed 65535 bytes.
    record.SetData(data.data(), static_cast<std::uint16_t>(data.size()));
    list.Add(record);
}

inline void AddExercise(RecordList& list, std::uint32_t id, const Mask& enabled, const std::string& name,
                        bool deleted = false) {
    AddRecord(list, id, korvel::kExerciseCategory, ExerciseData(enabled, name), deleted);
}

inline void AddEntry(RecordList& list, const Entry& entry, bool deleted = false) {
    // Every log entry gets the same record ID; only its contents tell it from another.
    AddRecord(list, 0x100000, korvel::kLogCategory, EntryData(entry), deleted);
}

using export_reference::CivilFromDays;

// An export into a fresh user directory.
class ExportRun {
public:
    ExportRun() {
        properties.syncType = 0;
        std::memset(properties.userDirectory, 0, sizeof properties.userDirectory);
        // Copies at most one byte less than the field holds, so the zero from the memset still
        // ends a path that was cut.
        std::strncpy(properties.userDirectory, dir.Path().c_str(), sizeof properties.userDirectory - 1);
        file.SetSyncProperties(&properties);
        file.SetFileName(korvel::kExportFileName);
    }

    std::string Path() const { return dir / korvel::kExportFileName; }

    // Takes the list's records, writes the export and returns the file's bytes as text.
    std::string Run(RecordList& list, bool* written = nullptr) {
        file.TakeRecords(list);
        const bool result = file.WriteExport();
        if (written != nullptr) *written = result;
        // The file is read whatever the export returned; callers learn of a failure only through
        // the flag.
        const Bytes bytes = test::ReadFile(Path());
        return std::string(bytes.begin(), bytes.end());
    }

    test::TempDir dir;
    SyncProperties properties;
    // Declared last and so destroyed first, before the properties whose address it was given and
    // the directory.
    ExportFile file;
};

// The file's bytes for the list, with the export's result checked.
inline std::string ExportOf(RecordList& list) {
    ExportRun run;
    bool written = false;
    std::string bytes = run.Run(list, &written);
    // Replaces whatever was read, so a failed export cannot pass a comparison with the expected
    // text.
    if (!written) bytes = "<export reported failure>";
    return bytes;
}

inline std::string Printable(const std::string& bytes) {
    return test::Printable(Bytes(bytes.begin(), bytes.end()));
}

}  // namespace export_test
