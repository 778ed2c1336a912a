// The backup of a handheld database as a Palm database file (.pdb; the .prc layout
// for a resource database). Every number is big-endian. n records, entry size E (8,
// or 10 for a resource database), information blocks of A and S bytes (0: absent).
//
//   offset            size   field
//   0                 32     name field of the database list entry, byte for byte
//   32                2      database attributes (0x0001: resource database)
//   34                2      version
//   36                4      creation date        (all three dates: the handheld's
//   40                4      modification date     clock at the backup)
//   44                4      last backup date
//   48                4      modification number
//   52                4      application-information offset: 80 + n*E, or 0
//   56                4      sort-information offset: 80 + n*E + A, or 0
//   60                4      type
//   64                4      creator
//   68                4      unique-ID seed, 0
//   72                4      next record list, 0
//   76                2      n
//   78                n*E    entries, in index order:
//                              record:   data offset (4), attributes (1): flags in the
//                                        high nibble, category in the low one,
//                                        unique ID (3)
//                              resource: type (4), ID (2), data offset (4)
//   78 + n*E          2      gap, 0
//   80 + n*E          A      application-information block
//   80 + n*E + A      S      sort-information block
//   80 + n*E + A + S         every record's bytes, in index order, back to back
//
// A backup replaces the previous one only when it is complete: whatever the handheld
// cannot deliver (a record, a block whose size it has reported, the record count)
// leaves the previous file in place.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "korvel/LogDatabase.h"
#include "databases/DesktopFile.h"
#include "databases/HandheldDatabase.h"

namespace {

constexpr std::uint16_t kWorkBufferSize = 10248;
constexpr std::uint32_t kHeaderSize = 78;
constexpr std::uint32_t kGapSize = 2;
constexpr const char* kBackupSuffix = ".pdb";

// One information block as the backup holds it.
struct InfoBlock {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint16_t size = 0;
    std::uint32_t offset = 0;  // 0: absent
};

using BlockRead = std::int32_t(KORVEL_CDECL*)(std::uint8_t, InfoBlockDescriptor*);

// Learns the block's size through the work buffer, then reads it into a buffer of
// exactly that size. A block larger than the work buffer is known by the size the
// failed read reports. False when the block may exist but could not be read: only a
// database that says it has no such block (or an empty one) gets a backup without it.
bool ReadBlock(BlockRead read, std::uint8_t handle, std::uint8_t* work, std::uint16_t workSize, InfoBlock& block) {
    InfoBlockDescriptor sizing{};
    sizing.bufferSize = workSize;
    sizing.buffer = work;
    const std::int32_t result = read(handle, &sizing);
    const std::uint16_t size = sizing.byteCount;
    if (result == kSyncErrorNotFound || (result == 0 && size == 0)) return true;  // no block
    if (result != 0 && size <= workSize) return false;  // failed without saying how large it is

    block.bytes.reset(new (std::nothrow) std::uint8_t[size]);
    if (!block.bytes) return false;
    InfoBlockDescriptor reading{};
    reading.bufferSize = size;
    reading.buffer = block.bytes.get();
    if (read(handle, &reading) != 0 || reading.byteCount != size) return false;
    block.size = size;
    return true;
}

// The records' bytes, held back to back in index order until the data section is
// written: in chunks of 64 KiB rather than one allocation per record. A chunk that
// size comes from the heap the export's records have just left, where a larger one
// would be fresh memory of its own; a record (at most 65,535 bytes) still never spans
// two chunks, and a chunk is begun when the last one is too full.
class RecordCopies {
public:
    static constexpr std::size_t kChunkSize = std::size_t{1} << 16;

    RecordCopies() = default;
    RecordCopies(const RecordCopies&) = delete;
    RecordCopies& operator=(const RecordCopies&) = delete;
    ~RecordCopies() {
        while (first != nullptr) Release();
    }

