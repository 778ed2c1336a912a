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

namespace {

constexpr std::uint32_t kNewDatabaseFlags = 8;
constexpr std::size_t kChangedOffset = 0;
constexpr std::size_t kNamesOffset = 2;
constexpr std::size_t kIdsOffset = 258;

}  // namespace

// Until the sync library offers its write operations, nothing is sent.
void HandheldDatabase::WriteBackRecords() {}

void HandheldDatabase::OnRecordIdChanged(std::uint32_t, std::uint32_t) {}

// Until the sync library can create databases, no database is created.
void HandheldDatabase::CreateDatabase() {
    handle = 0;
}

void HandheldDatabase::ReadCategories() {
    InfoBlockDescriptor block{};
    block.bufferSize = kAppInfoSize;
    block.buffer = appInfoBlock;
    SyncReadAppInfoBlock(handle, &block);

    const unsigned changed = (unsigned{appInfoBlock[kChangedOffset]} << 8) | appInfoBlock[kChangedOffset + 1];
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        char name[CategoryTable::kNameSize];
        std::memcpy(name, appInfoBlock + kNamesOffset + CategoryTable::kNameSize * i, sizeof name);
        name[sizeof name - 1] = '\0';
        categories.SetCategoryName(i, name);
        categories.SetCategoryId(i, appInfoBlock[kIdsOffset + i]);
        categories.SetCategoryDirty(i, (changed >> i) & 1u ? 1 : 0);
    }
}

std::int32_t HandheldDatabase::WriteCategories() {
    std::memset(appInfoBlock, 0, sizeof appInfoBlock);
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        const char* name = categories.GetCategoryName(i);
        std::memcpy(appInfoBlock + kNamesOffset + CategoryTable::kNameSize * i, name,
                    strnlen(name, CategoryTable::kNameSize - 1));
        appInfoBlock[kIdsOffset + i] = categories.GetCategoryId(i);
    }
    // Until the sync library can write blocks, the block is only prepared.
    return -1;
}

std::uint32_t HandheldDatabase::CreationFlags() {
    return kNewDatabaseFlags;
}
