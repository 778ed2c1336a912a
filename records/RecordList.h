#pragma once
// The ordered records of a database manager, held as pointers in one movable local
// memory block, which doubles its capacity whenever an Add or an Adopt finds it full.
// The list owns its records; every access locks the block and unlocks it before
// returning, so no pointer into it survives a call.
//
// The records an Adopt takes are made in slabs of record objects that the list
// allocates for them (a record read then costs one allocation, its data). Such a
// record's class has a no-op operator delete: Clear destroys every record alike, and
// the memory of an adopted one goes back with its slab, which Clear frees whole.
#include <cstdint>

#include "platform/Platform.h"
#include "records/SyncRecord.h"

class RecordList {
public:
    RecordList() = default;
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;
    // Releases whatever the owner did not clear, so that nothing can leak.
    virtual ~RecordList();

    // Appends a clone of `record`; the caller keeps `record`. 1, or 0 (list unchanged)
    // when memory cannot be had.
    int Add(const SyncRecord& record);
    // Appends a plain SyncRecord that takes over `record`'s fields and buffer, as
    // record.MoveTo does: the result of Add without copying the data. `record` is
    // left without its buffer on success and unchanged on failure (1 or 0). The
    // record object is made in one of the list's slabs.
    int Adopt(SyncRecord& record);
    // Releases and destroys every record and frees the block and the slabs.
    void Clear();
    // The stored record's MoveTo(out): out receives its buffer.
    int TakeAt(std::int32_t index, SyncRecord& out);
    // The stored record's CopyTo(out): out shares its buffer.
    int PeekAt(std::int32_t index, SyncRecord& out);
    // in.MoveTo(stored record): the second half of a TakeAt on the same index.
    int PutAt(std::int32_t index, SyncRecord& in);
    // PeekAt over the whole list in one lock of the block: the stored records as one
    // array, `use(slots, count)`, in list order, for a reader that visits them in an
    // order of its own. It may keep a record's data pointer, as the holder of a shared
    // copy does, but no record, nor the array, beyond the call.
    template <typename Use>
    void PeekAll(Use&& use) const {
        if (block == nullptr) {
            use(static_cast<const SyncRecord* const*>(nullptr), std::int32_t{0});
            return;
        }
        const auto* const* slots = static_cast<const SyncRecord* const*>(LocalLock(block));
        use(slots, count);
        LocalUnlock(block);
    }
    std::int32_t Count() const { return count; }
    // Records whose deleted bit is clear.
    std::int32_t CountLive() const;
    // Clears this list, then takes over every record of `other`, which is left empty.
    void TransferFrom(RecordList& other);

    // True while the list holds a block (for tests of its lifecycle).
    bool HasBlock() const { return block != nullptr; }

private:
    SyncRecord* Locked(std::int32_t index, SyncRecord**& slots);
    // Room for one more pointer; false (nothing changed) when the block cannot grow.
    bool MakeRoom();
    struct Slab;

    Slab* slabs = nullptr;  // the adopted records' objects, newest block first

    HLOCAL block = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;  // pointers the block can hold
};
