// The handheld database file. Every number is big-endian.
//
//   offset  width  field
//        0     32  name, zero-terminated within the field
//       32      2  database attributes (0x0001: resource database)
//       34      2  version
//       36      4  creation date      (seconds since 1 January 1904)
//       40      4  modification date
//       44      4  last backup date
//       48      4  modification number
//       52      4  application-information offset (0: no block)
//       56      4  sort-information offset (0: no block)
//       60      4  type
//       64      4  creator
//       68      4  unique-ID seed
//       72      4  next record list (always 0: one list per file)
//       76      2  number of entries, n
//       78  n x E  entries: records (E = 8)  data offset 4, attributes 1, unique ID 3
//                           resources (E = 10) type 4, ID 2, data offset 4
//                  a gap, usually of 2 zero bytes
//                  application-information block, sort-information block, then the
//                  data of each entry in entry order.
//
// A block or entry ends where the next thing in that order begins (the last at the end
// of the file), so the offsets must never go backwards.
#include "pdb/PdbFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/System.h"

namespace pdb {
namespace {

std::string Number(std::size_t value) { return std::to_string(value); }

// The parts of a file in the order they must follow, read straight from its header and
// entry list: the blocks that are present, then the entries. A file of many entries is
// checked and cut without a table of its parts, and a part gets a name only for a message.
struct Layout {
    enum Kind : std::uint8_t { kAppInfo, kSortInfo, kEntry };
    const std::uint8_t* entries = nullptr;  // the first entry
    std::size_t entrySize = 0;
    std::size_t offsetField = 0;  // where an entry's data offset is
    std::size_t count = 0;
    std::size_t blocks = 0;
    std::uint32_t blockOffset[2] = {};
    Kind blockKind[2] = {};
    const char* kind = "record";

