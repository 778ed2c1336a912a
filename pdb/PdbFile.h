#pragma once
// A whole handheld database file (.pdb for records, .prc for resources), held in
// memory: header fields, the two information blocks and every record or resource (or,
// parsed with ParseShared, each record's place in the file's bytes).
// The byte layout is written down once, in PdbFile.cpp.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdb/BigEndian.h"
#include "pdb/EntryBytes.h"

namespace pdb {

constexpr std::size_t kHeaderSize = 78;
constexpr std::size_t kNameFieldSize = 32;
constexpr std::size_t kRecordEntrySize = 8;
constexpr std::size_t kResourceEntrySize = 10;
// Database attribute flag: the database holds resources, not records.
constexpr std::uint16_t kResourceDatabase = 0x0001;

// Record attribute byte of a file: flags in the high nibble, category in the low one.
constexpr std::uint8_t kRecordDeleted = 0x80;
constexpr std::uint8_t kRecordDirty = 0x40;
constexpr std::uint8_t kRecordBusy = 0x20;
constexpr std::uint8_t kRecordSecret = 0x10;
constexpr std::uint8_t kRecordCategoryMask = 0x0F;

// What a file Parse refused is not, as the loaders tell it.
constexpr const char* kNotADatabase = "not a Palm database file";

// The account of a file that Parse refused, which a loader puts after the file's path:
// from its first bytes (`size` of them at `head`) and Parse's `reason`. The loaders' own,
// PlainAccount, says what the file is not and why ("not a Palm database file: truncated:
// ..."); a program passes one of its own where it tells what the file looks like instead.
using Account = std::string (*)(const std::uint8_t* head, std::size_t size, const std::string& reason);
std::string PlainAccount(const std::uint8_t* head, std::size_t size, const std::string& reason);

struct Record {
    std::uint8_t attributes = 0;
    std::uint32_t uniqueId = 0;  // 24 bits in the file
    EntryBytes data;
};

struct Resource {
    std::uint32_t type = 0;
    std::uint16_t id = 0;
    EntryBytes data;
};

struct ByteView {
    const std::uint8_t* data;
    std::size_t size;
};

// The sizes of a database file's parts, as Parse cuts them, without their bytes.
struct Shape {
    std::optional<std::size_t> appInfoSize;
    std::optional<std::size_t> sortInfoSize;
    std::vector<std::size_t> entrySizes;  // in entry order
};

struct PdbFile {
    // The 32 bytes of the name field as stored: the name, its terminator and whatever
    // follows it.
    std::array<char, kNameFieldSize> nameField{};
    std::uint16_t attributes = 0;
    std::uint16_t version = 0;
    std::uint32_t creationDate = 0;
    std::uint32_t modificationDate = 0;
    std::uint32_t backupDate = 0;
    std::uint32_t modificationNumber = 0;
    std::uint32_t type = 0;
    std::uint32_t creator = 0;
    std::uint32_t uniqueIdSeed = 0;
    // Absent blocks have offset 0 in the file; a present block may be empty.
    std::optional<Bytes> appInfo;
    std::optional<Bytes> sortInfo;
    // The bytes between the entry list and the first block or entry (the end of the
    // file when there is none): usually two zero bytes, kept as a file has them.
    Bytes gap = Bytes(2, 0);
    // Which list the file holds follows the resource flag of `attributes`.
    std::vector<Record> records;
    std::vector<Resource> resources;
    // The file's bytes that records and resources share (ParseShared); null otherwise.
    std::shared_ptr<const Bytes> sharedBytes;

    // The bytes of entry `i` of whichever list the file holds. Shared bytes are those of
    // this file: a record taken into another file takes its bytes along as `data`.
    ByteView BytesOf(std::size_t i) const {
        const EntryBytes& bytes = IsResourceDatabase() ? resources[i].data : records[i].data;
        if (!bytes.IsShared()) return ByteView{bytes.data(), bytes.size()};
        return SharedPart(bytes.SharedOffset(), bytes.SharedSize());
    }

    bool IsResourceDatabase() const { return (attributes & kResourceDatabase) != 0; }
    std::size_t EntryCount() const { return IsResourceDatabase() ? resources.size() : records.size(); }
    // The name up to its terminator.
    std::string Name() const;
    // Sets the name (at most 31 characters are kept) and zeroes the rest of the field.
    void SetName(const std::string& name);

    // The file's bytes in the usual layout: header, entries, the gap, the application
    // and sort information blocks, then the data in entry order.
    Bytes Serialize() const;

    // False when `bytes` are not a well-formed database file; `error` then says what
    // is wrong.
    static bool Parse(const Bytes& bytes, PdbFile& out, std::string& error);
    // Parse, but the records and resources share `bytes` instead of holding copies:
    // one buffer for a large file rather than one per entry. Read them with BytesOf.
    static bool ParseShared(std::shared_ptr<const Bytes> bytes, PdbFile& out, std::string& error);
    // Parse of a file; `error` begins with the path, and a file Parse refused is told by
    // `account`.
    static bool Load(const std::string& path, PdbFile& out, std::string& error, Account account = PlainAccount);
    // Everything Parse checks, from the file's `head` (its header and entry list, as
    // ReadFileHead gives them) and its size: `out` gets the header's fields (no entries,
    // no blocks), `shape` each part's size. False, with Parse's reason, when the file is
    // not well-formed.
    static bool ParseShape(const Bytes& head, std::size_t size, PdbFile& out, Shape& shape, std::string& error);
    // Writes Serialize() to `path`; `error` begins with the path.
    bool Save(const std::string& path, std::string& error) const;

private:
    ByteView SharedPart(std::uint32_t offset, std::uint32_t size) const;
};

inline ByteView PdbFile::SharedPart(std::uint32_t offset, std::uint32_t size) const {
    if (sharedBytes && std::size_t{offset} + size <= sharedBytes->size()) {
        return ByteView{sharedBytes->data() + offset, size};
    }
    return ByteView{nullptr, 0};
}

// The largest database file a handheld can hold; anything larger is not read. A
// handheld's memory is far smaller than this, and a file may claim no more than it.
constexpr std::uint64_t kMaxDatabaseFileSize = 128ull * 1024 * 1024;

// Reads a whole database file: only a regular file (a FIFO or a device is never waited
// on nor read), of at most kMaxDatabaseFileSize bytes, and at most as many bytes as it
// had when it was opened. False, with `reason` saying why ("not a regular file (a
// directory)", "cannot be opened: ...", "7000000000 bytes, larger than ..."), otherwise.
bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& reason);

// Reads a database file's header and entry list into `head` and its size into `size`,
// opening it as ReadWholeFile does, for a check that needs no more (ParseShape).
bool ReadFileHead(const std::string& path, Bytes& head, std::size_t& size, std::string& reason);

}  // namespace pdb
