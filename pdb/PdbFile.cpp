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

#include <cstring>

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

}  // namespace pdb
