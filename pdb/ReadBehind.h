#pragma once
// A loaded database's file bytes, let go behind the reader. A HotSync reads every
// record of a database once, in order, and keeps its own copy: holding the file's bytes
// as well would double the memory of a large handheld. So the windows of the bytes that
// a forward reader has passed are given back to the system, each with the hash of what
// it held. A window asked for again is read back from the file and served only when it
// hashes the same, so an open database never serves a byte other than those it was
// opened with; once its file has changed, such a read is refused.
//
// Natively only: on Windows the bytes stay held as they were read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdb/PdbFile.h"

namespace handheld {

class ReadBehind {
public:
    // The size of a window, a multiple of any page size.
    static constexpr std::size_t kWindow = 64 * 1024;

    // Advises the `size` bytes at `data`, not yet touched, to be held in ordinary pages
    // when a ReadBehind may later give them back: a 2 MiB page is freed only once every
    // part of it is. Nothing for smaller buffers, nor on Windows.
    static void PrepareBuffer(const std::uint8_t* data, std::size_t size);

    ReadBehind() = default;
    // Watches `bytes`, the whole file read from `path`, which a parse shares.
    ReadBehind(std::string path, std::shared_ptr<pdb::Bytes> bytes);
    // One owner lets a window go: a copy would find its bytes gone under it.
    ReadBehind(const ReadBehind&) = delete;
    ReadBehind& operator=(const ReadBehind&) = delete;
    ReadBehind(ReadBehind&&) noexcept = default;
    ReadBehind& operator=(ReadBehind&&) noexcept = default;
    ~ReadBehind() = default;

    // The bytes of `held`, a part of the file's bytes at `offset` (PdbFile::BytesOf), valid
    // until the next call: held.data while they are all held, or a copy read back from
    // the file. Null when a window of them had been let go and the file no longer holds
    // what it held (or cannot be read).
    const std::uint8_t* Read(const pdb::ByteView& held, std::size_t offset);
    // Reads every window let go back into its place, so that every byte held is the
    // file's again: false (some still let go) as Read would be null.
    bool RestoreAll();
    // The reader has been served bytes [offset, end): the windows it has passed since
    // it last went back are let go.
    void Served(std::size_t offset, std::size_t end);

    // Windows let go and not read back (for tests).
    std::size_t Released() const;

private:
    // Window k's pages, as offsets into the bytes: [begin, end); empty for a window
    // with no whole page.
    void PagesOf(std::size_t k, std::size_t& begin, std::size_t& end) const;
    std::size_t WindowOf(std::size_t offset) const { return offset < first ? 0 : 1 + (offset - first) / kWindow; }
    std::size_t StartOf(std::size_t k) const { return k == 0 ? 0 : first + (k - 1) * kWindow; }
    // Where window k ends: the next one's start, or the end of the bytes.
    std::size_t StopOf(std::size_t k) const;
    // Reads window k's pages from `fd` into `to` and checks them; the file is opened in
    // `fd` when it is not yet.
    bool ReadBack(std::size_t k, int& fd, std::uint8_t* to) const;

    std::string path;
    std::shared_ptr<pdb::Bytes> bytes;
    std::size_t page = 0;              // the system's page size
    std::size_t first = 0;             // offset of the first window boundary past the start
    std::vector<std::uint64_t> hashes;  // of each window's pages when they were let go
    std::vector<bool> released;
    std::size_t next = 0;  // the first window the forward reader has not passed
    // Windows read back for Read: [cacheFrom, cacheTo] of them, from cacheFrom's start.
    std::vector<std::uint8_t> cache;
    std::size_t cacheFrom = 1;
    std::size_t cacheTo = 0;
};

}  // namespace handheld
