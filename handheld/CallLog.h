#pragma once
// The call log of the emulated sync library, for tests that must see exactly what the
// conduit asked of the handheld. When KORVEL_CALL_LOG names a file, every call of the
// library (except the four byte-order conversions, which never reach the handheld) is
// appended to it as one line:
//
//   OPERATION key=value ... result=R key=value ...
//
// OPERATION is the function's name in abi/SyncLibrary.h (SyncOpenDatabase is
// ordinal 26, SyncCreateDatabase 27, SyncCloseDatabase 28, SyncReadDatabaseList 30,
// SyncEndDatabaseSync 31, SyncWriteRecord 32, SyncDeleteRecord 33, SyncReadRecordAt 36,
// SyncReadAppInfoBlock 38, SyncWriteAppInfoBlock 39, SyncClearDirtyFlags 40). The keys
// before result= are what the caller passed, in a fixed order per operation; result=
// is the value returned (0: success); the keys after it are what the library handed
// back, also after a failure. Numbers are
// decimal; attribute bytes, flags, modes, types and creators are 0x-prefixed hex;
// names are in double quotes with \" \\ and \xNN escapes. For example:
//
//   SyncOpenDatabase name="Korvel Data" card=0 mode=0xc0 result=0 handle=1
//   SyncReadRecordAt handle=1 index=0 buffer=10000 result=0 id=4097 size=41 category=2 attributes=0x40
//   SyncReadAppInfoBlock handle=1 buffer=278 result=0 size=278
//   SyncReadDatabaseList card=0 start=0 flags=0x1 asked=20 result=0 count=2
//   SyncCloseDatabase handle=1 result=0
//
// and of the writing side (a write's size= is the descriptor's record size, buffer= its
// byte count; id= after result= is the ID the record was stored under; cleared= the
// dirty flags cleared; modification= the database's modification number afterwards):
//
//   SyncCreateDatabase name="Korvel Data" card=0 creator=0x4b6f5276 type=0x44415441 flags=0x8 version=0 result=0 handle=1
//   SyncWriteAppInfoBlock handle=1 buffer=278 size=278 result=0
//   SyncWriteRecord handle=1 id=0 size=41 buffer=41 category=2 attributes=0x0 result=0 id=1
//   SyncDeleteRecord handle=1 id=77 result=0
//   SyncClearDirtyFlags handle=1 result=0 cleared=0
//   SyncEndDatabaseSync handle=1 result=0 modification=1
#include <cstdint>
#include <string>

namespace handheld {

class CallLine {
public:
    explicit CallLine(const char* operation);
    // With the log's path already read ("" for none), for the calls made per record.
    CallLine(const char* operation, const std::string& logPath);
    // Inline, so that without a log a record read costs no calls here.
    CallLine& Number(const char* key, long long value) {
        if (!path.empty()) AppendNumber(key, value);
        return *this;
    }
    CallLine& Hex(const char* key, std::uint32_t value) {
        if (!path.empty()) AppendHex(key, value);
        return *this;
    }
    // Up to `limit` bytes of `text`, stopping at a zero byte; null is written as null.
    CallLine& Text(const char* key, const char* text, std::size_t limit = 256) {
        if (!path.empty()) AppendText(key, text, limit);
        return *this;
    }
    // Appends the line to the log file when KORVEL_CALL_LOG is set.
    void Write() const {
        if (!path.empty()) Append();
    }

private:
    void AppendNumber(const char* key, long long value);
    void AppendHex(const char* key, std::uint32_t value);
    void AppendText(const char* key, const char* text, std::size_t limit);
    void Append() const;

    // KORVEL_CALL_LOG when the line was begun; without it nothing is formatted, which
    // keeps the emulated library cheap on the reads of a large handheld.
    std::string path;
    std::string line;
};

}  // namespace handheld
