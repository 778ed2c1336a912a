// The writing side of the emulated sync library: database creation, record writes and
// deletes, the application-information block, and the two calls that end a
// synchronisation. Changes are made to the database in memory and saved back to the
// image when it is closed (Emulator::Close); a call that fails changes nothing.
//
// As on a device: a record written with ID 0 is a new record and gets a fresh ID, one
// that no record of the database has (24 bits, never 0); a record written with an ID
// replaces the record of that ID, or is added with it when there is none; a deleted
// record is gone from the database.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "abi/SyncLibrary.h"
#include "handheld/CallLog.h"
#include "handheld/Emulator.h"
#include "platform/Faults.h"

using handheld::CallLine;
using handheld::Emulator;
using pdb::ImageDatabase;
using handheld::Session;

namespace {

constexpr std::uint32_t kMaxRecordId = 0xFFFFFF;  // unique IDs are 24 bits in the file
constexpr std::size_t kMaxRecords = 65535;        // the file's record count is 16 bits
constexpr std::uint32_t kMaxCreationFlags = 0xFFFF;

// Descriptor attribute bits that a write can set: dirty, secret, and archived (kept as
// a deleted record that still has its data, as the reading side shows it). Deleted and
// busy cannot be written.
constexpr std::uint8_t kWritable = kDescriptorDirty | kDescriptorSecret | kDescriptorArchived;

CallLine& Finish(CallLine& line, std::int32_t result) { return line.Number("result", result); }

// A write-side fault: an item without a value applies to every call; "=N" to the
// calls for record ID N (0: records sent as new); "=#N" to the N-th such call of the
// open session (1 = the first).
bool RecordFault(const char* name, std::uint32_t recordId, unsigned callNumber) {
    for (const std::string& item : faults::Values(name)) {
        if (item.empty()) return true;
        const bool ordinal = item[0] == '#';
        const std::string digits = ordinal ? item.substr(1) : item;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        errno = 0;
        const unsigned long n = std::strtoul(digits.c_str(), nullptr, 10);
        if (errno != 0) continue;
        if (ordinal ? n == callNumber : n == recordId) return true;
    }
    return false;
}

// The open database behind `handle`, which must hold records.
std::int32_t FindRecordDatabase(std::uint8_t handle, Session*& session) {
    session = Emulator::Instance().Find(handle);
    if (session == nullptr) return handheld::kSyncErrorBadHandle;
    if (Emulator::Instance().DatabaseOf(*session).file.IsResourceDatabase()) return handheld::kSyncErrorWrongKind;
    return handheld::kSyncOk;
}

// A record or block was written: the database is saved when closed, and the end of
// this synchronisation counts a modification.
void Written(Session& session) {
    session.written = true;
    Emulator::Instance().DatabaseOf(session).modified = true;
}

long IndexOfId(const pdb::PdbFile& file, std::uint32_t recordId) {
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        if (file.records[i].uniqueId == recordId) return static_cast<long>(i);
    }
    return -1;
}

// An ID that no record of the database has: past every ID in use and past the seed,
// which then moves on, so that the ID of a record deleted earlier does not come back.
// When the top of the 24 bits is reached, the lowest free ID. 0 when none is free.
std::uint32_t FreshId(pdb::PdbFile& file) {
    std::uint32_t highest = 0;
    for (const pdb::Record& record : file.records) {
        if (record.uniqueId > highest) highest = record.uniqueId;
    }
    std::uint32_t candidate = highest + 1;
    if (file.uniqueIdSeed > candidate) candidate = file.uniqueIdSeed;
    if (candidate <= kMaxRecordId) {
        file.uniqueIdSeed = candidate + 1;
        return candidate;
    }
    std::set<std::uint32_t> used;
    for (const pdb::Record& record : file.records) used.insert(record.uniqueId);
    for (std::uint32_t id = 1; id <= kMaxRecordId; ++id) {
        if (used.count(id) == 0) return id;
    }
    return 0;
}

// The file's attribute byte for a record written with these descriptor fields; false
// when they cannot be stored (a category outside the 16, or a bit that cannot be set).
bool FileAttributes(std::uint8_t attributes, std::int16_t category, std::uint8_t& out) {
    if (category < 0 || category > pdb::kRecordCategoryMask) return false;
    if ((attributes & ~kWritable) != 0) return false;
    out = static_cast<std::uint8_t>(category);
    if ((attributes & kDescriptorDirty) != 0) out |= pdb::kRecordDirty;
    if ((attributes & kDescriptorSecret) != 0) out |= pdb::kRecordSecret;
    if ((attributes & kDescriptorArchived) != 0) out |= pdb::kRecordDeleted;
    return true;
}

}  // namespace

