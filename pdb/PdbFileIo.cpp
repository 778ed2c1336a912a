// Database files read and written whole, and the first parts of one read for a check.
#include <cstdio>

#include "pdb/PdbFile.h"
#include "platform/System.h"

namespace pdb {

namespace {

// Opens a database file for reading: only a regular file (a FIFO or a device is never
// waited on nor read) of at most kMaxDatabaseFileSize bytes; `size` is the size it has.
// Null, with `reason`, otherwise.
std::FILE* OpenDatabaseFile(const std::string& path, std::uint64_t& size, std::string& reason) {
    std::FILE* file = platform::OpenRegularFile(path, size, reason);
    if (file != nullptr && size > kMaxDatabaseFileSize) {
        reason = std::to_string(size) + " bytes, larger than the largest database a handheld holds (" +
                 std::to_string(kMaxDatabaseFileSize / (1024 * 1024)) + " MiB)";
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Closes a file read into `bytes`, keeping the `read` bytes that arrived; false, with
// `reason`, when reading failed.
bool CloseAfterReading(std::FILE* file, Bytes& bytes, std::size_t read, std::string& reason) {
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    bytes.resize(read);
    if (!ok) reason = "cannot be read";
    return ok;
}

}  // namespace

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& reason) {
    bytes.clear();
    std::uint64_t size = 0;
    std::FILE* file = OpenDatabaseFile(path, size, reason);
    if (file == nullptr) return false;
    // No more than the size it had: a file that grows meanwhile is not followed.
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t read = size == 0 ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    return CloseAfterReading(file, bytes, read, reason);
}

bool ReadFileHead(const std::string& path, Bytes& head, std::size_t& size, std::string& reason) {
    head.clear();
    std::uint64_t fileSize = 0;
    std::FILE* file = OpenDatabaseFile(path, fileSize, reason);
    if (file == nullptr) return false;
    size = static_cast<std::size_t>(fileSize);
    // The header says how long the entry list is; nothing past the file's size is read.
    head.resize(size < kHeaderSize ? size : kHeaderSize);
    std::size_t read = head.empty() ? 0 : std::fread(head.data(), 1, head.size(), file);
    if (read == kHeaderSize) {
        const bool resource = (GetU16(head.data() + 32) & kResourceDatabase) != 0;
        std::size_t listEnd =
            kHeaderSize + GetU16(head.data() + 76) * (resource ? kResourceEntrySize : kRecordEntrySize);
        if (listEnd > size) listEnd = size;
        head.resize(listEnd);
        read += std::fread(head.data() + kHeaderSize, 1, listEnd - kHeaderSize, file);
    }
    return CloseAfterReading(file, head, read, reason);
}

std::string PlainAccount(const std::uint8_t*, std::size_t, const std::string& reason) {
    return std::string(kNotADatabase) + ": " + reason;
}

bool PdbFile::Load(const std::string& path, PdbFile& out, std::string& error, Account account) {
    Bytes bytes;
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        error = path + ": " + reason;
        return false;
    }
    if (!Parse(bytes, out, reason)) {
        error = path + ": " + account(bytes.data(), bytes.size(), reason);
        return false;
    }
    return true;
}

bool PdbFile::Save(const std::string& path, std::string& error) const {
    const Bytes bytes = Serialize();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot be created";
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = path + ": could not be written completely";
        return false;
    }
    return true;
}

}  // namespace pdb
