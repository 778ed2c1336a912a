#pragma once
// One database on the handheld, reached through the sync library: reading every
// record (here), writing back and creating (HandheldWriteBack.cpp), and the .pdb
// backup (output/HandheldBackup.cpp).
#include <cstdint>

#include "abi/SyncLibrary.h"
#include "databases/DatabaseManager.h"

class DesktopFile;

class HandheldDatabase : public DatabaseManager {
public:
    static constexpr std::size_t kNameSize = 34;      // 33 characters and the terminator
    static constexpr std::size_t kAppInfoSize = 278;

    HandheldDatabase();
    // Does not close the database: the owner closes it, and clears the records, first.
    // Records the owner forgot are still released by the list.
    ~HandheldDatabase() override;

    // 1 when the database is open afterwards, 0 when it could not be opened.
    std::int32_t Open() override;
    void Close() override;

    // Opens the database if needed and appends every record to the list.
    virtual void ReadAllRecords();
    virtual void WriteBackRecords();
    virtual void OnRecordIdChanged(std::uint32_t oldId, std::uint32_t newId);
    virtual void CreateDatabase();
    virtual void ReadCategories();
    virtual std::int32_t WriteCategories();
    virtual void AddRawRecord(const RawRecordDescriptor& descriptor);
    // The sync library's read by index, result unchanged (0 when read).
    virtual std::int32_t ReadRecordByIndex(RawRecordDescriptor& descriptor);
    virtual std::uint32_t CreationFlags();
    // 0 when the backup file was written; 1 when it was not (the previous one stays).
    virtual std::int32_t BackupToPdb(const char* fileName, const char* subdirectory);
    // After a BackupToPdb that did not write: whether another program holds the backup open.
    bool BackupWasInUse() const { return backupInUse; }

    // Copies at most 33 characters.
    void SetDatabaseName(const char* name);
    const char* GetDatabaseName() const { return databaseName; }
    // The first entry of the handheld's database list with this name, creator and type.
    std::int32_t FindDatabaseEntry(DatabaseListEntry& entry);
    // Writes the whole backup into `file`, open for writing. False when the handheld
    // could not give every record or block: the file is then not a complete backup.
    bool WritePdb(DatabaseListEntry& entry, DesktopFile& file);

    std::uint8_t GetHandle() const { return handle; }
    std::uint16_t GetNextRecordIndex() const { return nextRecordIndex; }
    const std::uint8_t* GetAppInfoBlock() const { return appInfoBlock; }
    // After ReadAllRecords: the record count the database reported, and whether the
    // list holds every one of them. Reading stops at the first failing read; when that
    // comes before the reported count (or the count cannot be had, a buffer cannot be
    // allocated, or a record cannot be held) the reading is incomplete. A database
    // that was not opened, or syncType 3, reads nothing by design and is not
    // incomplete; false before the first ReadAllRecords.
    std::uint16_t GetReportedRecordCount() const { return reportedRecordCount; }
    // Whether the database answered the record count (GetReportedRecordCount means
    // nothing otherwise).
    bool IsRecordCountKnown() const { return recordCountKnown; }
    bool IsReadComplete() const { return readComplete; }
    // What an export may make of the reading, after ReadAllRecords: kNotRead when the
    // database did not open, the list could not vouch for it, or it could not say how
    // many records it holds; kShort when fewer records were read than it holds.
    enum class Reading { kComplete, kNotRead, kShort };
    Reading GetReading() const {
        if (handle == 0 || listing == Listing::kForeign || listing == Listing::kUnconfirmed ||
            (!readComplete && !recordCountKnown)) {
            return Reading::kNotRead;
        }
        return readComplete ? Reading::kComplete : Reading::kShort;
    }

    // What the handheld's database list said of the database of this name when
    // ReadAllRecords opened it: no record is read from one that is not a record
    // database of this manager's creator and type (a foreign database of the same
    // name), nor from one the list could not be asked about.
    enum class Listing { kNotChecked, kConfirmed, kForeign, kUnconfirmed };
    Listing GetListing() const { return listing; }
    // The database's list entry, once the listing is kConfirmed or kForeign.
    const DatabaseListEntry& GetListedEntry() const { return listedEntry; }

protected:
    using ListMatch = bool (*)(const DatabaseListEntry& entry, const HandheldDatabase& manager);
    // The first entry of the handheld's database list (card 0, read in batches of 20)
    // that `match` accepts, copied into `entry`; 1 when found, 0 when not or when the
    // list could not be read to the end.
    std::int32_t ScanDatabaseList(ListMatch match, DatabaseListEntry& entry);

    char databaseName[kNameSize];
    std::uint8_t handle = 0;
    std::uint8_t appInfoBlock[kAppInfoSize];
    std::uint16_t nextRecordIndex = 0;
    std::uint16_t reportedRecordCount = 0;
    bool recordCountKnown = false;
    bool readComplete = false;
    bool recordDropped = false;  // AddRawRecord could not keep a record it was given
    Listing listing = Listing::kNotChecked;
    DatabaseListEntry listedEntry{};
    bool backupInUse = false;
};