    // Appends `size` bytes; false when memory cannot be had.
    bool Append(const std::uint8_t* bytes, std::uint32_t size) {
        if (size == 0) return true;
        if (last == nullptr || kChunkSize - last->used < size) {
            Chunk* chunk = new (std::nothrow) Chunk;
            if (chunk == nullptr) return false;
            (last != nullptr ? last->next : first) = chunk;
            last = chunk;
        }
        std::memcpy(last->bytes + last->used, bytes, size);
        last->used += size;
        return true;
    }

    // Writes every chunk's bytes in order and releases each once it is written.
    void WriteTo(DesktopFile& file) {
        while (first != nullptr) {
            file.Write(first->bytes, static_cast<std::uint32_t>(first->used));
            Release();
        }
    }

private:
    struct Chunk {
        Chunk* next = nullptr;
        std::size_t used = 0;
        std::uint8_t bytes[kChunkSize];
    };

    void Release() {
        Chunk* next = first->next;
        delete first;
        first = next;
        if (first == nullptr) last = nullptr;
    }

    Chunk* first = nullptr;
    Chunk* last = nullptr;
};

// What a record's entry is made of, held until the entries are written.
struct Entry {
    std::uint32_t offset;
    std::uint32_t recordId;      // a resource's type
    std::uint16_t recordIndex;   // a resource's ID
    std::uint8_t attributes;
    std::uint16_t category;
};

}  // namespace

std::int32_t HandheldDatabase::BackupToPdb(const char* fileName, const char* subdirectory) {
    backupInUse = false;
    DesktopFile file;
    file.SetSubdirectory(subdirectory);
    file.SetSyncProperties(syncProperties);

    DatabaseListEntry entry{};
    if (FindDatabaseEntry(entry) == 0) return 1;

    // Without the clock the dates of the database list are kept.
    std::uint32_t now = 0;
    if (SyncReadSysDateTime(&now) == 0) {
        entry.creationDate = now;
        entry.modificationDate = now;
    }

    if (fileName != nullptr) {
        file.SetFileName(fileName);
    } else {
        char name[kNameSize + sizeof ".pdb"];
        std::strcpy(name, databaseName);
        std::strcat(name, kBackupSuffix);
        file.SetFileName(name);
    }
    if (file.OpenFile(1) == 0) return 1;

    if (Open() == 0 || !WritePdb(entry, file)) {
        file.Discard();
        return 1;
    }
    file.Close();
    backupInUse = file.WasInUse();
    return file.WasReplaced() ? 0 : 1;
}

std::int32_t HandheldDatabase::FindDatabaseEntry(DatabaseListEntry& entry) {
    return ScanDatabaseList(
        [](const DatabaseListEntry& listed, const HandheldDatabase& manager) {
            const std::uint32_t listedCreator = listed.creator;
            const std::uint32_t listedType = listed.type;
            // Copies of the database under another name share its creator and type: the
            // backup takes the entry of the database whose records it holds.
            return listedCreator == manager.creator && listedType == manager.type &&
                   std::strncmp(listed.name, manager.databaseName, sizeof listed.name) == 0;
        },
        entry);
}

