#pragma once
// The sync library (sync20.dll on Windows, the handheld/ emulator natively): the
// records it exchanges and its operations. Operations that the library exports only
// by ordinal carry our own names; sync20.def pairs them with their ordinals.
//
// Records are little-endian and packed. Pointer fields are 32 bits wide in the
// Windows build; the size checks that count them hold there.
#include <cstddef>
#include <cstdint>

#include "abi/Abi.h"

KORVEL_PACK_BEGIN

// The attribute bits of a record descriptor, as the sync library delivers them on a read.
constexpr std::uint8_t kDescriptorDeleted = 0x80;
constexpr std::uint8_t kDescriptorDirty = 0x40;
constexpr std::uint8_t kDescriptorSecret = 0x10;
constexpr std::uint8_t kDescriptorArchived = 0x08;

// One record read, write or delete.
struct RawRecordDescriptor {
    std::uint8_t handle;
    std::uint32_t recordId;    // out on a read; in on a write (0: new) and a delete
    std::uint16_t recordIndex; // in on a read by index
    std::uint8_t attributes;   // out on a read: the kDescriptor bits above
    std::int16_t category;
    std::uint32_t unused;
    std::uint32_t recordSize;  // out on a read, also when the record did not fit
    std::uint16_t bufferSize;  // offered; on a write the byte count
    std::uint8_t* buffer;
    std::uint32_t reserved;
};

// An application-information or sort-information block.
struct InfoBlockDescriptor {
    std::uint8_t unused[32];
    std::uint16_t bufferSize;
    std::uint16_t byteCount;
    std::uint8_t* buffer;
    std::uint32_t reserved;
};

// One entry of the handheld's database list.
struct DatabaseListEntry {
    std::uint32_t unused;
    std::uint16_t attributes;  // 0x0001: resource database
    std::uint32_t type;
    char name[32];
    std::uint32_t creator;
    std::uint16_t version;
    std::uint32_t modificationNumber;
    std::uint16_t unused2;
    std::uint32_t creationDate;
    std::uint32_t modificationDate;
    std::uint32_t backupDate;
    std::uint8_t unused3[12];
};

// Information about one memory card (only the fields the conduit uses are named).
struct CardInfoRecord {
    std::uint8_t cardNumber;
    std::uint8_t unused[86];
    std::uint16_t databaseCount;
    std::uint8_t unused2[7];
};

// Asks the library to create (and open) a database.
struct DatabaseCreateRequest {
    std::uint8_t handle;  // out
    std::uint32_t creator;
    std::uint32_t flags;
    std::uint8_t cardNumber;
    char name[32];
    std::uint32_t type;
    std::uint16_t version;
    std::uint32_t reserved;
};

KORVEL_PACK_END

static_assert(offsetof(RawRecordDescriptor, recordId) == 1, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, recordIndex) == 5, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, attributes) == 7, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, category) == 8, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, unused) == 10, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, recordSize) == 14, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, bufferSize) == 18, "RawRecordDescriptor layout");
static_assert(offsetof(RawRecordDescriptor, buffer) == 20, "RawRecordDescriptor layout");
static_assert(offsetof(InfoBlockDescriptor, bufferSize) == 32, "InfoBlockDescriptor layout");
static_assert(offsetof(InfoBlockDescriptor, byteCount) == 34, "InfoBlockDescriptor layout");
static_assert(offsetof(InfoBlockDescriptor, buffer) == 36, "InfoBlockDescriptor layout");
static_assert(sizeof(void*) != 4 || sizeof(RawRecordDescriptor) == 28, "RawRecordDescriptor layout");
static_assert(sizeof(void*) != 4 || offsetof(RawRecordDescriptor, reserved) == 24, "RawRecordDescriptor layout");
static_assert(sizeof(void*) != 4 || sizeof(InfoBlockDescriptor) == 44, "InfoBlockDescriptor layout");
static_assert(sizeof(void*) != 4 || offsetof(InfoBlockDescriptor, reserved) == 40, "InfoBlockDescriptor layout");

static_assert(offsetof(DatabaseListEntry, attributes) == 4, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, type) == 6, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, name) == 10, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, creator) == 42, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, version) == 46, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, modificationNumber) == 48, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, creationDate) == 54, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, modificationDate) == 58, "DatabaseListEntry layout");
static_assert(offsetof(DatabaseListEntry, backupDate) == 62, "DatabaseListEntry layout");
static_assert(sizeof(DatabaseListEntry) == 78, "DatabaseListEntry layout");

