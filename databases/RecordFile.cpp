// The desktop record file: the records one after another, each a 12-byte header in
// handheld byte order followed by its data. There is no file header, no count and no
// trailer; a deleted record has no entry.
//
//   offset  size  content
//   0       4     data size, big-endian (at most 65535)
//   4       4     record ID, big-endian
//   8       1     category (low 8 bits)
//   9       2     reserved, written as 0, skipped when read
//   11      1     flags: 0x01 deleted, 0x02 archived, 0x04 dirty (only 0x02 is written)
//   12      size  the record's data
#include <cstring>
#include <new>

#include "abi/SyncLibrary.h"
#include "databases/HandheldOrder.h"
#include "databases/DesktopFile.h"

namespace {

constexpr std::uint8_t kFlagDeleted = 0x01;
constexpr std::uint8_t kFlagArchived = 0x02;
constexpr std::uint8_t kFlagDirty = 0x04;
constexpr std::uint32_t kEntryHeaderSize = 12;
constexpr std::uint32_t kFirstBufferSize = 5120;

}  // namespace

void DesktopFile::WriteRecords() {
    FileRecord work;
    for (std::int32_t i = 0; i < records.Count(); ++i) {
        records.PeekAt(i, work);
        if (work.IsDeleted() == 1) continue;
        WriteU32(work.GetDataSize());
        WriteU32(work.GetRecordId());
        WriteU8(work.GetCategory());
        WriteU8(0);
        WriteU8(0);
        WriteU8(work.IsArchived() ? kFlagArchived : 0);
        Write(work.GetData(), work.GetDataSize());
    }
    work.DetachData();
}

std::int32_t DesktopFile::ReadRecords(std::int32_t count, RecordList* list) {
    if (count == 0) return 0;
    RecordList& target = list != nullptr ? *list : records;
    std::uint32_t capacity = kFirstBufferSize;
    auto* buffer = new (std::nothrow) std::uint8_t[capacity];
    if (buffer == nullptr) return target.Count();
    FileRecord work;
    // Reading ends at the end of the file or at an entry that is cut short or larger
    // than a record can be: no record is invented from missing bytes.
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t header[kEntryHeaderSize];
        if (Read(header, kEntryHeaderSize) != kEntryHeaderSize) break;
        const std::uint32_t size = ReadHHDWord(header);
        if (size > SyncRecord::kMaxDataSize) break;
        if (size > capacity) {
            delete[] buffer;
            capacity = size + 1;
            buffer = new (std::nothrow) std::uint8_t[capacity];
            if (buffer == nullptr) break;
        }
        if (Read(buffer, size) != size) break;
        const std::uint8_t flags = header[11];
        work.SetRecordId(ReadHHDWord(header + 4));
        work.SetArchived((flags & kFlagArchived) != 0);
        work.SetDeleted((flags & kFlagDeleted) != 0);
        work.SetDirty((flags & kFlagDirty) != 0);
        if (work.SetData(buffer, static_cast<std::uint16_t>(size)) == 0) break;
        work.SetCategory(header[8]);
        target.Add(work);
        work.ReleaseData();
    }
    delete[] buffer;
    return target.Count();
}
