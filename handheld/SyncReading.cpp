// The reading side of the emulated sync library: opening and closing databases, the
// database list and card information, record, resource and block reads, the clock.
// It answers like a real device where the conduit can tell: a read into a buffer that
// is too small fails but still reports the size, a read past the last record fails,
// and the database list comes in batches.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/SyncLibrary.h"
#include "handheld/CallLog.h"
#include "handheld/Emulator.h"
#include "platform/Faults.h"

using handheld::CallLine;
using handheld::Emulator;
using pdb::ImageDatabase;
using handheld::Session;

namespace {

// Whether one of the fault values is the decimal number `value`.
bool HasNumber(const std::vector<std::string>& values, unsigned long value) {
    for (const std::string& item : values) {
        char* end = nullptr;
        // strtoul sets errno on overflow but never clears it, so a value left by an earlier call
        // would make a good number look out of range.
        errno = 0;
        const unsigned long n = std::strtoul(item.c_str(), &end, 10);
        // The whole item must be the number: "12x" stops at the x and does not match 12. An empty
        // item needs its own test, because strtoul returns 0 for it with `end` at the terminator,
        // and it would pass for the number 0.
        if (!item.empty() && *end == '\0' && errno == 0 && n == value) return true;
    }
    return false;
}

// A fault item whose value is the decimal number `value`.
bool FaultWithNumber(const char* name, unsigned long value) { return HasNumber(faults::Values(name), value); }

// The smallest number given to a fault item, or `none` when there is no numeric one.
unsigned long FaultLimit(const char* name, unsigned long none) {
    unsigned long limit = none;
    for (const std::string& item : faults::Values(name)) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(item.c_str(), &end, 10);
        // Items that are not numbers are skipped, and only a smaller number replaces the limit, so
        // the result is never above `none`: "5", "x" and "3" with a `none` of 10 give 3. A number
        // too large for strtoul comes back as ULONG_MAX, which is never below the limit, so errno
        // need not be looked at.
        if (!item.empty() && *end == '\0' && n < limit) limit = n;
    }
    return limit;
}

// A block fault: every read without a value, the N-th read of the open session
// (counting from 1) with one.
bool BlockFault(const char* name, unsigned readNumber) {
    // An item without a value wins wherever it stands in the list: with "2" and "" every read
    // fails, not just the second.
    for (const std::string& item : faults::Values(name)) {
        if (item.empty()) return true;
    }
    return FaultWithNumber(name, readNumber);
}

// Whether the read of `index` fails now: always, or its first attempt in this session.
bool ReadFault(Session& session, std::uint16_t index) {
    if (session.readFailAlways.empty() && session.readFail.empty()) return false;  // the common case, per record
    if (HasNumber(session.readFailAlways, index)) return true;
    // The insert succeeds only the first time, which makes the fault a single one: with 7 in
    // readFail, the first read of index 7 is noted and fails, and the next finds the note and goes
    // through. The number is tested first so that only listed indexes are noted.
    if (HasNumber(session.readFail, index) && session.failedOnce.insert(index).second) return true;
    return false;
}

// The descriptor's attribute byte for a file's record byte. The flags keep their
// places; a deleted record that still has its data is an archived one. The low nibble
// is the category and travels separately.
std::uint8_t DescriptorAttributes(std::uint8_t fileAttributes, bool hasData) {
    // For example, a file byte of 0xC5 with data becomes 0xC0 plus the archived flag, and without
    // data plain 0xC0. The deleted flag stays set in both cases.
    std::uint8_t attributes = fileAttributes & 0xF0;
    if ((fileAttributes & pdb::kRecordDeleted) != 0 && hasData) attributes |= kDescriptorArchived;
    return attributes;
}

// Adds the result and hands the line back, so that a caller can chain further fields before
// Write().
CallLine& Finish(CallLine& line, std::int32_t result) { return line.Number("result", result); }

