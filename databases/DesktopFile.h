#pragma once
// One file in the user's HotSync directory (or a subdirectory of it), with the
// byte-level primitives for handheld-format data: big-endian numbers, zero-terminated
// strings, raw blocks.
//
// A file opened for writing never destroys the previous one before the new one is
// complete: the bytes go to a temporary file of its own beside the target
// (FileReplacement), which Close flushes to disk and moves over the target in one
// step, and only when every write succeeded. Otherwise the temporary file is
// discarded and the previous file stays. WasReplaced tells the owner which of the two
// happened.
//
// Every write primitive goes through one buffer of the desktop file, so that a caller may
// write a byte at a time and mix the primitives freely; the bytes reach the file in
// the order written, a buffer at a time, and Close passes on what is pending before
// the file is flushed to disk.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "abi/SyncLibrary.h"
#include "databases/DatabaseManager.h"
#include "platform/FileReplacement.h"

class DesktopFile : public DatabaseManager {
public:
    static constexpr std::size_t kNameSize = 100;      // subdirectory and file name
    static constexpr std::size_t kPathSize = 1024;
    static constexpr std::size_t kStringBufferSize = 2048;
    static constexpr std::size_t kWriteBufferSize = 64 * 1024;

    DesktopFile();
    // Clears the records, then closes the file as Close does.
    ~DesktopFile() override;

    // Flushes, and for a file opened for writing replaces the target (see above).
    void Close() override;
    // Builds the path and opens the file: non-zero to write ("wb"), 0 to read ("rb").
    // 1 when open; 0 when it cannot be opened or its path does not fit.
    virtual std::int32_t OpenFile(std::int32_t write);
    // Writes every record not marked deleted as a desktop record file.
    virtual void WriteRecords();

    // Reads `count` entries of a desktop record file into `list` (null: this
    // manager's records); 0 when count is 0, else the list's Count() afterwards.
    std::int32_t ReadRecords(std::int32_t count, RecordList* list);

    // Names are cut to 99 characters so that they always fit their fields.
    void SetSubdirectory(const char* name);
    void SetFileName(const char* name);
    const char* GetSubdirectory() const { return subdirectory; }
    const char* GetFileName() const { return fileName; }

    // Up to n bytes; the number read.
    std::uint32_t Read(void* buffer, std::uint32_t n);
    // The n bytes as one block: 1 when all were written, 0 otherwise and for n = 0.
    // Inline: the export writes a cell in several small pieces. A block of kDirectBlock
    // bytes or more goes to the stream as it is, after the pending bytes.
    static constexpr std::size_t kDirectBlock = kWriteBufferSize / 2;
    int Write(const void* buffer, std::uint32_t n) {
        if (n != 0 && n <= pendingRoom && n < kDirectBlock && buffer != nullptr) {
            std::memcpy(pending.get() + pendingCount, buffer, n);
            pendingCount += n;
            pendingRoom -= n;
            return 1;
        }
        return WriteBeyondBuffer(buffer, n);
    }
    // Room in the write buffer for a piece of at most `bound` bytes that the writer puts
    // there itself, then hands over with Advance: a writer that knows a piece's largest
    // size skips a copy. Null when no file is open for writing or the piece would not fit
    // even an empty buffer (Write takes it then).
    std::uint8_t* WriteRoom(std::size_t bound) {
        if (bound <= pendingRoom) return pending.get() + pendingCount;
        return WriteRoomBeyondBuffer(bound);
    }
    // The writer put `count` bytes, at most the bound it asked for, where WriteRoom said.
    void Advance(std::size_t count) {
        pendingCount += count;
        pendingRoom -= count;
    }
    // Moves by `offset` from the current position; 0 on success.
    int Seek(std::int32_t offset);
    // Inline as Write is: the backup writes each record's entry a byte or a number at a time.
    void WriteU8(std::uint32_t value) {
        const auto byte = static_cast<std::uint8_t>(value);
        Write(&byte, 1);
    }
    void WriteU16(std::uint16_t value) {
        const std::uint16_t handheld = SyncHostToHHWord(value);
        Write(&handheld, sizeof handheld);
    }
    void WriteU32(std::uint32_t value) {
        const std::uint32_t handheld = SyncHostToHHDWord(value);
        Write(&handheld, sizeof handheld);
    }
    std::uint8_t ReadU8();
    std::uint16_t ReadU16();
    std::uint32_t ReadU32();
    // The text and its zero; a null text writes one zero byte.
    void WriteCString(const char* text);
    // Reads a string ended by a zero byte, a 0xFF byte or the end of the file into
    // `buffer` (null: the file's own 2048-byte buffer); at most capacity - 1
    // characters are kept and the rest of the string is skipped.
    char* ReadCString(char* buffer, std::int32_t capacity);

    // Closes a file opened for writing without replacing its target.
    void Discard();
    bool IsOpen() const { return file != nullptr; }
    // After Close: whether the target was replaced by the file just written.
    bool WasReplaced() const { return replaced; }
    // After Close: whether the target was kept because another program holds it open.
    bool WasInUse() const { return replacement.TargetInUse(); }
    // The full path of the target, valid once OpenFile has built it.
    const char* GetPath() const { return path; }

    // The path of `name` in `subdirectory` (empty for none) of the user's HotSync
    // directory, as OpenFile builds it. False, with `out` empty, when there is no user
    // directory (a file is never put at the root of a drive instead) or the path does
    // not fit `capacity`.
    static bool ComposePath(const SyncProperties* properties, const char* subdirectory, const char* name,
                            char* out, std::size_t capacity);

private:
    bool BuildPath();
    void Finish(bool keep);
    void StartBuffer();
    int WriteBeyondBuffer(const void* buffer, std::uint32_t n);
    std::uint8_t* WriteRoomBeyondBuffer(std::size_t bound);
    // Hands the pending bytes to the stream; a failure marks the file as not written.
    bool FlushPending();

    std::FILE* file = nullptr;
    // The write buffer: pendingCount bytes waiting, capacity for pendingRoom more (0 while
    // no file is open for writing).
    std::unique_ptr<std::uint8_t[]> pending;
    std::size_t pendingCount = 0;
    std::size_t pendingRoom = 0;
    char subdirectory[kNameSize];
    char fileName[kNameSize];
    char stringBuffer[kStringBufferSize];
    char path[kPathSize];
    FileReplacement replacement;
    bool writing = false;
    bool writeFailed = false;
    bool replaced = false;
};
