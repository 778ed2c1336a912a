#include "pdb/ReadBehind.h"

#include <cstring>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

namespace handheld {

#ifdef _WIN32

void ReadBehind::PrepareBuffer(const std::uint8_t*, std::size_t) {}
ReadBehind::ReadBehind(std::string, std::shared_ptr<pdb::Bytes>) {}
const std::uint8_t* ReadBehind::Read(const pdb::ByteView& held, std::size_t) { return held.data; }
bool ReadBehind::RestoreAll() { return true; }
void ReadBehind::Served(std::size_t, std::size_t) {}
std::size_t ReadBehind::Released() const { return 0; }
std::size_t ReadBehind::StopOf(std::size_t) const { return 0; }
void ReadBehind::PagesOf(std::size_t, std::size_t& begin, std::size_t& end) const { begin = end = 0; }
bool ReadBehind::ReadBack(std::size_t, int&, std::uint8_t*) const { return true; }

#else

namespace {

std::uintptr_t Address(const pdb::Bytes& bytes) { return reinterpret_cast<std::uintptr_t>(bytes.data()); }

// The system's page size, when windows can be cut into its pages; 0 otherwise.
std::size_t PageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 && ReadBehind::kWindow % static_cast<std::size_t>(size) == 0 ? static_cast<std::size_t>(size)
                                                                                 : 0;
}

}  // namespace

void ReadBehind::PrepareBuffer(const std::uint8_t* data, std::size_t size) {
#ifdef MADV_NOHUGEPAGE
    const std::size_t page = PageSize();
    if (data == nullptr || size < 2 * kWindow || page == 0) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t up = (start + page - 1) / page * page;
    const std::uintptr_t down = (start + size) / page * page;
    if (down > up) madvise(reinterpret_cast<void*>(up), down - up, MADV_NOHUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

ReadBehind::ReadBehind(std::string file, std::shared_ptr<pdb::Bytes> read)
    : path(std::move(file)), bytes(std::move(read)) {
    page = PageSize();
    // Too small to hold a whole window's pages, or pages this cannot cut: held as read.
    if (bytes == nullptr || bytes->size() < 2 * kWindow || page == 0) {
        bytes.reset();
        return;
    }
    // Windows are cut at addresses, so that every inner one is whole pages.
    first = kWindow - Address(*bytes) % kWindow;
    const std::size_t count = 1 + (bytes->size() - first + kWindow - 1) / kWindow;
    hashes.assign(count, 0);
    released.assign(count, false);
}

std::size_t ReadBehind::StopOf(std::size_t k) const {
    const std::size_t stop = first + k * kWindow;
    return stop < bytes->size() ? stop : bytes->size();
}

void ReadBehind::PagesOf(std::size_t k, std::size_t& begin, std::size_t& end) const {
    const std::size_t start = StartOf(k);
    const std::size_t stop = StopOf(k);
    // Only whole pages can be given back; the bytes of a page shared with whatever lies
    // beside the buffer stay where they are.
    const std::uintptr_t base = Address(*bytes);
    const std::uintptr_t up = (base + start + page - 1) / page * page;
    const std::uintptr_t down = (base + stop) / page * page;
    begin = start;
    end = start;
    if (down > up) {
        begin = up - base;
        end = down - base;
    }
}

void ReadBehind::Served(std::size_t offset, std::size_t end) {
    if (bytes == nullptr) return;
    // A read behind the reader starts another pass, which lets go of what it reads again.
    const std::size_t at = WindowOf(offset);
    if (at < next) next = at;
    for (; next < released.size() && StopOf(next) <= end; ++next) {
        if (released[next]) continue;
        std::size_t begin = 0;
        std::size_t last = 0;
        PagesOf(next, begin, last);
        std::uint8_t* pages = bytes->data() + begin;
        if (last > begin) {
            hashes[next] = XXH3_64bits(pages, last - begin);
            // The buffer is this object's until it is freed and the allocator keeps
            // nothing inside it; a page given back reads as zeros until it is read back.
            released[next] = madvise(pages, last - begin, MADV_DONTNEED) == 0;
        }
    }
}

bool ReadBehind::ReadBack(std::size_t k, int& fd, std::uint8_t* to) const {
    if (fd < 0) {
        // Opened by name: whatever file is there now must hold the same bytes. Never
        // waits on a FIFO, and reads only a regular file.
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    }
    std::size_t begin = 0;
    std::size_t end = 0;
    PagesOf(k, begin, end);
    for (std::size_t done = 0; begin + done < end;) {
        const ssize_t got = pread(fd, to + done, end - begin - done, static_cast<off_t>(begin + done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return XXH3_64bits(to, end - begin) == hashes[k];
}

const std::uint8_t* ReadBehind::Read(const pdb::ByteView& held, std::size_t offset) {
    const std::size_t size = held.size;
    if (bytes == nullptr || size == 0 || offset + size > bytes->size()) return held.data;
    const std::size_t from = WindowOf(offset);
    const std::size_t to = WindowOf(offset + size - 1);
    bool whole = true;
    for (std::size_t k = from; whole && k <= to; ++k) whole = !released[k];
    if (whole) return held.data;
    const std::size_t start = StartOf(from);
    if (cacheFrom == from && cacheTo == to) return cache.data() + (offset - start);

    // What was let go is read back beside the bytes held, never into them: a reader's
    // next pass lets go of nothing more, and nothing the system took back is touched.
    cacheFrom = 1;
    cacheTo = 0;
    cache.resize(StopOf(to) - start);
    int fd = -1;
    bool ok = true;
    for (std::size_t k = from; ok && k <= to; ++k) {
        const std::size_t windowStart = StartOf(k);
        const std::size_t windowStop = StopOf(k);
        std::uint8_t* into = cache.data() + (windowStart - start);
        if (!released[k]) {
            std::memcpy(into, bytes->data() + windowStart, windowStop - windowStart);
            continue;
        }
        std::size_t begin = 0;
        std::size_t end = 0;
        PagesOf(k, begin, end);
        // The parts of pages shared with the buffer's neighbours were never let go.
        std::memcpy(into, bytes->data() + windowStart, begin - windowStart);
        std::memcpy(into + (end - windowStart), bytes->data() + end, windowStop - end);
        ok = ReadBack(k, fd, into + (begin - windowStart));
    }
    if (fd >= 0) close(fd);
    if (!ok) return nullptr;
    cacheFrom = from;
    cacheTo = to;
    return cache.data() + (offset - start);
}

bool ReadBehind::RestoreAll() {
    if (bytes == nullptr) return true;
    int fd = -1;
    bool ok = true;
    for (std::size_t k = 0; ok && k < released.size(); ++k) {
        if (!released[k]) continue;
        std::size_t begin = 0;
        std::size_t end = 0;
        PagesOf(k, begin, end);
        ok = ReadBack(k, fd, bytes->data() + begin);
        if (ok) released[k] = false;
    }
    if (fd >= 0) close(fd);
    // A window that failed holds what the file holds now, and stays let go.
    return ok;
}

std::size_t ReadBehind::Released() const {
    std::size_t count = 0;
    for (const bool gone : released) count += gone ? 1 : 0;
    return count;
}

#endif

}  // namespace handheld
