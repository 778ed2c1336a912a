// Fuzz target (libFuzzer): DesktopFile::ReadRecords over any file. The input is
//
//   size  content
//   1     mode: 0x01 read into the manager's own records (a null list), 0x02 the list
//         holds a record before the reading
//   2     the count of entries to read, big-endian, signed
//   rest  the desktop record file
//
// ReadRecords must stop cleanly at the end of the file, at an entry cut short or at
// one larger than a record can be, and give exactly the entries before that; writing
// the list again with WriteRecords must give those entries back in their written form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "databases/DesktopFile.h"
#include "fuzz/ScratchDirectory.h"
#include "pdb/BigEndian.h"
#include "records/RecordList.h"

namespace {

constexpr const char* kFileName = "records.dat";
constexpr const char* kWrittenName = "written.dat";
constexpr std::uint32_t kEarlierId = 0xDEADBEEF;

struct Entry {
    std::uint32_t id;
    std::uint8_t category;
    std::uint8_t flags;
    const std::uint8_t* data;
    std::uint32_t size;
};

// The entries a careful reader takes from the file.
std::vector<Entry> ReferenceEntries(const std::uint8_t* file, std::size_t size, std::int32_t count) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (size - at < 12) break;
        const std::uint32_t dataSize = pdb::GetU32(file + at);
        if (dataSize > 65535 || size - at - 12 < dataSize) break;
        entries.push_back({pdb::GetU32(file + at + 4), file[at + 8], file[at + 11], file + at + 12, dataSize});
        at += 12 + dataSize;
    }
    return entries;
}

void Fail(const char* what, long index) {
    std::fprintf(stderr, "%s (record %ld)\n", what, index);
    std::abort();
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SyncProperties properties;
    fuzz::PointAt(properties, fuzz::ScratchDirectory());
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const auto count = static_cast<std::int32_t>(static_cast<std::int16_t>(pdb::GetU16(data + 1)));
    const std::uint8_t* file = data + 3;
    const std::size_t fileSize = size - 3;
    fuzz::WriteScratchFile(fuzz::ScratchPath(kFileName), file, fileSize);

    DesktopFile reader;
    reader.SetSyncProperties(&properties);
    reader.SetFileName(kFileName);
    if (reader.OpenFile(0) != 1) Fail("the record file cannot be opened", -1);
    RecordList given;
    RecordList& target = (mode & 0x01) != 0 ? reader.GetRecords() : given;
    const bool earlier = (mode & 0x02) != 0;
    if (earlier) {
        SyncRecord record;
        record.SetRecordId(kEarlierId);
        record.SetData(reinterpret_cast<const std::uint8_t*>("x"), 1);
        target.Add(record);
    }
    const std::int32_t result = reader.ReadRecords(count, (mode & 0x01) != 0 ? nullptr : &given);
    reader.Close();

    const std::vector<Entry> expected = count == 0 ? std::vector<Entry>() : ReferenceEntries(file, fileSize, count);
    const auto before = static_cast<std::int32_t>(earlier ? 1 : 0);
    if (target.Count() != before + static_cast<std::int32_t>(expected.size())) Fail("wrong number of records", target.Count());
    if (result != (count == 0 ? 0 : target.Count())) Fail("wrong result", result);

    std::string rewritten;
    SyncRecord work;
    for (std::int32_t i = 0; i < target.Count(); ++i) {
        if (target.PeekAt(i, work) == 0) Fail("a record cannot be looked at", i);
        const bool deleted = work.IsDeleted() != 0;
        const bool archived = work.IsArchived() != 0;
        const std::uint8_t* bytes = work.GetData();
        const std::uint32_t bytesSize = work.GetDataSize();
        if (i >= before) {
            const Entry& e = expected[static_cast<std::size_t>(i - before)];
            if (work.GetRecordId() != e.id || work.GetCategory() != e.category || archived != ((e.flags & 0x02) != 0) ||
                deleted != ((e.flags & 0x01) != 0) || (work.IsDirty() != 0) != ((e.flags & 0x04) != 0) ||
                bytesSize != e.size || (e.size > 0 && std::memcmp(bytes, e.data, e.size) != 0) ||
                work.IsOnHandheld() != 0)
                Fail("a record differs from its entry", i);
        }
        if (!deleted) {
            Put32(rewritten, bytesSize);
            Put32(rewritten, work.GetRecordId());
            rewritten.push_back(static_cast<char>(work.GetCategory()));
            rewritten.append(2, '\0');
            rewritten.push_back(archived ? '\x02' : '\0');
            if (bytesSize > 0) rewritten.append(reinterpret_cast<const char*>(bytes), bytesSize);
        }
    }
    work.DetachData();

    DesktopFile writer;
    writer.SetSyncProperties(&properties);
    writer.SetFileName(kWrittenName);
    writer.TakeRecords(target);
    if (writer.OpenFile(1) != 1) Fail("the copy cannot be opened", -1);
    writer.WriteRecords();
    writer.Close();
    if (!writer.WasReplaced() || fuzz::ReadScratchFile(fuzz::ScratchPath(kWrittenName)) != rewritten)
        Fail("WriteRecords did not write the records read", -1);
    return 0;
}
