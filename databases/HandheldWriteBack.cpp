// The operations of HandheldDatabase that change the handheld: writing the record
// list back, creating the database, and the category table in the
// application-information block. The HotSync run uses none of them.
//
// The application-information block as appInfoBlock holds it (278 bytes, big-endian):
//   0    2     changed categories: bit i belongs to category i
//   2    256   16 category names of 16 bytes, category i at 2 + 16 * i
//   258  16    16 category IDs, category i at 258 + i
//   274  4     not read; written as 0
#include <cstring>

#include "databases/HandheldDatabase.h"
#include "databases/HandheldOrder.h"
#include "records/BoundedName.h"

namespace {

constexpr std::uint32_t kNewDatabaseFlags = 8;
constexpr std::size_t kChangedOffset = 0;
constexpr std::size_t kNamesOffset = 2;
constexpr std::size_t kIdsOffset = 258;
constexpr std::size_t kCreateNameSize = sizeof(DatabaseCreateRequest{}.name);

}  // namespace

void HandheldDatabase::WriteBackRecords() {
    SyncRecord work;
    if (handle == 0) {
        if (Open() == 0) CreateDatabase();
        if (handle == 0) return;
    }

    RawRecordDescriptor descriptor{};
    descriptor.handle = handle;
    if (useCategories != 0) WriteCategories();

    // A call that fails leaves its record as it was, so that the next write-back sends
    // it again: a record stays dirty (or off the handheld, with its old ID) until a
    // write of it succeeded, and on the handheld until a delete of it succeeded.
    for (std::int32_t i = 0; i < records.Count(); ++i) {
        records.TakeAt(i, work);
        if (work.IsDeleted() || work.IsArchived()) {
            descriptor.recordId = work.GetRecordId();
            if (work.IsOnHandheld() && SyncDeleteRecord(&descriptor) == 0) work.SetOnHandheld(0);
            records.PutAt(i, work);
        } else if (work.IsOnHandheld() && !work.IsDirty()) {
            records.PutAt(i, work);
        } else {
            descriptor.buffer = work.GetData();
            descriptor.bufferSize = work.GetDataSize();
            descriptor.recordSize = work.GetDataSize();
            descriptor.category = static_cast<std::int16_t>(work.GetCategory());
            if (work.GetRecordId() != 0 && work.IsOnHandheld()) {
                descriptor.recordId = work.GetRecordId();
                if (SyncWriteRecord(&descriptor) == 0) work.SetDirty(0);
                records.PutAt(i, work);
            } else {
                descriptor.recordId = 0;
                const bool written = SyncWriteRecord(&descriptor) == 0;
                const std::uint32_t oldId = work.GetRecordId();
                const std::uint32_t newId = descriptor.recordId;
                if (written) {
                    work.SetDirty(0);
                    work.SetOnHandheld(1);
                    work.SetRecordId(newId);
                }
                records.PutAt(i, work);
                if (written) OnRecordIdChanged(oldId, newId);
            }
        }
    }

    SyncClearDirtyFlags(handle);
    SyncEndDatabaseSync(handle);
}

void HandheldDatabase::OnRecordIdChanged(std::uint32_t, std::uint32_t) {}

void HandheldDatabase::CreateDatabase() {
    handle = 0;
    DatabaseCreateRequest request{};
    request.handle = 0;
    request.creator = creator;
    request.flags = CreationFlags();
    request.cardNumber = 0;
    // The request's field holds 31 characters and the terminator.
    char name[kCreateNameSize] = {};
    CopyBoundedName(name, sizeof name, databaseName);
    std::memcpy(request.name, name, sizeof name);
    request.type = type;
    request.version = 0;
    request.reserved = 0;
    if (SyncCreateDatabase(&request) == 0) handle = request.handle;
}

void HandheldDatabase::ReadCategories() {
    InfoBlockDescriptor block{};
    block.bufferSize = kAppInfoSize;
    block.buffer = appInfoBlock;
    SyncReadAppInfoBlock(handle, &block);

    const unsigned changed = ReadHHWord(appInfoBlock + kChangedOffset);
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        // At most 15 characters are taken, terminated in the block or not.
        categories.SetCategoryName(
            i, reinterpret_cast<const char*>(appInfoBlock + kNamesOffset + CategoryTable::kNameSize * i));
        categories.SetCategoryId(i, appInfoBlock[kIdsOffset + i]);
        categories.SetCategoryDirty(i, (changed >> i) & 1u ? 1 : 0);
    }
}

std::int32_t HandheldDatabase::WriteCategories() {
    std::memset(appInfoBlock, 0, sizeof appInfoBlock);
    InfoBlockDescriptor block{};
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        const char* name = categories.GetCategoryName(i);
        std::memcpy(appInfoBlock + kNamesOffset + CategoryTable::kNameSize * i, name,
                    strnlen(name, CategoryTable::kNameSize - 1));
        appInfoBlock[kIdsOffset + i] = categories.GetCategoryId(i);
    }
    block.bufferSize = kAppInfoSize;
    block.byteCount = kAppInfoSize;
    block.buffer = appInfoBlock;
    return SyncWriteAppInfoBlock(handle, &block);
}

std::uint32_t HandheldDatabase::CreationFlags() {
    return kNewDatabaseFlags;
}
