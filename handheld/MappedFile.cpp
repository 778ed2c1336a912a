#include "handheld/MappedFile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/Faults.h"
#endif

namespace handheld {

#ifdef _WIN32

bool ReadSharedFile(const std::string& path, std::shared_ptr<const pdb::FileBytes>& bytes, std::string& reason) {
    pdb::Bytes read;
    if (!pdb::ReadWholeFile(path, read, reason)) return false;
    bytes = std::make_shared<const pdb::FileBytes>(std::move(read));
    return true;
}

#else

namespace {

// A mapped file must go on reading as it was when it was opened, as a file read into
// memory would. Each one is mapped with a read lease on it: before any program (this one
// too) opens it for writing or cuts it short, the system tells this process with SIGIO
// and holds the other back until the lease is given up. The handler then reads the
// file, still as it was, into private memory that takes the mapping's place at the same
// address, and gives the lease up: whoever reads the mapping goes on reading the same
// bytes. Should a mapped file still lose bytes (the handler could not copy it, or the
// system stopped waiting for it), the pages past the file's end fault with SIGBUS; the
// handler of that puts zeros in their place and marks the bytes lost, so that the reader
// finds out (FileBytes::Intact) rather than the process stopping. Signals that are not
// about these mappings take the course they would have taken without the handlers.
struct Slot {
    std::atomic<std::uintptr_t> begin{0};  // 0: not in use by the handlers
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> fd{-1};
    std::atomic<bool> copied{false};  // the mapping is private memory now
    // Between a handler and the thread that owns the mapping, should they differ: the
    // handler waits for a release under way and marks a copy under way, which no
    // release may then touch; the mapping is not given up while a handler is at it.
    std::atomic<bool> releasing{false};
    std::atomic<bool> copying{false};
    std::atomic<bool> inHandler{false};
    std::atomic<bool> lost{false};
    bool failCopy = false;  // the lease-copy-fail fault, read when it was mapped
    bool taken = false;     // under slotsMutex
};
constexpr std::size_t kSlots = 64;
Slot slots[kSlots];
std::mutex slotsMutex;
struct sigaction previousBusAction;
struct sigaction previousLeaseAction;
bool handlersInstalled = false;  // under slotsMutex
std::uintptr_t pageSize = 4096;

void PassOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    if (signal == SIGBUS) {
        // The fault comes again on return, and takes its default course.
        ::sigaction(SIGBUS, &previous, nullptr);
    } else if (previous.sa_handler == SIG_DFL) {
        ::sigaction(signal, &previous, nullptr);
        ::raise(signal);
    }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= slot.end.load(std::memory_order_relaxed)) continue;
        void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.lost.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    PassOn(previousBusAction, signal, info, context);
}

// Puts a private copy of the slot's file in place of its mapping; false when it cannot.
bool CopyInPlace(Slot& slot, int fd) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const std::size_t length = slot.end.load(std::memory_order_relaxed) - begin;
    void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return false;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t read = ::pread(fd, static_cast<std::uint8_t*>(copy) + done, length - done,
                                     static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        done += static_cast<std::size_t>(read);
    }
    if (done < length || ::mprotect(copy, length, PROT_READ) != 0 ||
        ::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(begin)) == MAP_FAILED) {
        ::munmap(copy, length);
        return false;
    }
    return true;
}

void OnLeaseBreak(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    for (Slot& slot : slots) {
        if (slot.fd.load() != info->si_fd) continue;
        slot.inHandler.store(true);
        if (slot.begin.load() == 0 || slot.fd.load() != info->si_fd) {
            slot.inHandler.store(false);
            continue;
        }
        if (!slot.copied.load() && !slot.lost.load()) {
            slot.copying.store(true);
            while (slot.releasing.load()) {
            }
            if (!slot.failCopy && CopyInPlace(slot, info->si_fd)) {
                slot.copied.store(true);
            } else {
                slot.lost.store(true);
            }
            slot.copying.store(false);
        }
        ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
        slot.inHandler.store(false);
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    // A lease's break comes with POLL_MSG; one for a mapping just given up is late news.
    if (info->si_code == POLL_MSG) return;
    PassOn(previousLeaseAction, signal, info, context);
}

// A free slot, the handlers installed; null when none is free or they cannot be.
Slot* TakeSlot() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    if (!handlersInstalled) {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) pageSize = static_cast<std::uintptr_t>(page);
        struct sigaction bus {};
        bus.sa_sigaction = OnBusError;
        bus.sa_flags = SA_SIGINFO;
        sigemptyset(&bus.sa_mask);
        struct sigaction lease {};
        lease.sa_sigaction = OnLeaseBreak;
        lease.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&lease.sa_mask);
        if (::sigaction(SIGBUS, &bus, &previousBusAction) != 0) return nullptr;
        if (::sigaction(SIGIO, &lease, &previousLeaseAction) != 0) {
            ::sigaction(SIGBUS, &previousBusAction, nullptr);
            return nullptr;
        }
        handlersInstalled = true;
    }
    for (Slot& slot : slots) {
        if (slot.taken) continue;
        slot.taken = true;
        slot.copied.store(false);
        slot.lost.store(false);
        return &slot;
    }
    return nullptr;
}