static_assert(offsetof(CardInfoRecord, databaseCount) == 87, "CardInfoRecord layout");
static_assert(sizeof(CardInfoRecord) == 96, "CardInfoRecord layout");

static_assert(offsetof(DatabaseCreateRequest, creator) == 1, "DatabaseCreateRequest layout");
static_assert(offsetof(DatabaseCreateRequest, flags) == 5, "DatabaseCreateRequest layout");
static_assert(offsetof(DatabaseCreateRequest, cardNumber) == 9, "DatabaseCreateRequest layout");
static_assert(offsetof(DatabaseCreateRequest, name) == 10, "DatabaseCreateRequest layout");
static_assert(offsetof(DatabaseCreateRequest, type) == 42, "DatabaseCreateRequest layout");
static_assert(offsetof(DatabaseCreateRequest, version) == 46, "DatabaseCreateRequest layout");
static_assert(offsetof(DatabaseCreateRequest, reserved) == 48, "DatabaseCreateRequest layout");
static_assert(sizeof(DatabaseCreateRequest) == 52, "DatabaseCreateRequest layout");

// The result of asking for what the database does not hold: a record past the last,
// an information block it has none of, a database of another name. Every other
// non-zero result is a failure of the call.
constexpr std::int32_t kSyncErrorNotFound = 3;

// Mode of the database open used by the conduit.
constexpr std::uint8_t kOpenModeReadWrite = 0xC0;

extern "C" {

// Byte order: handheld order is big-endian.
std::uint16_t KORVEL_CDECL SyncHHToHostWord(std::uint16_t value);
std::uint32_t KORVEL_CDECL SyncHHToHostDWord(std::uint32_t value);
std::uint16_t KORVEL_CDECL SyncHostToHHWord(std::uint16_t value);
std::uint32_t KORVEL_CDECL SyncHostToHHDWord(std::uint32_t value);

// Every other operation answers 0 for success and an error code otherwise.

// Ordinal 26: opens a database by name; `handle` is set on success, left 0 otherwise.
std::int32_t KORVEL_CDECL SyncOpenDatabase(const char* name, std::int32_t card, std::uint8_t* handle,
                                           std::uint8_t mode);
// Ordinal 27: creates a database and opens it; the handle comes back in the request.
std::int32_t KORVEL_CDECL SyncCreateDatabase(DatabaseCreateRequest* request);
// Ordinal 28.
std::int32_t KORVEL_CDECL SyncCloseDatabase(std::uint8_t handle);
// Ordinal 30: up to *count entries of the database list of `card` from index `start`;
// *count is set to the number delivered.
std::int32_t KORVEL_CDECL SyncReadDatabaseList(std::int32_t card, std::uint16_t start, std::int32_t flags,
                                               DatabaseListEntry* entries, std::int16_t* count);
// Ordinal 31: records the end of a synchronisation of the database.
std::int32_t KORVEL_CDECL SyncEndDatabaseSync(std::uint8_t handle);
// Ordinal 32: stores a record; record ID 0 asks for a new one, whose ID comes back.
std::int32_t KORVEL_CDECL SyncWriteRecord(RawRecordDescriptor* record);
// Ordinal 33: removes the record with the descriptor's record ID.
std::int32_t KORVEL_CDECL SyncDeleteRecord(RawRecordDescriptor* record);
// Ordinal 36: reads the record at the descriptor's index.
std::int32_t KORVEL_CDECL SyncReadRecordAt(RawRecordDescriptor* record);
// Ordinal 38 and 39: the application-information block.
std::int32_t KORVEL_CDECL SyncReadAppInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block);
std::int32_t KORVEL_CDECL SyncWriteAppInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block);
// Ordinal 40: clears the dirty flag of every record of the database.
std::int32_t KORVEL_CDECL SyncClearDirtyFlags(std::uint8_t handle);

std::int32_t KORVEL_CDECL SyncGetDBRecordCount(std::uint8_t handle, std::uint16_t* count);
std::int32_t KORVEL_CDECL SyncReadDBSortInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block);
// Reads one resource: its type comes back in the record-ID field, its ID in the index.
std::int32_t KORVEL_CDECL SyncReadResRecordByIndex(RawRecordDescriptor* record, std::int32_t flags);
std::int32_t KORVEL_CDECL SyncReadSingleCardInfo(CardInfoRecord* card);
// The handheld's clock, in seconds since 1 January 1904.
std::int32_t KORVEL_CDECL SyncReadSysDateTime(std::uint32_t* seconds);

}  // extern "C"
