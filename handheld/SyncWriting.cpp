// The operations of the sync library that would change the handheld. The conduit's
// write-back (not used by a HotSync run) links against them; this handheld does not
// take changes yet, so each one refuses with kSyncErrorReadOnly and changes nothing.
// Databases are held mutable in memory (ImageDatabase::modified marks one to save
// back on close) for when it does.
#include "conduit/SyncLibrary.h"
#include "handheld/CallLog.h"
#include "handheld/Emulator.h"

using handheld::CallLine;

namespace {

std::int32_t Refuse(CallLine& line) {
    line.Number("result", handheld::kSyncErrorReadOnly).Write();
    return handheld::kSyncErrorReadOnly;
}

CallLine& Describe(CallLine& line, const RawRecordDescriptor* record) {
    if (record == nullptr) return line;
    const std::uint8_t handle = record->handle;
    const std::uint32_t recordId = record->recordId;
    const std::int16_t category = record->category;
    const std::uint8_t attributes = record->attributes;
    const std::uint16_t size = record->bufferSize;
    return line.Number("handle", handle)
        .Number("id", recordId)
        .Number("size", size)
        .Number("category", category)
        .Hex("attributes", attributes);
}

}  // namespace

extern "C" {

std::int32_t KORVEL_CDECL SyncCreateDatabase(DatabaseCreateRequest* request) {
    CallLine line("SyncCreateDatabase");
    if (request != nullptr) {
        const std::uint32_t creator = request->creator;
        const std::uint32_t type = request->type;
        const std::uint32_t flags = request->flags;
        char name[33] = {};
        for (std::size_t i = 0; i < 32; ++i) name[i] = request->name[i];
        line.Text("name", name).Hex("creator", creator).Hex("type", type).Hex("flags", flags);
        request->handle = 0;
    }
    return Refuse(line);
}

std::int32_t KORVEL_CDECL SyncEndDatabaseSync(std::uint8_t handle) {
    CallLine line("SyncEndDatabaseSync");
    line.Number("handle", handle);
    return Refuse(line);
}

std::int32_t KORVEL_CDECL SyncWriteRecord(RawRecordDescriptor* record) {
    CallLine line("SyncWriteRecord");
    return Refuse(Describe(line, record));
}

std::int32_t KORVEL_CDECL SyncDeleteRecord(RawRecordDescriptor* record) {
    CallLine line("SyncDeleteRecord");
    return Refuse(Describe(line, record));
}

std::int32_t KORVEL_CDECL SyncWriteAppInfoBlock(std::uint8_t handle, InfoBlockDescriptor* block) {
    CallLine line("SyncWriteAppInfoBlock");
    line.Number("handle", handle);
    if (block != nullptr) {
        const std::uint16_t count = block->byteCount;
        line.Number("size", count);
    }
    return Refuse(line);
}

std::int32_t KORVEL_CDECL SyncClearDirtyFlags(std::uint8_t handle) {
    CallLine line("SyncClearDirtyFlags");
    line.Number("handle", handle);
    return Refuse(line);
}

}  // extern "C"