    std::size_t Parts() const { return blocks + count; }
    std::uint32_t Offset(std::size_t i) const {
        return i < blocks ? blockOffset[i] : GetU32(entries + (i - blocks) * entrySize + offsetField);
    }
    // Where part `i` ends: where the next begins, the last at the end of the file.
    std::size_t End(std::size_t i, std::size_t size) const { return i + 1 < Parts() ? Offset(i + 1) : size; }
    std::string Describe(std::size_t i) const {
        if (i >= blocks) return std::string(kind) + " " + Number(i - blocks);
        return blockKind[i] == kAppInfo ? "the application-information block" : "the sort-information block";
    }
};

}  // namespace

// EntryBytes -----------------------------------------------------------------------

static_assert(sizeof(EntryBytes) == 8, "a record's bytes take eight bytes of the record table");

EntryBytes::EntryBytes(Bytes bytes) {
    if (!bytes.empty()) bits = reinterpret_cast<std::uintptr_t>(new Bytes(std::move(bytes)));
}

EntryBytes::EntryBytes(const EntryBytes& other) : bits(other.bits) {
    if (other.Own() != nullptr) bits = reinterpret_cast<std::uintptr_t>(new Bytes(*other.Own()));
}

EntryBytes& EntryBytes::operator=(const EntryBytes& other) {
    if (this != &other) *this = EntryBytes(other);
    return *this;
}

EntryBytes& EntryBytes::operator=(EntryBytes&& other) noexcept {
    if (this != &other) {
        delete Own();
        bits = other.bits;
        other.bits = 0;
    }
    return *this;
}

EntryBytes::~EntryBytes() { delete Own(); }

bool EntryBytes::Share(std::uint32_t offset, std::size_t size) {
    *this = EntryBytes();
    if (size >= (std::size_t{1} << 31)) return false;
    // An empty part needs nothing shared: it reads as empty either way.
    if (size > 0) bits = (std::uint64_t{offset} << 32) | (std::uint64_t{size} << 1) | 1;
    return true;
}

const Bytes& EntryBytes::OwnBytes() const {
    static const Bytes none;
    return Own() != nullptr ? *Own() : none;
}

bool operator==(const EntryBytes& a, const EntryBytes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
bool operator==(const EntryBytes& a, const Bytes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
bool operator==(const Bytes& a, const EntryBytes& b) { return b == a; }

std::string PdbFile::Name() const {
    std::size_t length = 0;
    while (length < kNameFieldSize && nameField[length] != '\0') ++length;
    return std::string(nameField.data(), length);
}

void PdbFile::SetName(const std::string& name) {
    nameField.fill('\0');
    const std::size_t length = name.size() < kNameFieldSize - 1 ? name.size() : kNameFieldSize - 1;
    std::memcpy(nameField.data(), name.data(), length);
}

Bytes PdbFile::Serialize() const {
    const bool resource = IsResourceDatabase();
    const std::size_t count = EntryCount();
    const std::size_t entrySize = resource ? kResourceEntrySize : kRecordEntrySize;
    std::size_t next = kHeaderSize + count * entrySize + gap.size();
    const std::size_t appInfoOffset = appInfo ? next : 0;
    if (appInfo) next += appInfo->size();
    const std::size_t sortInfoOffset = sortInfo ? next : 0;
    if (sortInfo) next += sortInfo->size();

    Bytes out;
    for (char c : nameField) PutU8(out, static_cast<std::uint8_t>(c));
    PutU16(out, attributes);
    PutU16(out, version);
    PutU32(out, creationDate);
    PutU32(out, modificationDate);
    PutU32(out, backupDate);
    PutU32(out, modificationNumber);
    PutU32(out, static_cast<std::uint32_t>(appInfoOffset));
    PutU32(out, static_cast<std::uint32_t>(sortInfoOffset));
    PutU32(out, type);
    PutU32(out, creator);
    PutU32(out, uniqueIdSeed);
    PutU32(out, 0);
    PutU16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (resource) {
            PutU32(out, resources[i].type);
            PutU16(out, resources[i].id);
            PutU32(out, static_cast<std::uint32_t>(next));
        } else {
            PutU32(out, static_cast<std::uint32_t>(next));
            PutU8(out, records[i].attributes);
            PutU8(out, static_cast<std::uint8_t>(records[i].uniqueId >> 16));
            PutU8(out, static_cast<std::uint8_t>(records[i].uniqueId >> 8));
            PutU8(out, static_cast<std::uint8_t>(records[i].uniqueId));
        }
        next += BytesOf(i).size;
    }
    out.insert(out.end(), gap.begin(), gap.end());
    if (appInfo) out.insert(out.end(), appInfo->begin(), appInfo->end());
    if (sortInfo) out.insert(out.end(), sortInfo->begin(), sortInfo->end());
    for (std::size_t i = 0; i < count; ++i) {
        const ByteView data = BytesOf(i);
        out.insert(out.end(), data.data, data.data + data.size);
    }
    return out;
}

namespace {

// The checks of Parse, which need only the header, the entry list and the file's size:
// `at` holds the first bytes of a file of `size` bytes, at least its header and entry
// list where the file has them (`available` of them). Fills `file` with the header's
// fields and `layout` with where each part begins, in file order.
bool ParseLayout(const std::uint8_t* at, std::size_t available, std::size_t size, PdbFile& file, Layout& layout,
                 std::string& error) {
    if (size < kHeaderSize) {
        error = "truncated: " + Number(size) + " bytes, shorter than the " + Number(kHeaderSize) +
                "-byte header";
        return false;
    }
    if (available < kHeaderSize) {
        error = "the header could not be read";
        return false;
    }
    std::memcpy(file.nameField.data(), at, kNameFieldSize);
    if (std::memchr(at, 0, kNameFieldSize) == nullptr) {
        error = "the database name has no terminator within its " + Number(kNameFieldSize) + " bytes";
        return false;
    }
    file.attributes = GetU16(at + 32);
    file.version = GetU16(at + 34);
    file.creationDate = GetU32(at + 36);
    file.modificationDate = GetU32(at + 40);
    file.backupDate = GetU32(at + 44);
    file.modificationNumber = GetU32(at + 48);
    const std::uint32_t appInfoOffset = GetU32(at + 52);
    const std::uint32_t sortInfoOffset = GetU32(at + 56);
    file.type = GetU32(at + 60);
    file.creator = GetU32(at + 64);
    file.uniqueIdSeed = GetU32(at + 68);
    const std::uint32_t nextList = GetU32(at + 72);
    const std::size_t count = GetU16(at + 76);
    if (nextList != 0) {
        error = "a second record list is chained at offset " + Number(nextList) +
                "; only files with a single list are read";
        return false;
    }

    const bool resource = file.IsResourceDatabase();
    layout = Layout();
    layout.kind = resource ? "resource" : "record";
    layout.entrySize = resource ? kResourceEntrySize : kRecordEntrySize;
    layout.offsetField = resource ? 6 : 0;
    layout.count = count;
    const std::size_t listEnd = kHeaderSize + count * layout.entrySize;
    const std::string kind = layout.kind;
    if (listEnd > size) {
        error = "the " + kind + " list of " + Number(count) + " entries ends at byte " + Number(listEnd) +
                ", past the end of the file (" + Number(size) + " bytes)";
        return false;
    }
    if (listEnd > available) {
        error = "the " + kind + " list could not be read";
        return false;
    }
    layout.entries = at + kHeaderSize;
    if (appInfoOffset != 0) {
        layout.blockOffset[layout.blocks] = appInfoOffset;
        layout.blockKind[layout.blocks++] = Layout::kAppInfo;
    }
    if (sortInfoOffset != 0) {
        layout.blockOffset[layout.blocks] = sortInfoOffset;
        layout.blockKind[layout.blocks++] = Layout::kSortInfo;
    }

    // In file order, each part is checked against the list, the file's end and the part
    // before it; the first one out of place is the one named.
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < layout.Parts(); ++i) {
        const std::uint32_t offset = layout.Offset(i);
        if (offset < listEnd) {
            error = layout.Describe(i) + " begins at byte " + Number(offset) + ", inside the header and " + kind +
                    " list (which end at byte " + Number(listEnd) + ")";
            return false;
        }
        if (offset > size) {
            error = layout.Describe(i) + " begins at byte " + Number(offset) + ", past the end of the file (" +
                    Number(size) + " bytes)";
            return false;
        }
        if (i > 0 && offset < previous) {
            error = "offsets out of order: " + layout.Describe(i) + " begins at byte " + Number(offset) +
                    ", before " + layout.Describe(i - 1) + " (byte " + Number(previous) + ")";
            return false;
        }
        previous = offset;
    }
    return true;
}

// Parse and ParseShared: with `shared`, whose bytes `at` are, the entries' parts point
// into it.
bool ParseParts(const std::uint8_t* at, std::size_t size, const std::shared_ptr<const Bytes>& shared,
                PdbFile& out, std::string& error) {
    PdbFile file;
    Layout layout;
    if (!ParseLayout(at, size, size, file, layout, error)) return false;
    const std::size_t listEnd = kHeaderSize + layout.count * layout.entrySize;
    file.gap.assign(at + listEnd, at + (layout.Parts() > 0 ? layout.Offset(0) : size));
    for (std::size_t i = 0; i < layout.blocks; ++i) {
        Bytes part(at + layout.blockOffset[i], at + layout.End(i, size));
        (layout.blockKind[i] == Layout::kAppInfo ? file.appInfo : file.sortInfo) = std::move(part);
    }
    const bool resource = file.IsResourceDatabase();
    if (resource) {
        file.resources.resize(layout.count);
    } else {
        file.records.resize(layout.count);
    }
    const std::uint8_t* entry = layout.entries;
    std::uint32_t begin = layout.count > 0 ? layout.Offset(layout.blocks) : 0;
    for (std::size_t n = 0; n < layout.count; ++n, entry += layout.entrySize) {
        const std::size_t end = layout.End(layout.blocks + n, size);
        EntryBytes* data = nullptr;
        if (resource) {
            Resource& r = file.resources[n];
            r.type = GetU32(entry);
            r.id = GetU16(entry + 4);
            data = &r.data;
        } else {
            Record& r = file.records[n];
            r.attributes = entry[4];
            r.uniqueId = (std::uint32_t{entry[5]} << 16) | (std::uint32_t{entry[6]} << 8) | entry[7];
            data = &r.data;
        }
        if (!shared || !data->Share(begin, end - begin)) *data = Bytes(at + begin, at + end);
        begin = static_cast<std::uint32_t>(end);
    }
    file.sharedBytes = shared;
    out = std::move(file);
    return true;
}

}  // namespace

bool PdbFile::Parse(const Bytes& bytes, PdbFile& out, std::string& error) {
    return ParseParts(bytes.data(), bytes.size(), nullptr, out, error);
}

bool PdbFile::ParseShared(std::shared_ptr<const Bytes> bytes, PdbFile& out, std::string& error) {
    if (!bytes) bytes = std::make_shared<const Bytes>();
    return ParseParts(bytes->data(), bytes->size(), bytes, out, error);
}

namespace {

// Opens a database file for reading: only a regular file (a FIFO or a device is never
// waited on nor read) of at most kMaxDatabaseFileSize bytes; `size` is the size it has.
// Null, with `reason`, otherwise.
std::FILE* OpenDatabaseFile(const std::string& path, std::uint64_t& size, std::string& reason) {
    std::FILE* file = platform::OpenRegularFile(path, size, reason);
    if (file != nullptr && size > kMaxDatabaseFileSize) {
        reason = std::to_string(size) + " bytes, larger than the largest database a handheld holds (" +
                 std::to_string(kMaxDatabaseFileSize / (1024 * 1024)) + " MiB)";
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Closes a file read into `bytes`, keeping the `read` bytes that arrived; false, with
// `reason`, when reading failed.
bool CloseAfterReading(std::FILE* file, Bytes& bytes, std::size_t read, std::string& reason) {
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    bytes.resize(read);
    if (!ok) reason = "cannot be read";
    return ok;
}

}  // namespace

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& reason) {
    bytes.clear();
    std::uint64_t size = 0;
    std::FILE* file = OpenDatabaseFile(path, size, reason);
    if (file == nullptr) return false;
    // No more than the size it had: a file that grows meanwhile is not followed.
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t read = size == 0 ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    return CloseAfterReading(file, bytes, read, reason);
}

bool ReadFileHead(const std::string& path, Bytes& head, std::size_t& size, std::string& reason) {
    head.clear();
    std::uint64_t fileSize = 0;
    std::FILE* file = OpenDatabaseFile(path, fileSize, reason);
    if (file == nullptr) return false;
    size = static_cast<std::size_t>(fileSize);
    // The header says how long the entry list is; nothing past the file's size is read.
    head.resize(size < kHeaderSize ? size : kHeaderSize);
    std::size_t read = head.empty() ? 0 : std::fread(head.data(), 1, head.size(), file);
    if (read == kHeaderSize) {
        const bool resource = (GetU16(head.data() + 32) & kResourceDatabase) != 0;
        std::size_t listEnd =
            kHeaderSize + GetU16(head.data() + 76) * (resource ? kResourceEntrySize : kRecordEntrySize);
        if (listEnd > size) listEnd = size;
        head.resize(listEnd);
        read += std::fread(head.data() + kHeaderSize, 1, listEnd - kHeaderSize, file);
    }
    return CloseAfterReading(file, head, read, reason);
}

namespace {

bool StartsWith(const std::uint8_t* head, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
}

// Whether the bytes read as text: UTF-8 or Windows-1252 without control characters but
// TAB, CR and LF, a zero byte only where the HotSync's export ends a cell (zero, TAB).
bool ReadsAsText(const std::uint8_t* head, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = head[i];
        if (c == 0 && i + 1 < size && head[i + 1] == '\t') continue;
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
        if (c == 0x7F) return false;
    }
    return true;
}

}  // namespace

namespace {

// The way out for a file of another kind that says none of its own.
constexpr const char* kGiveADatabase =
    ": give a handheld folder of .pdb files, or the HotSync's backup Backup/Korvel_DB.pdb";

// A zip whose first member is a part of an Office Open XML package, as every .xlsx
// writer puts one first.
bool IsXlsx(const std::uint8_t* head, std::size_t size) {
    if (size < 30) return false;
    const std::size_t length = head[26] | (std::size_t{head[27]} << 8);
    if (30 + length > size) return false;
    const std::string name(reinterpret_cast<const char*>(head) + 30, length);
    return name == "[Content_Types].xml" || name.compare(0, 3, "xl/") == 0 || name.compare(0, 6, "_rels/") == 0 ||
           name.compare(0, 9, "docProps/") == 0;
}

}  // namespace

std::string LooksLike(const std::uint8_t* head, std::size_t size) {
    struct Magic {
        const char* bytes;
        std::size_t length;
        const char* kind;
    };
    static const Magic kMagics[] = {
        {"\xFF\xD8\xFF", 3, "a JPEG picture"},
        {"\x89PNG\r\n\x1A\n", 8, "a PNG picture"},
        {"GIF87a", 6, "a GIF picture"},
        {"GIF89a", 6, "a GIF picture"},
        {"II*\0", 4, "a TIFF picture"},
        {"MM\0*", 4, "a TIFF picture"},
        {"BM", 2, "a BMP picture"},
        {"%PDF-", 5, "a PDF document"},
        {"PK\x05\x06", 4, "a zip archive (an empty one)"},
        {"\x1F\x8B", 2, "a gzip-compressed file: unpack it first"},
        {"\xFD" "7zXZ\0", 6, "an xz-compressed file: unpack it first"},
        {"BZh", 3, "a bzip2-compressed file: unpack it first"},
        {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive: unpack it first"},
        {"Rar!\x1A\x07", 6, "a RAR archive: unpack it first"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, "an .xls workbook (or another Office document)"},
    };
    if (size == 0) return "an empty file";
    if (StartsWith(head, size, "PK\x03\x04", 4)) {
        if (IsXlsx(head, size)) {
            return "an .xlsx workbook, which is made from the log: give the handheld folder or the backup "
                   "Backup/Korvel_DB.pdb it was made from";
        }
        return "a zip archive: unpack it first";
    }
    for (const Magic& magic : kMagics) {
        if (StartsWith(head, size, magic.bytes, magic.length)) return magic.kind;
    }
    if (size >= 12 && StartsWith(head, size, "RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0) {
        return "a WebP picture";
    }
    std::size_t at = StartsWith(head, size, "\xEF\xBB\xBF", 3) ? 3 : 0;  // a UTF-8 byte-order mark
    while (at < size && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
    if (!ReadsAsText(head, size)) return std::string();
    if (at < size && (head[at] == '{' || head[at] == '[')) return "JSON text: run `korvel-handheld build` to make a .pdb";
    // The HotSync's export ends each cell with a zero byte and a TAB.
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (head[i] == 0 && head[i + 1] == '\t') {
            return "a HotSync export, which is made from the handheld: give the backup Backup/Korvel_DB.pdb instead";
        }
    }
    return kTextFile;
}

std::string OfAnotherKind(const std::uint8_t* head, std::size_t size) {
    const std::string kind = LooksLike(head, size < kLooksLikeBytes ? size : kLooksLikeBytes);
    if (kind.empty()) return kind;
    const bool saysTheWayOut = kind.find(':') != std::string::npos;
    return "not a Palm database file but " + kind + (saysTheWayOut ? "" : kGiveADatabase);
}

std::string NotADatabase(const std::uint8_t* head, std::size_t size, const std::string& reason) {
    // The record list's account of a picture or an archive would only mislead.
    const std::string other = OfAnotherKind(head, size);
    return other.empty() ? kNotADatabase + reason : other;
}

bool PdbFile::Load(const std::string& path, PdbFile& out, std::string& error) {
    Bytes bytes;
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        error = path + ": " + reason;
        return false;
    }
    if (!Parse(bytes, out, reason)) {
        error = path + ": " + NotADatabase(bytes.data(), bytes.size(), reason);
        return false;
    }
    return true;
}

bool PdbFile::ParseShape(const Bytes& head, std::size_t size, PdbFile& out, Shape& shape, std::string& error) {
    PdbFile parsed;
    Layout layout;
    if (!ParseLayout(head.data(), head.size(), size, parsed, layout, error)) return false;
    shape = Shape();
    for (std::size_t i = 0; i < layout.blocks; ++i) {
        (layout.blockKind[i] == Layout::kAppInfo ? shape.appInfoSize : shape.sortInfoSize) =
            layout.End(i, size) - layout.blockOffset[i];
    }
    shape.entrySizes.resize(layout.count);
    for (std::size_t n = 0; n < layout.count; ++n) {
        const std::size_t i = layout.blocks + n;
        shape.entrySizes[n] = layout.End(i, size) - layout.Offset(i);
    }
    out = std::move(parsed);
    return true;
}

bool PdbFile::Save(const std::string& path, std::string& error) const {
    const Bytes bytes = Serialize();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot be created";
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = path + ": could not be written completely";
        return false;
    }
    return true;
}

}  // namespace pdb