// Shared by the two information block reads.
std::int32_t ReadBlock(const char* operation, std::uint8_t handle, InfoBlockDescriptor* block, bool appInfo) {
    CallLine line(operation);
    line.Number("handle", handle);
    // Nothing can be reported through a null descriptor, so this ends before the session is looked
    // up, and the call does not count as a read for BlockFault.
    if (block == nullptr) {
        Finish(line, handheld::kSyncErrorArgument).Write();
        return handheld::kSyncErrorArgument;
    }
    const std::uint16_t offered = block->bufferSize;
    std::uint8_t* buffer = block->buffer;
    line.Number("buffer", offered);
    std::int32_t result = handheld::kSyncOk;
    std::uint16_t size = 0;
    Session* session = Emulator::Instance().Find(handle);
    if (session == nullptr) {
        result = handheld::kSyncErrorBadHandle;
    } else {
        const ImageDatabase& database = Emulator::Instance().DatabaseOf(*session);
        // Counted before anything is decided, so a read that finds no block or too small a buffer
        // uses up a number as well. A caller that first asks for the size and then retries makes
        // reads 1 and 2, and a fault value of 2 hits the retry. Each of the two blocks has its own
        // counter.
        const unsigned reads = appInfo ? ++session->appInfoReads : ++session->sortInfoReads;
        const auto& stored = appInfo ? database.file.appInfo : database.file.sortInfo;
        if (BlockFault(appInfo ? "appinfo-fail" : "sortinfo-fail", reads)) {
            result = handheld::kSyncErrorInjected;
        } else if (!stored) {
            // An absent block is an error, while a block that is present but empty succeeds with
            // size 0.
            result = handheld::kSyncErrorNotFound;
        } else {
            size = static_cast<std::uint16_t>(stored->size());
            // A block is copied whole or not at all: 300 bytes offered a buffer of 256 fail as too
            // small, and byteCount still says 300 for the retry. A null buffer is an error only
            // when there are bytes to put in it.
            if (size > offered || (size > 0 && buffer == nullptr)) {
                result = handheld::kSyncErrorTooSmall;
            } else if (size > 0) {
                std::memcpy(buffer, stored->data(), size);
            }
        }
    }
    // Set on failures too: a bad handle, an absent block and an injected fault all leave 0 here,
    // so the caller's old count does not survive.
    block->byteCount = size;
    Finish(line, result).Number("size", size).Write();
    return result;
}