bool HandheldDatabase::WritePdb(DatabaseListEntry& entry, DesktopFile& file) {
    const std::uint16_t attributes = entry.attributes;
    const bool resource = (attributes & korvel::kResourceDatabase) != 0;
    const std::uint32_t entrySize = resource ? 10 : 8;

    std::uint16_t workSize = kWorkBufferSize;
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[workSize]);
    if (!work) return false;
    std::uint16_t count = 0;
    if (SyncGetDBRecordCount(handle, &count) != 0) return false;

    std::uint32_t next = kHeaderSize + count * entrySize + kGapSize;
    InfoBlock appInfo;
    InfoBlock sortInfo;
    if (!ReadBlock(SyncReadAppInfoBlock, handle, work.get(), workSize, appInfo)) return false;
    if (appInfo.size != 0) {
        appInfo.offset = next;
        next += appInfo.size;
    }
    if (!ReadBlock(SyncReadDBSortInfoBlock, handle, work.get(), workSize, sortInfo)) return false;
    if (sortInfo.size != 0) {
        sortInfo.offset = next;
        next += sortInfo.size;
    }

    // Everything is read before the first byte is written: the handheld's part of the
    // backup is over by then, whatever the file's writing waits for.
    RecordCopies copies;
    std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[count == 0 ? 1 : count]);
    if (!entries) return false;
    // Wider than a file offset, so that an impossible total is caught, not wrapped.
    std::uint64_t dataOffset = next;

    for (std::uint16_t i = 0; i < count; ++i) {
        RawRecordDescriptor descriptor{};
        descriptor.handle = handle;
        descriptor.recordIndex = i;
        descriptor.buffer = work.get();
        descriptor.bufferSize = workSize;
        descriptor.recordSize = workSize;
        auto read = [&]() {
            return resource ? SyncReadResRecordByIndex(&descriptor, 1) : SyncReadRecordAt(&descriptor);
        };
        if (read() != 0) {
            // Once more with a buffer of the size the failed read reported; the larger
            // buffer then serves every later record.
            // It never shrinks: a read that failed for another reason may report less.
            const std::uint32_t reported = descriptor.recordSize;
            const std::uint32_t wanted =
                reported >= SyncRecord::kMaxDataSize - 10 ? SyncRecord::kMaxDataSize : reported + 10;
            if (wanted > workSize) workSize = static_cast<std::uint16_t>(wanted);
            work.reset(new (std::nothrow) std::uint8_t[workSize]);
            if (!work) return false;
            descriptor = RawRecordDescriptor{};
            descriptor.handle = handle;
            descriptor.recordIndex = i;
            descriptor.buffer = work.get();
            descriptor.bufferSize = workSize;
            descriptor.recordSize = workSize;
            if (read() != 0) return false;
        }
        const std::uint32_t size = descriptor.recordSize;
        if (size > workSize) return false;

        if (!copies.Append(work.get(), size)) return false;

        entries[i] = Entry{static_cast<std::uint32_t>(dataOffset), descriptor.recordId, descriptor.recordIndex,
                           descriptor.attributes, static_cast<std::uint16_t>(descriptor.category)};
        dataOffset += size;
        if (dataOffset > UINT32_MAX) return false;
    }

    entry.backupDate = entry.modificationDate;
    char name[sizeof entry.name];
    std::memcpy(name, entry.name, sizeof name);
    file.Write(name, sizeof name);
    file.WriteU16(attributes);
    file.WriteU16(entry.version);
    file.WriteU32(entry.creationDate);
    file.WriteU32(entry.modificationDate);
    file.WriteU32(entry.backupDate);
    file.WriteU32(entry.modificationNumber);
    file.WriteU32(appInfo.offset);
    file.WriteU32(sortInfo.offset);
    file.WriteU32(entry.type);
    file.WriteU32(entry.creator);
    file.WriteU32(0);  // unique-ID seed
    file.WriteU32(0);  // next record list
    file.WriteU16(count);

    for (std::uint16_t i = 0; i < count; ++i) {
        const Entry& held = entries[i];
        if (resource) {
            file.WriteU32(held.recordId);  // the resource type
            file.WriteU16(held.recordIndex);  // the resource ID
            file.WriteU32(held.offset);
        } else {
            file.WriteU32(held.offset);
            file.WriteU8((held.attributes & 0xF0) | (held.category & 0x0F));
            // The low 24 bits of the ID, most significant byte first.
            file.WriteU8(held.recordId >> 16);
            file.WriteU8(held.recordId >> 8);
            file.WriteU8(held.recordId);
        }
    }
    file.WriteU16(0);  // gap
    if (appInfo.offset != 0) file.Write(appInfo.bytes.get(), appInfo.size);
    if (sortInfo.offset != 0) file.Write(sortInfo.bytes.get(), sortInfo.size);
    copies.WriteTo(file);
    return true;
}
