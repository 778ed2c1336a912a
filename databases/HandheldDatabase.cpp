#include "databases/HandheldDatabase.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "korvel/LogDatabase.h"
#include "logging/SyncLogger.h"
#include "records/BoundedName.h"

namespace {

constexpr std::uint16_t kReadBufferSize = 10000;
constexpr std::size_t kOpenFailureTextSize = 500;
constexpr std::int16_t kListBatch = 20;

}  // namespace

HandheldDatabase::HandheldDatabase() {
    databaseName[0] = '\0';
    handle = 0;
    nextRecordIndex = 0;
    syncProperties = nullptr;
    std::memset(appInfoBlock, 0, sizeof appInfoBlock);
}

HandheldDatabase::~HandheldDatabase() = default;

void HandheldDatabase::SetDatabaseName(const char* name) {
    CopyBoundedName(databaseName, sizeof databaseName, name);
}

std::int32_t HandheldDatabase::Open() {
    if (handle != 0) return 1;
    handle = 0;
    const std::int32_t error = SyncOpenDatabase(databaseName, 0, &handle, kOpenModeReadWrite);
    if (error == 0) return 1;
    handle = 0;
    char text[kOpenFailureTextSize];
    std::snprintf(text, sizeof text, "Couldn't open database %s, error %d", databaseName,
                  static_cast<int>(error));
    if (logger != nullptr) logger->LogMessage(text);
    return 0;
}

void HandheldDatabase::Close() {
    if (handle != 0) SyncCloseDatabase(handle);
    handle = 0;
}

void HandheldDatabase::ReadAllRecords() {
    // Complete unless the reading below stops short of the count the database reports.
    readComplete = true;
    reportedRecordCount = 0;
    recordCountKnown = false;
    recordDropped = false;
    listing = Listing::kNotChecked;

    if (handle == 0 && Open() == 0) {
        if (syncProperties != nullptr && (syncProperties->syncType == kSyncSynchronize ||
                                          syncProperties->syncType == kSyncSynchronizeAlternate)) {
            syncProperties->syncType = kSyncDesktopOverwrites;
        }
        return;
    }
    // The open goes by name alone: any database of that name opens, so the list says
    // whether it is the one wanted before a record of it is taken.
    listedEntry = DatabaseListEntry{};
    const auto sameName = [](const DatabaseListEntry& entry, const HandheldDatabase& manager) {
        return std::strncmp(entry.name, manager.databaseName, sizeof entry.name) == 0;
    };
    if (ScanDatabaseList(sameName, listedEntry) == 0) {
        listing = Listing::kUnconfirmed;
        readComplete = false;
        return;
    }
    const std::uint16_t listedAttributes = listedEntry.attributes;
    if (!korvel::IsRecordDatabaseOf(listedEntry.creator, listedEntry.type, listedAttributes, creator, type)) {
        listing = Listing::kForeign;
        readComplete = false;
        return;
    }
    listing = Listing::kConfirmed;
    if (syncProperties != nullptr && syncProperties->syncType == kSyncDesktopOverwrites) return;
    if (useCategories != 0) ReadCategories();

    // Without the count a reading cut short could not be told from the end of the
    // database, so such a reading is not trusted as complete.
    std::uint16_t expected = 0;
    const bool countKnown = SyncGetDBRecordCount(handle, &expected) == 0;
    recordCountKnown = countKnown;
    reportedRecordCount = countKnown ? expected : 0;

    std::uint16_t bufferSize = kReadBufferSize;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize]);
    if (!buffer) {
        readComplete = false;
        return;
    }

    RawRecordDescriptor descriptor{};
    descriptor.handle = handle;
    descriptor.buffer = buffer.get();
    descriptor.bufferSize = bufferSize;
    descriptor.recordSize = 0;
    nextRecordIndex = 0;

    for (;;) {
        descriptor.category = 0;
        descriptor.recordIndex = nextRecordIndex;
        descriptor.recordId = 0;
        std::int32_t result = ReadRecordByIndex(descriptor);
        if (descriptor.recordSize > bufferSize) {
            // One more byte than the record, but never past what a 16-bit size holds
            // (which is as large as any record can be).
            const std::uint32_t largest = SyncRecord::kMaxDataSize;
            bufferSize = static_cast<std::uint16_t>(
                descriptor.recordSize >= largest ? largest : descriptor.recordSize + 1);
            buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
            if (!buffer) break;
            descriptor.buffer = buffer.get();
            descriptor.bufferSize = bufferSize;
            descriptor.recordIndex = nextRecordIndex;
            result = ReadRecordByIndex(descriptor);
        }
        if (result != 0) break;
        AddRawRecord(descriptor);
    }

    if (!countKnown || nextRecordIndex < reportedRecordCount || recordDropped) readComplete = false;
}

void HandheldDatabase::AddRawRecord(const RawRecordDescriptor& descriptor) {
    const std::uint32_t size = descriptor.recordSize;
    const std::uint8_t attributes = descriptor.attributes;
    HandheldRecord record;
    record.SetRecordId(descriptor.recordId);
    record.SetArchived((attributes & kDescriptorArchived) != 0);
    record.SetDeleted((attributes & kDescriptorDeleted) != 0);
    record.SetDirty((attributes & kDescriptorDirty) != 0);
    record.SetCategory(static_cast<std::uint16_t>(descriptor.category));
    // A size past the buffer would copy bytes the library never delivered; a record
    // whose data cannot be held is not kept without it. The list takes the record's
    // own copy rather than a second one.
    const bool held = size <= descriptor.bufferSize && (size == 0 || descriptor.buffer != nullptr) &&
                      record.SetData(descriptor.buffer, static_cast<std::uint16_t>(size)) != 0;
    if (!held || records.Adopt(record) == 0) recordDropped = true;
    record.ReleaseData();
    ++nextRecordIndex;
}

std::int32_t HandheldDatabase::ScanDatabaseList(ListMatch match, DatabaseListEntry& entry) {
    CardInfoRecord card{};
    card.cardNumber = 0;
    SyncReadSingleCardInfo(&card);
    const std::uint32_t total = card.databaseCount;

    DatabaseListEntry batch[kListBatch];
    std::uint32_t start = 0;
    while (start < total) {
        std::int16_t count = kListBatch;
        std::memset(batch, 0, sizeof batch);
        // A failing read or an empty batch ends the search: the start would not move.
        if (SyncReadDatabaseList(0, static_cast<std::uint16_t>(start), 1, batch, &count) != 0 || count <= 0) {
            return 0;
        }
        if (count > kListBatch) count = kListBatch;
        for (std::int16_t i = 0; i < count; ++i) {
            if (match(batch[i], *this)) {
                entry = batch[i];
                return 1;
            }
        }
        start += static_cast<std::uint32_t>(count);
    }
    return 0;
}

std::int32_t HandheldDatabase::ReadRecordByIndex(RawRecordDescriptor& descriptor) {
    return SyncReadRecordAt(&descriptor);
}