// Shared by the record and the resource read by index.
std::int32_t ReadEntry(const char* operation, RawRecordDescriptor* record, bool resource) {
    if (record == nullptr) {
        CallLine line(operation);
        Finish(line, handheld::kSyncErrorArgument).Write();
        return handheld::kSyncErrorArgument;
    }
    // The inputs are copied out first because the descriptor is also the answer: recordIndex, for
    // one, may be overwritten with a resource's ID further down.
    const std::uint8_t handle = record->handle;
    const std::uint16_t index = record->recordIndex;
    const std::uint16_t offered = record->bufferSize;
    std::uint8_t* buffer = record->buffer;
    Emulator& emulator = Emulator::Instance();
    Session* session = emulator.Find(handle);
    CallLine line = session != nullptr ? CallLine(operation, session->callLog) : CallLine(operation);
    line.Number("handle", handle).Number("index", index).Number("buffer", offered);

    std::int32_t result = handheld::kSyncOk;
    if (session == nullptr) {
        result = handheld::kSyncErrorBadHandle;
    } else if (emulator.DatabaseOf(*session).file.IsResourceDatabase() != resource) {
        // This check also protects the indexing below. EntryCount and BytesOf choose their list by
        // the file's own flag, whereas the end of this function chooses by `resource`; if the two
        // differed, an index checked against one list would be used on the other.
        result = handheld::kSyncErrorWrongKind;
    }
    // On these two errors the descriptor is left exactly as the caller passed it.
    if (result != handheld::kSyncOk) {
        Finish(line, result).Write();
        return result;
    }

    ImageDatabase& database = emulator.DatabaseOf(*session);
    const pdb::PdbFile& file = database.file;
    // Indexes count from 0, so with 3 entries index 3 is the first to fail, and an empty database
    // fails at 0.
    if (index >= file.EntryCount()) {
        record->recordSize = 0;
        Finish(line, handheld::kSyncErrorNotFound).Number("size", 0).Write();
        return handheld::kSyncErrorNotFound;
    }
    const pdb::ByteView data = file.BytesOf(index);
    const std::uint32_t size = static_cast<std::uint32_t>(data.size);
    // Set before the fault and the buffer are looked at, so that both of those failures still
    // report the true size.
    record->recordSize = size;
    if (ReadFault(*session, index)) {
        Finish(line, handheld::kSyncErrorInjected).Number("size", size).Write();
        return handheld::kSyncErrorInjected;
    }
    // As with the blocks, nothing is copied in part, and a null buffer is accepted for an entry
    // without bytes.
    if (size > offered || (size > 0 && buffer == nullptr)) {
        result = handheld::kSyncErrorTooSmall;
    } else if (size > 0) {
        std::memcpy(buffer, data.data, size);
    }
    // The descriptive fields are filled in for a buffer that is too small as well, so the caller
    // learns which entry it was before it retries.
    if (resource) {
        // The index field carries the resource's ID back only on success: a caller
        // retrying with a larger buffer keeps its index.
        const pdb::Resource& entry = file.resources[index];
        record->recordId = entry.type;
        if (result == handheld::kSyncOk) record->recordIndex = entry.id;
        // A resource has neither attributes nor a category; zeroes keep values from an earlier
        // read out of the descriptor.
        record->attributes = 0;
        record->category = 0;
        Finish(line, result).Hex("type", entry.type).Number("id", entry.id).Number("size", size).Write();
    } else {
        const pdb::Record& entry = file.records[index];
        // The stored size, not the outcome of the copy, decides whether a deleted record counts as
        // archived, so a failed first try and its retry give the same attributes.
        const std::uint8_t attributes = DescriptorAttributes(entry.attributes, size > 0);
        const std::int16_t category = static_cast<std::int16_t>(entry.attributes & pdb::kRecordCategoryMask);
        record->recordId = entry.uniqueId;
        record->attributes = attributes;
        record->category = category;
        Finish(line, result)
            .Number("id", entry.uniqueId)
            .Number("size", size)
            .Number("category", category)
            .Hex("attributes", attributes)
            .Write();
    }
    return result;
}

}  // namespace

