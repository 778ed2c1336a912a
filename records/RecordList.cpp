#include "records/RecordList.h"

#include <new>

namespace {

// A record adopted by a list: a plain SyncRecord whose object lives in one of the
// list's slabs, so deleting it (as Clear deletes every record) leaves the memory to
// the slab, which Clear frees whole.
class ListRecord final : public SyncRecord {
public:
    static void operator delete(void*) noexcept {}
};

}  // namespace

struct RecordList::Slab {
    static constexpr std::int32_t kRecords = 1024;

    Slab* next = nullptr;
    std::int32_t used = 0;
    alignas(ListRecord) unsigned char storage[kRecords * sizeof(ListRecord)];
};

RecordList::~RecordList() {
    Clear();
}

bool RecordList::MakeRoom() {
    if (count < capacity) return true;
    // The block doubles when full: growing it by one pointer per record copies the
    // whole array on every Add wherever the allocator moves it, which is quadratic.
    const std::int32_t grownCapacity = capacity == 0 ? 1 : capacity * 2;
    const SIZE_T bytes = static_cast<SIZE_T>(grownCapacity) * sizeof(SyncRecord*);
    HLOCAL grown = block == nullptr ? LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes)
                                    : LocalReAlloc(block, bytes, LMEM_MOVEABLE);
    if (grown == nullptr) return false;
    block = grown;
    capacity = grownCapacity;
    return true;
}

int RecordList::Add(const SyncRecord& record) {
    // Clone first, so that a failed clone leaves the list exactly as it was.
    SyncRecord* clone = record.Clone();
    if (clone == nullptr) return 0;
    if (!MakeRoom()) {
        delete clone;
        return 0;
    }
    auto** slots = static_cast<SyncRecord**>(LocalLock(block));
    slots[count] = clone;
    LocalUnlock(block);
    ++count;
    return 1;
}

int RecordList::Adopt(SyncRecord& record) {
    // As Add refuses to clone it: a size without the bytes.
    if (record.GetDataSize() > 0 && record.GetData() == nullptr) return 0;
    if (!MakeRoom()) return 0;
    if (slabs == nullptr || slabs->used == Slab::kRecords) {
        Slab* slab = new (std::nothrow) Slab;
        if (slab == nullptr) return 0;
        slab->next = slabs;
        slabs = slab;
    }
    SyncRecord* stored = ::new (slabs->storage + sizeof(ListRecord) * static_cast<std::size_t>(slabs->used)) ListRecord;
    ++slabs->used;
    record.MoveTo(*stored);
    auto** slots = static_cast<SyncRecord**>(LocalLock(block));
    slots[count] = stored;
    LocalUnlock(block);
    ++count;
    return 1;
}

void RecordList::Clear() {
    if (block != nullptr) {
        auto** slots = static_cast<SyncRecord**>(LocalLock(block));
        for (std::int32_t i = 0; i < count; ++i) {
            slots[i]->ReleaseData();
            delete slots[i];
        }
        LocalUnlock(block);
        LocalFree(block);
        block = nullptr;
    }
    while (slabs != nullptr) {
        Slab* next = slabs->next;
        delete slabs;
        slabs = next;
    }
    count = 0;
    capacity = 0;
}

SyncRecord* RecordList::Locked(std::int32_t index, SyncRecord**& slots) {
    if (block == nullptr || index < 0 || index >= count) return nullptr;
    slots = static_cast<SyncRecord**>(LocalLock(block));
    return slots[index];
}

int RecordList::TakeAt(std::int32_t index, SyncRecord& out) {
    SyncRecord** slots = nullptr;
    SyncRecord* stored = Locked(index, slots);
    if (stored == nullptr) return 0;
    stored->MoveTo(out);
    LocalUnlock(block);
    return 1;
}

int RecordList::PeekAt(std::int32_t index, SyncRecord& out) {
    SyncRecord** slots = nullptr;
    SyncRecord* stored = Locked(index, slots);
    if (stored == nullptr) return 0;
    stored->CopyTo(out);
    LocalUnlock(block);
    return 1;
}

int RecordList::PutAt(std::int32_t index, SyncRecord& in) {
    SyncRecord** slots = nullptr;
    SyncRecord* stored = Locked(index, slots);
    if (stored == nullptr) return 0;
    in.MoveTo(*stored);
    LocalUnlock(block);
    return 1;
}

std::int32_t RecordList::CountLive() const {
    if (block == nullptr) return 0;
    auto** slots = static_cast<SyncRecord**>(LocalLock(block));
    std::int32_t live = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (slots[i]->IsDeleted() == 0) ++live;
    }
    LocalUnlock(block);
    return live;
}

void RecordList::TransferFrom(RecordList& other) {
    if (&other == this) return;
    Clear();
    block = other.block;
    count = other.count;
    capacity = other.capacity;
    slabs = other.slabs;
    other.block = nullptr;
    other.count = 0;
    other.capacity = 0;
    other.slabs = nullptr;
}
