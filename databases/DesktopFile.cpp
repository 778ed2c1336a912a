#include "databases/DesktopFile.h"

#include <cstring>
#include <new>

#include "abi/SyncLibrary.h"
#include "records/BoundedName.h"
#include "platform/Platform.h"

namespace {

// Appends `text` to the path of `length` characters; false when it does not fit.
bool Append(char* path, std::size_t& length, std::size_t capacity, const char* text, std::size_t count) {
    // Equal is already too much, because the NUL needs a byte: with capacity 10 and length 6, a
    // text of 3 fits and one of 4 does not.
    if (count >= capacity - length) return false;
    std::memcpy(path + length, text, count);
    length += count;
    path[length] = '\0';
    return true;
}

bool AppendSeparator(char* path, std::size_t& length, std::size_t capacity) {
    // A directory that already ends in a separator gets no second one.
    if (length > 0 && path[length - 1] == kPathSeparator) return true;
    return Append(path, length, capacity, &kPathSeparator, 1);
}

}  // namespace

DesktopFile::DesktopFile() {
    subdirectory[0] = '\0';
    fileName[0] = '\0';
    stringBuffer[0] = '\0';
    path[0] = '\0';
}

DesktopFile::~DesktopFile() {
    records.Clear();
    // Closing keeps what was written, so a caller that wants to drop an unfinished file has to
    // call Discard before the object goes.
    Close();
}

void DesktopFile::SetSubdirectory(const char* name) { CopyBoundedName(subdirectory, sizeof subdirectory, name); }
void DesktopFile::SetFileName(const char* name) { CopyBoundedName(fileName, sizeof fileName, name); }

bool DesktopFile::ComposePath(const SyncProperties* properties, const char* subdirectory, const char* name,
                              char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    if (properties == nullptr) return false;
    // The host's text is read only as far as its field reaches.
    const char* directory = properties->userDirectory;
    const std::size_t directoryLength = strnlen(directory, sizeof properties->userDirectory);
    std::size_t length = 0;
    // The chain stops at the first part that does not fit, and the partial path is then emptied.
    // An empty host directory fails as well, so a relative path never results.
    const bool fits = directoryLength > 0 && Append(out, length, capacity, directory, directoryLength) &&
                      AppendSeparator(out, length, capacity) &&
                      (subdirectory[0] == '\0' ||
                       (Append(out, length, capacity, subdirectory, std::strlen(subdirectory)) &&
                        AppendSeparator(out, length, capacity))) &&
                      Append(out, length, capacity, name, std::strlen(name));
    if (!fits) out[0] = '\0';
    return fits;
}

bool DesktopFile::BuildPath() {
    if (!ComposePath(syncProperties, subdirectory, fileName, path, kPathSize)) return false;
    if (subdirectory[0] != '\0') {
        // Only the last level is made; an existing directory, or a failure, shows at the open.
        char directory[kPathSize];
        // Takes off the file name and the separator before it: "/sync/Backup/a.pdb" has 18
        // characters, and 18 - 5 - 1 leaves the 12 of "/sync/Backup".
        const std::size_t length = std::strlen(path) - std::strlen(fileName) - 1;
        std::memcpy(directory, path, length);
        directory[length] = '\0';
        _mkdir(directory);
    }
    return true;
}

std::int32_t DesktopFile::OpenFile(std::int32_t write) {
    // Comes before the flags are set: Finish still needs the old file's writing and writeFailed,
    // and sets replaced itself.
    Close();
    replaced = false;
    writeFailed = false;
    writing = write != 0;
    if (!BuildPath()) {
        path[0] = '\0';
        return 0;
    }
    if (writing) {
        file = replacement.Begin(path);
        // An empty path after a failed open points to the path itself as the cause. Here that
        // means there was no room for the temporary name's extra characters.
        if (file == nullptr && std::strlen(path) + FileReplacement::kTemporaryExtra > kLongestPath) path[0] = '\0';
        if (file != nullptr) StartBuffer();
    } else {
        file = _fsopen(path, "rb", _SH_DENYNO);
    }
    return file != nullptr ? 1 : 0;
}

void DesktopFile::StartBuffer() {
    // The buffer is kept from one file to the next and allocated only once.
    if (!pending) pending.reset(new (std::nothrow) std::uint8_t[kWriteBufferSize]);
    pendingCount = 0;
    // Without the buffer every block goes to the stream as it comes.
    pendingRoom = pending ? kWriteBufferSize : 0;
    // The desktop file's own buffer does stdio's work; a second copy of every byte would
    // only cost time.
    if (pending) std::setvbuf(file, nullptr, _IONBF, 0);
}