extern "C" {

std::int32_t KORVEL_CDECL SyncOpenDatabase(const char* name, std::int32_t card, std::uint8_t* handle,
                                           std::uint8_t mode) {
    CallLine line("SyncOpenDatabase");
    line.Text("name", name, 32).Number("card", card).Hex("mode", mode);
    // Cleared at the start so that every failure leaves 0, the value Open also returns when it has
    // no handle to give.
    if (handle != nullptr) *handle = 0;
    std::int32_t result = handheld::kSyncOk;
    Emulator& emulator = Emulator::Instance();
    long database = -1;
    if (name == nullptr || handle == nullptr) {
        result = handheld::kSyncErrorArgument;
    } else if (card != 0) {
        result = handheld::kSyncErrorNotFound;
    } else if (!emulator.Serve()) {
        // Serve has to succeed before the image is used, so this test must stay ahead of the
        // lookup by name.
        result = handheld::kSyncErrorNoImage;
    } else if ((database = emulator.GetImage().Find(name)) < 0) {
        result = handheld::kSyncErrorNotFound;
    } else if (faults::Has("open-fail", "") || faults::Has("open-fail", name)) {
        // Tested after the lookup: a name that is not in the image is reported as not found even
        // when a fault would hit it. Without a value the fault hits every open of a database that
        // exists, with one only that name.
        result = handheld::kSyncErrorInjected;
    } else if (emulator.IsOpen(static_cast<std::size_t>(database))) {
        result = handheld::kSyncErrorAlreadyOpen;
    } else if ((*handle = emulator.Open(static_cast<std::size_t>(database))) == 0) {
        // Opening comes last because a session must not be created for a call that an earlier test
        // refuses.
        result = handheld::kSyncErrorTooManyOpen;
    }
    Finish(line, result).Number("handle", handle != nullptr ? *handle : 0).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncCloseDatabase(std::uint8_t handle) {
    CallLine line("SyncCloseDatabase");
    line.Number("handle", handle);
    Emulator& emulator = Emulator::Instance();
    std::int32_t result = handheld::kSyncOk;
    // Looked up first so that Close is only given a handle that has a session.
    if (emulator.Find(handle) == nullptr) {
        result = handheld::kSyncErrorBadHandle;
    } else {
        // Saves what was changed; the session ends whatever the result.
        result = emulator.Close(handle);
    }
    Finish(line, result).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncReadDatabaseList(std::int32_t card, std::uint16_t start, std::int32_t flags,
                                               DatabaseListEntry* entries, std::int16_t* count) {
    CallLine line("SyncReadDatabaseList");
    // `count` works both ways: it brings in the room in `entries` and takes back the number
    // delivered, so it is read here before it is overwritten at the end.
    const std::int16_t asked = count != nullptr ? *count : 0;
    line.Number("card", card).Number("start", start).Hex("flags", static_cast<std::uint32_t>(flags));
    line.Number("asked", asked);
    Emulator& emulator = Emulator::Instance();
    std::int32_t result = handheld::kSyncOk;
    std::int16_t delivered = 0;
    // Refusing anything below 1 also keeps a negative count from turning into a huge one in the
    // cast to std::size_t below.
    if (entries == nullptr || count == nullptr || asked < 1) {
        result = handheld::kSyncErrorArgument;
    } else if (card != 0) {
        result = handheld::kSyncErrorNotFound;
    } else if (!emulator.Serve()) {
        result = handheld::kSyncErrorNoImage;
    } else if (faults::Has("dblist-fail", "") || FaultWithNumber("dblist-fail", start)) {
        result = handheld::kSyncErrorInjected;
    } else {
        const auto& databases = emulator.GetImage().Databases();
        if (start >= databases.size()) {
            // This is how a caller going through the batches meets the end: a start equal to the
            // number of databases is not found, and so is start 0 in an empty image.
            result = handheld::kSyncErrorNotFound;
        } else {
            // The batch is the smallest of what is left, what was asked for and the dblist-short
            // fault. With 25 databases, start 20 and 10 asked, 5 are left; a fault value of 2 cuts
            // that to 2, and the next call should start at 22.
            std::size_t n = databases.size() - start;
            if (n > static_cast<std::size_t>(asked)) n = static_cast<std::size_t>(asked);
            const unsigned long shortLimit = FaultLimit("dblist-short", n);
            if (shortLimit < n) n = shortLimit;
            for (std::size_t i = 0; i < n; ++i) {
                const pdb::PdbFile& file = databases[start + i].file;
                DatabaseListEntry entry;
                // Clears whatever the assignments below do not set, padding included, so no stray
                // stack bytes reach the caller.
                std::memset(&entry, 0, sizeof entry);
                entry.attributes = file.attributes;
                entry.type = file.type;
                // Takes the name field as stored, all 32 bytes with whatever follows the
                // terminator, rather than just the name.
                std::memcpy(reinterpret_cast<char*>(&entry) + offsetof(DatabaseListEntry, name),
                            file.nameField.data(), pdb::kNameFieldSize);
                entry.creator = file.creator;
                entry.version = file.version;
                entry.modificationNumber = file.modificationNumber;
                entry.creationDate = file.creationDate;
                entry.modificationDate = file.modificationDate;
                entry.backupDate = file.backupDate;
                std::memcpy(&entries[i], &entry, sizeof entry);
            }
            // The cast loses nothing, since n is at most `asked`, itself a std::int16_t.
            delivered = static_cast<std::int16_t>(n);
        }
    }
    // Every failure reports 0 delivered, so a caller that looks only at the count does not take
    // old entries for new ones.
    if (count != nullptr) *count = delivered;
    Finish(line, result).Number("count", delivered).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncReadRecordAt(RawRecordDescriptor* record) {
    return ReadEntry("SyncReadRecordAt", record, false);
}

// recordIndex goes in as a position and, on success, comes back as the resource's ID, so a caller
// must set it anew before each read.
std::int32_t KORVEL_CDECL SyncReadResRecordByIndex(RawRecordDescriptor* record, std::int32_t) {
    return ReadEntry("SyncReadResRecordByIndex", record, true);
}

std::int32_t KORVEL_CDECL SyncReadAppInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block) {
    return ReadBlock("SyncReadAppInfoBlock", handle, block, true);
}

std::int32_t KORVEL_CDECL SyncReadDBSortInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block) {
    return ReadBlock("SyncReadDBSortInfoBlock", handle, block, false);
}

std::int32_t KORVEL_CDECL SyncGetDBRecordCount(std::uint8_t handle, std::uint16_t* count) {
    CallLine line("SyncGetDBRecordCount");
    line.Number("handle", handle);
    Emulator& emulator = Emulator::Instance();
    Session* session = emulator.Find(handle);
    std::int32_t result = handheld::kSyncOk;
    std::uint16_t n = 0;
    // Unlike the database list, a failed call leaves the caller's `count` untouched; the 0 goes
    // into the log line only.
    if (count == nullptr) {
        result = handheld::kSyncErrorArgument;
    } else if (session == nullptr) {
        result = handheld::kSyncErrorBadHandle;
    } else if (faults::Has("count-fail")) {
        result = handheld::kSyncErrorInjected;
    } else {
        // EntryCount follows the file's resource flag, so for a resource database this is the
        // number of resources.
        n = static_cast<std::uint16_t>(emulator.DatabaseOf(*session).file.EntryCount());
        *count = n;
    }
    Finish(line, result).Number("count", n).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncReadSingleCardInfo(CardInfoRecord* card) {
    CallLine line("SyncReadSingleCardInfo");
    // The card number is an input in the same record that takes the answer. For a null record the
    // 0 is only there for the log line, and the first test below refuses the call.
    const unsigned number = card != nullptr ? card->cardNumber : 0;
    line.Number("card", number);
    Emulator& emulator = Emulator::Instance();
    std::int32_t result = handheld::kSyncOk;
    std::uint16_t databases = 0;
    if (card == nullptr) {
        result = handheld::kSyncErrorArgument;
    } else if (number != 0) {
        result = handheld::kSyncErrorNotFound;
    } else if (!emulator.Serve()) {
        result = handheld::kSyncErrorNoImage;
    } else if (faults::Has("cardinfo-fail")) {
        result = handheld::kSyncErrorInjected;
    } else {
        databases = static_cast<std::uint16_t>(emulator.GetImage().Databases().size());
        CardInfoRecord info;
        // The caller's record is replaced as a whole, and only on success: every field but
        // databaseCount comes back zero. That includes the card number, which is already 0 on this
        // path.
        std::memset(&info, 0, sizeof info);
        info.databaseCount = databases;
        std::memcpy(card, &info, sizeof info);
    }
    Finish(line, result).Number("count", databases).Write();
    return result;
}

std::int32_t KORVEL_CDECL SyncReadSysDateTime(std::uint32_t* seconds) {
    CallLine line("SyncReadSysDateTime");
    std::int32_t result = handheld::kSyncOk;
    std::uint32_t now = 0;
    if (seconds == nullptr) {
        result = handheld::kSyncErrorArgument;
    } else if (faults::Has("clock-fail")) {
        result = handheld::kSyncErrorInjected;
    } else {
        result = Emulator::ReadClock(now);
    }
    // Written on failure as well: an injected clock fault gives 0 seconds along with its error.
    if (seconds != nullptr) *seconds = now;
    Finish(line, result).Number("seconds", now).Write();
    return result;
}

}  // extern "C"