extern "C" {

std::int32_t KORVEL_CDECL SyncCreateDatabase(DatabaseCreateRequest* request) {
    CallLine line("SyncCreateDatabase");
    if (request == nullptr) {
        Finish(line, handheld::kSyncErrorArgument).Write();
        return handheld::kSyncErrorArgument;
    }
    char name[pdb::kNameFieldSize + 1] = {};
    std::memcpy(name, reinterpret_cast<const char*>(request) + offsetof(DatabaseCreateRequest, name),
                pdb::kNameFieldSize);
    const std::uint32_t creator = request->creator;
    const std::uint32_t type = request->type;
    const std::uint32_t flags = request->flags;
    const unsigned card = request->cardNumber;
    const std::uint16_t version = request->version;
    line.Text("name", name, pdb::kNameFieldSize).Number("card", card).Hex("creator", creator).Hex("type", type);
    line.Hex("flags", flags).Number("version", version);
    request->handle = 0;

    Emulator& emulator = Emulator::Instance();
    const bool terminated = std::memchr(name, '\0', pdb::kNameFieldSize) != nullptr;
    std::int32_t result = handheld::kSyncOk;
    std::uint8_t handle = 0;
    if (!terminated || name[0] == '\0' || flags > kMaxCreationFlags) {
        result = handheld::kSyncErrorArgument;
    } else if (card != 0) {
        result = handheld::kSyncErrorNotFound;
    } else if (!emulator.Serve()) {
        result = handheld::kSyncErrorNoImage;
    } else if (faults::Has("create-fail", "") || faults::Has("create-fail", name)) {
        result = handheld::kSyncErrorInjected;
    } else if (emulator.GetImage().Find(name) >= 0) {
        result = handheld::kSyncErrorExists;
    } else if (!emulator.GetImage().IsDirectory()) {
        Emulator::ReportOnce(emulator.GetImage().Path() + ": a single-file image takes no new database (\"" +
                             name + "\" is not created)");
        result = handheld::kSyncErrorReadOnly;
    } else if (!emulator.HasFreeHandle()) {
        result = handheld::kSyncErrorTooManyOpen;
    } else {
        ImageDatabase database;
        database.file.SetName(name);
        database.file.attributes = static_cast<std::uint16_t>(flags);
        database.file.version = version;
        database.file.creator = creator;
        database.file.type = type;
        std::uint32_t now = 0;
        if (Emulator::ReadClock(now) == handheld::kSyncOk) {
            database.file.creationDate = now;
            database.file.modificationDate = now;
        }
        // A new database is saved when it is closed, even with nothing written to it.
        database.modified = true;
        handle = emulator.Open(emulator.Add(std::move(database)));
        request->handle = handle;
    }
    Finish(line, result).Number("handle", handle).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncWriteRecord(RawRecordDescriptor* record) {
    CallLine line("SyncWriteRecord");
    if (record == nullptr) {
        Finish(line, handheld::kSyncErrorArgument).Write();
        return handheld::kSyncErrorArgument;
    }
    const std::uint8_t handle = record->handle;
    const std::uint32_t recordId = record->recordId;
    const std::uint32_t recordSize = record->recordSize;
    const std::uint16_t byteCount = record->bufferSize;
    const std::uint8_t* buffer = record->buffer;
    const std::int16_t category = record->category;
    const std::uint8_t attributes = record->attributes;
    line.Number("handle", handle).Number("id", recordId).Number("size", recordSize).Number("buffer", byteCount);
    line.Number("category", category).Hex("attributes", attributes);

    Session* session = nullptr;
    std::int32_t result = FindRecordDatabase(handle, session);
    std::uint8_t fileAttributes = 0;
    std::uint32_t storedId = recordId;
    if (result != handheld::kSyncOk) {
        // nothing more to check
    } else if ((byteCount > 0 && buffer == nullptr) || recordId > kMaxRecordId ||
               !FileAttributes(attributes, category, fileAttributes)) {
        result = handheld::kSyncErrorArgument;
    } else if (RecordFault("record-write-fail", recordId, ++session->recordWrites)) {
        result = handheld::kSyncErrorInjected;
    } else {
        pdb::PdbFile& file = Emulator::Instance().DatabaseOf(*session).file;
        const long at = recordId != 0 ? IndexOfId(file, recordId) : -1;
        if (at < 0 && file.records.size() >= kMaxRecords) {
            result = handheld::kSyncErrorFull;
        } else if (recordId == 0 && (storedId = FreshId(file)) == 0) {
            result = handheld::kSyncErrorFull;
        } else {
            pdb::Record entry;
            entry.attributes = fileAttributes;
            entry.uniqueId = storedId;
            if (byteCount > 0) entry.data.assign(buffer, buffer + byteCount);
            if (at >= 0) {
                file.records[static_cast<std::size_t>(at)] = std::move(entry);
            } else {
                file.records.push_back(std::move(entry));
            }
            record->recordId = storedId;
            Written(*session);
        }
    }
    Finish(line, result);
    if (result == handheld::kSyncOk) line.Number("id", storedId);
    line.Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncDeleteRecord(RawRecordDescriptor* record) {
    CallLine line("SyncDeleteRecord");
    if (record == nullptr) {
        Finish(line, handheld::kSyncErrorArgument).Write();
        return handheld::kSyncErrorArgument;
    }
    const std::uint8_t handle = record->handle;
    const std::uint32_t recordId = record->recordId;
    line.Number("handle", handle).Number("id", recordId);

    Session* session = nullptr;
    std::int32_t result = FindRecordDatabase(handle, session);
    if (result == handheld::kSyncOk) {
        pdb::PdbFile& file = Emulator::Instance().DatabaseOf(*session).file;
        const long at = IndexOfId(file, recordId);
        if (RecordFault("record-delete-fail", recordId, ++session->recordDeletes)) {
            result = handheld::kSyncErrorInjected;
        } else if (at < 0) {
            result = handheld::kSyncErrorNotFound;
        } else {
            file.records.erase(file.records.begin() + at);
            Written(*session);
        }
    }
    Finish(line, result).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncWriteAppInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block) {
    CallLine line("SyncWriteAppInfoBlock");
    line.Number("handle", handle);
    if (block == nullptr) {
        Finish(line, handheld::kSyncErrorArgument).Write();
        return handheld::kSyncErrorArgument;
    }
    const std::uint16_t offered = block->bufferSize;
    const std::uint16_t byteCount = block->byteCount;
    const std::uint8_t* buffer = block->buffer;
    line.Number("buffer", offered).Number("size", byteCount);

    Session* session = Emulator::Instance().Find(handle);
    std::int32_t result = handheld::kSyncOk;
    if (session == nullptr) {
        result = handheld::kSyncErrorBadHandle;
    } else if (byteCount > 0 && buffer == nullptr) {
        result = handheld::kSyncErrorArgument;
    } else if (faults::Has("appinfo-write-fail")) {
        result = handheld::kSyncErrorInjected;
    } else {
        Emulator::Instance().DatabaseOf(*session).file.appInfo = pdb::Bytes(buffer, buffer + byteCount);
        Written(*session);
    }
    Finish(line, result).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncClearDirtyFlags(std::uint8_t handle) {
    CallLine line("SyncClearDirtyFlags");
    line.Number("handle", handle);
    Session* session = nullptr;
    std::int32_t result = FindRecordDatabase(handle, session);
    unsigned cleared = 0;
    if (result == handheld::kSyncOk) {
        ImageDatabase& database = Emulator::Instance().DatabaseOf(*session);
        for (pdb::Record& record : database.file.records) {
            if ((record.attributes & pdb::kRecordDirty) == 0) continue;
            record.attributes = static_cast<std::uint8_t>(record.attributes & ~pdb::kRecordDirty);
            ++cleared;
        }
        // Only a flag that really changed makes the file worth saving.
        if (cleared > 0) database.modified = true;
    }
    Finish(line, result).Number("cleared", cleared).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncEndDatabaseSync(std::uint8_t handle) {
    CallLine line("SyncEndDatabaseSync");
    line.Number("handle", handle);
    Session* session = Emulator::Instance().Find(handle);
    std::int32_t result = handheld::kSyncOk;
    std::uint32_t modification = 0;
    if (session == nullptr) {
        result = handheld::kSyncErrorBadHandle;
    } else {
        ImageDatabase& database = Emulator::Instance().DatabaseOf(*session);
        if (session->written) {
            ++database.file.modificationNumber;
            std::uint32_t now = 0;
            if (Emulator::ReadClock(now) == handheld::kSyncOk) database.file.modificationDate = now;
            database.modified = true;
            session->written = false;
        }
        modification = database.file.modificationNumber;
    }
    Finish(line, result).Number("modification", modification).Write();
    return result;
}

}  // extern "C"
