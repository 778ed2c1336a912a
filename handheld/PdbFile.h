#pragma once
// A whole handheld database file (.pdb for records, .prc for resources), held in
// memory: header fields, the two information blocks and every record or resource.
// The byte layout is written down once, in PdbFile.cpp.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handheld/BigEndian.h"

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

// A record's or resource's bytes: `data`, unless it still shares those of the file it
// was loaded from (ParseShared), which `sharedSize` bytes at `sharedOffset` of the
// file's bytes then are. PdbFile::BytesOf reads either.
struct Record {
    std::uint8_t attributes = 0;
    std::uint32_t uniqueId = 0;  // 24 bits in the file
    Bytes data;
    std::uint32_t sharedOffset = 0;
    std::uint32_t sharedSize = 0;
};

struct Resource {
    std::uint32_t type = 0;
    std::uint16_t id = 0;
    Bytes data;
    std::uint32_t sharedOffset = 0;
    std::uint32_t sharedSize = 0;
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
    // Which list the file holds follows the resource flag of `attributes`.
    std::vector<Record> records;
    std::vector<Resource> resources;
    // The file's bytes that records and resources share (ParseShared); null otherwise.
    std::shared_ptr<const Bytes> sharedBytes;

    // The bytes of entry `i` of whichever list the file holds. Shared bytes are those of
    // this file: a record taken into another file takes its bytes along as `data`.
    ByteView BytesOf(std::size_t i) const {
        const std::uint32_t sharedSize = IsResourceDatabase() ? resources[i].sharedSize : records[i].sharedSize;
        const std::uint32_t offset = IsResourceDatabase() ? resources[i].sharedOffset : records[i].sharedOffset;
        if (sharedSize > 0 && sharedBytes && std::size_t{offset} + sharedSize <= sharedBytes->size()) {
            return ByteView{sharedBytes->data() + offset, sharedSize};
        }
        const Bytes& own = IsResourceDatabase() ? resources[i].data : records[i].data;
        return ByteView{own.data(), own.size()};
    }

    bool IsResourceDatabase() const { return (attributes & kResourceDatabase) != 0; }
    std::size_t EntryCount() const { return IsResourceDatabase() ? resources.size() : records.size(); }
    // The name up to its terminator.
    std::string Name() const;
    // Sets the name (at most 31 characters are kept) and zeroes the rest of the field.
    void SetName(const std::string& name);

    // The file's bytes in the usual layout: header, entries, a 2-byte gap, the
    // application and sort information blocks, then the data in entry order.
    Bytes Serialize() const;

    // False when `bytes` are not a well-formed database file; `error` then says what
    // is wrong.
    static bool Parse(const Bytes& bytes, PdbFile& out, std::string& error);
    // Parse, but the records and resources share `bytes` instead of holding copies:
    // one buffer for a large file rather than one per entry. Read them with BytesOf.
    static bool ParseShared(std::shared_ptr<const Bytes> bytes, PdbFile& out, std::string& error);
    // Parse of a file; `error` begins with the path.
    static bool Load(const std::string& path, PdbFile& out, std::string& error);
    // Everything Parse checks, from the file's `head` (its header and entry list, as
    // ReadFileHead gives them) and its size: `out` gets the header's fields (no entries,
    // no blocks), `shape` each part's size. False, with Parse's reason, when the file is
    // not well-formed.
    static bool ParseShape(const Bytes& head, std::size_t size, PdbFile& out, Shape& shape, std::string& error);
    // Writes Serialize() to `path`; `error` begins with the path.
    bool Save(const std::string& path, std::string& error) const;
};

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

// What the loaders put between a file's path and the reason Parse gives.
constexpr const char* kNotADatabase = "not a Palm database file: ";

}  // namespace pdb
