#pragma once
// The common base of every store the conduit reads or writes: a record list, the
// host's SyncProperties, a category table and the database's creator and type.
#include <cstdint>

#include "abi/HostRecords.h"
#include "records/CategoryTable.h"
#include "records/RecordList.h"

class SyncLogger;

class DatabaseManager {
public:
    DatabaseManager() = default;
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;
    // The owner clears the records first, as a run does; the list still releases what
    // an owner forgot, so that a record can never leak.
    virtual ~DatabaseManager();

    // Non-zero when the database or file is open afterwards.
    virtual std::int32_t Open();
    virtual void Close();
    // Moves every record of category `from` to category `to`.
    virtual void Recategorize(std::uint16_t from, std::uint16_t to);
    virtual void SetSyncProperties(SyncProperties* properties);

    RecordList& GetRecords() { return records; }
    // Clears this manager's records, then takes over every record of `list`.
    void TakeRecords(RecordList& list) { records.TransferFrom(list); }
    void ClearRecords() { records.Clear(); }
    void SetCreator(std::uint32_t code) { creator = code; }
    void SetType(std::uint32_t code) { type = code; }
    // Where the handheld manager reports a database that cannot be opened.
    void SetLogger(SyncLogger* value) { logger = value; }

    SyncProperties* GetSyncProperties() const { return syncProperties; }
    CategoryTable& GetCategories() { return categories; }
    std::uint32_t GetCreator() const { return creator; }
    std::uint32_t GetType() const { return type; }
    std::int32_t GetUseCategories() const { return useCategories; }
    void SetUseCategories(std::int32_t flag) { useCategories = flag; }
    SyncLogger* GetLogger() const { return logger; }

protected:
    RecordList records;
    SyncProperties* syncProperties = nullptr;
    CategoryTable categories;
    std::int32_t useCategories = 0;
    std::uint32_t creator = 0;
    std::uint32_t type = 0;
    SyncLogger* logger = nullptr;
};

// A four-character code as a 32-bit number, first character in the most significant byte.
constexpr std::uint32_t FourCharCode(const char (&code)[5]) {
    return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(code[3])};
}
