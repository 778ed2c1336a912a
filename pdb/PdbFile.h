#pragma once
// A whole handheld database file (.pdb for records, .prc for resources), held in
// memory: header fields, the two information blocks and every record or resource (or,
// parsed with ParseShared, each record's place in the file's bytes).
// The byte layout is written down once, in PdbFile.cpp.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdb/BigEndian.h"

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

// A record's or resource's bytes: its own, or a part of the bytes of the file it was
// loaded from, which it shares (ParseShared) until it is given bytes of its own. Eight
// bytes whichever it holds, and its own bytes take the heap only when there are any: a
// table of 65,535 records stays small. Its own bytes read through OwnBytes(), data()
// and size(); a shared part reads as empty there, so code that may meet one reads
// through PdbFile::BytesOf, which reads either.
class EntryBytes {
public:
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    EntryBytes() noexcept = default;
    EntryBytes(Bytes bytes);  // NOLINT(google-explicit-constructor): written as the Bytes it holds
    EntryBytes(std::initializer_list<std::uint8_t> bytes) : EntryBytes(Bytes(bytes)) {}
    EntryBytes(const EntryBytes& other);
    EntryBytes(EntryBytes&& other) noexcept : bits(other.bits) { other.bits = 0; }
    EntryBytes& operator=(const EntryBytes& other);
    EntryBytes& operator=(EntryBytes&& other) noexcept;
    ~EntryBytes();

    // `size` bytes at `offset` of the file's bytes; false, holding nothing, when they
    // cannot be told apart from bytes of its own (2 GiB or more).
    bool Share(std::uint32_t offset, std::size_t size);
    bool IsShared() const { return (bits & 1) != 0; }
    std::uint32_t SharedOffset() const { return static_cast<std::uint32_t>(bits >> 32); }
    std::uint32_t SharedSize() const { return static_cast<std::uint32_t>(bits) >> 1; }

    // Its own bytes (empty when shared).
    const Bytes& OwnBytes() const;
    const std::uint8_t* data() const { return Own() != nullptr ? Own()->data() : nullptr; }
    std::size_t size() const { return Own() != nullptr ? Own()->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        *this = EntryBytes(Bytes(first, last));
    }

private:
    const Bytes* Own() const {
        return (bits & 1) == 0 ? reinterpret_cast<const Bytes*>(static_cast<std::uintptr_t>(bits)) : nullptr;
    }
    // 0: no bytes; a pointer to its own (never empty) Bytes; or, with the low bit set,
    // the shared part: offset in the high 32 bits, size above the low bit.
    std::uint64_t bits = 0;
};

bool operator==(const EntryBytes& a, const EntryBytes& b);
bool operator==(const EntryBytes& a, const Bytes& b);
bool operator==(const Bytes& a, const EntryBytes& b);
inline bool operator!=(const EntryBytes& a, const EntryBytes& b) { return !(a == b); }
inline bool operator!=(const EntryBytes& a, const Bytes& b) { return !(a == b); }
inline bool operator!=(const Bytes& a, const EntryBytes& b) { return !(a == b); }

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
    // Parse of a file; `error` begins with the path.
    static bool Load(const std::string& path, PdbFile& out, std::string& error);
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

// What the loaders put between a file's path and the reason Parse gives.
constexpr const char* kNotADatabase = "not a Palm database file: ";

// How many of a file's first bytes LooksLike needs: enough to tell a text from a binary
// file, and a workbook's first member from another zip's.
constexpr std::size_t kLooksLikeBytes = 512;

// What LooksLike says of text that is nothing in particular.
constexpr const char* kTextFile = "a text file";

// What a file that Parse refused looks like, from its first bytes, with what to do
// about it ("JSON text: run `korvel-handheld build` to make a .pdb"); empty when it
// looks like nothing in particular (a database that is damaged, say).
std::string LooksLike(const std::uint8_t* head, std::size_t size);

// For a file that looks like something else, "not a Palm database file but KIND" and
// the way out ("...: give a handheld folder of .pdb files, or ..."); empty otherwise.
std::string OfAnotherKind(const std::uint8_t* head, std::size_t size);

// The loaders' account of a file that Parse refused: for a file that looks like
// something else, what it is and the way out ("not a Palm database file but a PNG
// picture: give ..."); else kNotADatabase and `reason`, the detail of the damage.
std::string NotADatabase(const std::uint8_t* head, std::size_t size, const std::string& reason);

}  // namespace pdb
