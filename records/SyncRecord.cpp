/*
 * Carries out the buffer ownership of a record over one raw pointer: Clone and SetData allocate,
 * ReleaseData and the destructor free, and MoveTo and CopyTo pass the pointer itself. After CopyTo
 * two records point at one buffer, so one of them must detach before both are destroyed. SetData,
 * MoveTo and CopyTo overwrite the target's pointer without freeing what it held.
 */
#include "records/SyncRecord.h"

#include <cstring>
#include <new>

SyncRecord::~SyncRecord() {
    delete[] data;
}

HandheldRecord::~HandheldRecord() = default;
FileRecord::~FileRecord() = default;

SyncRecord* SyncRecord::Clone() const {
    auto* copy = new (std::nothrow) SyncRecord;
    if (copy == nullptr) return nullptr;
    if (dataSize > 0 && copy->SetData(data, dataSize) == 0) {
        delete copy;
        return nullptr;
    }
    copy->recordId = recordId;
    copy->attributes = attributes;
    copy->dataSize = dataSize;
    copy->category = category;
    copy->onHandheld = onHandheld;
    copy->spare = spare;
    return copy;
}

void SyncRecord::ReleaseData() {
    delete[] data;
    data = nullptr;
    recordId = 0;
    dataSize = 0;
}

void SyncRecord::MoveTo(SyncRecord& other) {
    if (&other == this) return;  // clearing `data` below would lose the buffer
    CopyTo(other);
    // Only the pointer is cleared. dataSize stays, so a moved-from record with a size above 0 has
    // no bytes, and Clone and RecordList::Adopt refuse it.
    data = nullptr;
}

void SyncRecord::CopyTo(SyncRecord& other) const {
    other.recordId = recordId;
    other.attributes = attributes;
    other.dataSize = dataSize;
    other.category = category;
    other.onHandheld = onHandheld;
    other.spare = spare;
    other.data = data;
}

int SyncRecord::SetData(const std::uint8_t* bytes, std::uint16_t size) {
    data = nullptr;
    dataSize = 0;
    if (size == 0) return 1;
    // A record whose buffer was handed away has a size but no bytes to copy.
    if (bytes == nullptr) return 0;
    data = new (std::nothrow) std::uint8_t[size];
    if (data == nullptr) return 0;
    std::memcpy(data, bytes, size);
    dataSize = size;
    return 1;
}