void GiveBack(Slot* slot) {
    std::lock_guard<std::mutex> lock(slotsMutex);
    slot->taken = false;
}

// SIGIO held back on this thread while a mapping enters or leaves the table or is let
// go of: on this thread the handler could neither find a mapping not yet in the table
// nor wait for a release it interrupted (a release after the copy would throw it away).
class LeaseBreakHeld {
public:
    LeaseBreakHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGIO);
        ::pthread_sigmask(SIG_BLOCK, &set, &before);
    }
    ~LeaseBreakHeld() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }

private:
    sigset_t before;
};

// A reader going forward lets go of what it has passed in steps of this size: small
// enough to keep little of the file in the process, large enough to cost few calls.
constexpr std::size_t kReleaseStep = 256 * 1024;

class MappedFile final : public pdb::FileBytes {
public:
    MappedFile(int descriptor, void* mapped, std::size_t size, Slot* owned)
        : fd(descriptor), base(static_cast<std::uint8_t*>(mapped)), length(size), slot(owned) {
        Set(base, length, &slot->lost);
        nextStep = kReleaseStep;
        slot->fd.store(fd);
        slot->end.store(reinterpret_cast<std::uintptr_t>(base) + length, std::memory_order_relaxed);
        slot->begin.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    }
    ~MappedFile() override {
        {
            LeaseBreakHeld held;
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            slot->begin.store(0);
            slot->fd.store(-1);
        }
        while (slot->inHandler.load()) {
        }
        ::munmap(base, length);
        pdb::CloseDatabaseFile(fd);
        GiveBack(slot);
    }

    void Idle() const override {
        Release(0, length);
        releasedTo = 0;
        lastServed = 0;
        nextStep = kReleaseStep;
    }

protected:
    void Stepped(std::size_t offset, std::size_t size) const override {
        // Going back, what lies ahead may be read into memory again and let go again.
        if (offset < lastServed && PageStart(offset) < releasedTo) releasedTo = PageStart(offset);
        lastServed = offset + size;
        // Only whole pages before the part served: the page it begins in may hold the next.
        const std::size_t behind = PageStart(offset);
        if (behind >= releasedTo + kReleaseStep) {
            Release(releasedTo, behind);
            releasedTo = behind;
        }
        nextStep = releasedTo + kReleaseStep;
    }

private:
    static std::size_t PageStart(std::size_t offset) { return offset & ~static_cast<std::size_t>(pageSize - 1); }

    // The pages come back from the file when they are read again; a private copy's
    // would come back as zeros, so it is kept.
    void Release(std::size_t from, std::size_t to) const {
        LeaseBreakHeld held;
        slot->releasing.store(true);
        if (!slot->copying.load() && !slot->copied.load() && to > from) ::madvise(base + from, to - from, MADV_DONTNEED);
        slot->releasing.store(false);
    }

    int fd;
    std::uint8_t* base;
    std::size_t length;
    Slot* slot;
    mutable std::size_t releasedTo = 0;  // pages before this were let go since the reader last went back
};

// Maps the file open on `fd`, of `size` bytes, with a lease on it; null when it cannot
// be (the file is open for writing elsewhere, belongs to another user, or lives where
// leases are not kept).
std::shared_ptr<const pdb::FileBytes> Map(int fd, std::uint64_t size) {
    if (size == 0 || size > SIZE_MAX) return nullptr;
    Slot* slot = TakeSlot();
    if (slot == nullptr) return nullptr;
    slot->failCopy = faults::Has("lease-copy-fail");
    // The lease first: the file's size and bytes cannot change from then on unless this
    // process is told first. A break that comes before the mapping is in the table
    // waits until it is.
    LeaseBreakHeld held;
    struct stat status {};
    if (::fcntl(fd, F_SETSIG, SIGIO) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        GiveBack(slot);
        return nullptr;
    }
    void* base = ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size
                     ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
    if (base == MAP_FAILED) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        GiveBack(slot);
        return nullptr;
    }
    return std::make_shared<const MappedFile>(fd, base, static_cast<std::size_t>(size), slot);
}

}  // namespace

bool ReadSharedFile(const std::string& path, std::shared_ptr<const pdb::FileBytes>& bytes, std::string& reason) {
    bytes.reset();
    std::uint64_t size = 0;
    const int fd = pdb::OpenDatabaseFile(path, size, reason);
    if (fd < 0) return false;
    bytes = Map(fd, size);
    if (bytes) return true;
    pdb::CloseDatabaseFile(fd);
    // An empty file, or one that cannot be mapped, is read as a whole.
    pdb::Bytes read;
    if (!pdb::ReadWholeFile(path, read, reason)) return false;
    bytes = std::make_shared<const pdb::FileBytes>(std::move(read));
    return true;
}

#endif

}  // namespace handheld