bool DesktopFile::FlushPending() {
    // An empty buffer is settled first, because fwrite with a size of 0 returns 0 and would look
    // like a failure.
    const bool written = pendingCount == 0 || std::fwrite(pending.get(), pendingCount, 1, file) == 1;
    if (!written) writeFailed = true;
    pendingCount = 0;
    pendingRoom = pending ? kWriteBufferSize : 0;
    return written;
}

void DesktopFile::Finish(bool keep) {
    // With no file open nothing happens, so a repeated Close is harmless and a Discard after Close
    // undoes nothing.
    if (file == nullptr) return;
    if (!writing) {
        std::fclose(file);
        file = nullptr;
        return;
    }
    // A discarded file's pending bytes go with it.
    if (keep) FlushPending();
    pendingCount = 0;
    pendingRoom = 0;
    file = nullptr;
    // The flush above has to come first, since its failure can still turn a wanted file into a
    // discarded one.
    replaced = replacement.Finish(keep && !writeFailed);
}

void DesktopFile::Close() { Finish(true); }
void DesktopFile::Discard() { Finish(false); }

std::uint32_t DesktopFile::Read(void* buffer, std::uint32_t n) {
    if (file == nullptr || n == 0) return 0;
    return static_cast<std::uint32_t>(std::fread(buffer, 1, n, file));
}

int DesktopFile::WriteBeyondBuffer(const void* buffer, std::uint32_t n) {
    if (file == nullptr || !writing || n == 0) return 0;
    if (buffer == nullptr) {
        writeFailed = true;
        return 0;
    }
    if (!FlushPending()) return 0;
    // A large block (the backup's record copies) would cost a write of its own even
    // after a copy into the buffer.
    if (n < kDirectBlock && n <= pendingRoom) {
        std::memcpy(pending.get(), buffer, n);
        pendingCount = n;
        pendingRoom -= n;
        return 1;
    }
    if (std::fwrite(buffer, n, 1, file) == 1) return 1;
    writeFailed = true;
    return 0;
}

// Hands out the start of the emptied buffer for up to `bound` bytes, without counting them as
// pending. A null result means that no such room can be had.
std::uint8_t* DesktopFile::WriteRoomBeyondBuffer(std::size_t bound) {
    if (file == nullptr || !writing || !pending || bound > kWriteBufferSize) return nullptr;
    // A failed flush has marked the file as not written; the buffer is empty again.
    FlushPending();
    return pending.get();
}

int DesktopFile::Seek(std::int32_t offset) {
    if (file == nullptr) return -1;
    // Pending bytes belong before the current position, so they have to be in the stream before it
    // moves.
    if (writing) FlushPending();
    return std::fseek(file, offset, SEEK_CUR);
}

std::uint8_t DesktopFile::ReadU8() {
    std::uint8_t byte = 0;
    // The end of the file gives 0, the same as a stored 0; ReadU16 and ReadU32 do so for a partly
    // read value too.
    return Read(&byte, 1) == 1 ? byte : 0;
}

std::uint16_t DesktopFile::ReadU16() {
    std::uint16_t handheld = 0;
    return Read(&handheld, sizeof handheld) == sizeof handheld ? SyncHHToHostWord(handheld) : 0;
}

std::uint32_t DesktopFile::ReadU32() {
    std::uint32_t handheld = 0;
    return Read(&handheld, sizeof handheld) == sizeof handheld ? SyncHHToHostDWord(handheld) : 0;
}

void DesktopFile::WriteCString(const char* text) {
    if (text == nullptr) text = "";
    // The terminator is written as well: "abc" takes 4 bytes, and a null text takes 1.
    Write(text, static_cast<std::uint32_t>(std::strlen(text) + 1));
}

char* DesktopFile::ReadCString(char* buffer, std::int32_t capacity) {
    if (buffer == nullptr) {
        // This buffer belongs to the object, so the next call without a buffer overwrites the
        // text.
        buffer = stringBuffer;
        capacity = static_cast<std::int32_t>(kStringBufferSize);
    }
    std::int32_t stored = 0;
    if (file != nullptr) {
        for (;;) {
            const int c = std::fgetc(file);
            if (c == EOF || c == 0 || c == 0xFF) break;
            // Characters beyond the capacity are read but dropped, so that the file stands behind
            // the string for the next read. With capacity 4, "hello" stores "hell", and the
            // terminator then replaces the last l, giving "hel".
            if (stored < capacity) buffer[stored++] = static_cast<char>(c);
        }
    }
    // A buffer of capacity 0 holds nothing, not even the terminator.
    if (capacity > 0) buffer[stored < capacity ? stored : capacity - 1] = '\0';
    return buffer;
}
