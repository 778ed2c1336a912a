/*
 * Supplies the base behaviour of a store: Open reports nothing open, Close does nothing, and
 * Recategorize walks the record list.
 */
#include "databases/DatabaseManager.h"

DatabaseManager::~DatabaseManager() = default;

std::int32_t DatabaseManager::Open() {
    return 0;
}

void DatabaseManager::Close() {}

void DatabaseManager::Recategorize(std::uint16_t from, std::uint16_t to) {
    SyncRecord work;
    for (std::int32_t i = 0; i < records.Count(); ++i) {
        records.TakeAt(i, work);
        if (work.GetCategory() == from) work.SetCategory(to);
        // Outside the if, so every record taken goes back to its index.
        records.PutAt(i, work);
    }
}

void DatabaseManager::SetSyncProperties(SyncProperties* properties) {
    syncProperties = properties;
}
