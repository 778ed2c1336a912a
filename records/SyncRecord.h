#pragma once
// One record of a handheld database held in memory: ID, attribute bits, category and
// its own data buffer. Who owns a buffer at every step is fixed by the operations:
// MoveTo hands it over, CopyTo shares it (the holder of the copy calls DetachData
// before destroying or refilling it).
#include <cstdint>

class SyncRecord {
public:
    static constexpr std::uint8_t kArchived = 0x80;
    static constexpr std::uint8_t kDeleted = 0x40;
    static constexpr std::uint8_t kDirty = 0x20;
    static constexpr std::uint32_t kMaxDataSize = 65535;

    SyncRecord() = default;
    SyncRecord(const SyncRecord&) = delete;
    SyncRecord& operator=(const SyncRecord&) = delete;
    virtual ~SyncRecord();

    // A plain SyncRecord with this record's fields and its own copy of the data; the
    // caller owns it. Null when memory cannot be had.
    virtual SyncRecord* Clone() const;
    // Frees the data; recordId and dataSize become 0, the rest stays.
    virtual void ReleaseData();
    // Hands every field and the buffer to `other`, which must hold no buffer.
    virtual void MoveTo(SyncRecord& other);
    // As MoveTo, but this record keeps its buffer: both then point at it.
    virtual void CopyTo(SyncRecord& other) const;

    std::uint32_t GetRecordId() const { return recordId; }
    void SetRecordId(std::uint32_t id) { recordId = id; }
    int IsArchived() const { return (attributes & kArchived) != 0; }
    void SetArchived(int flag) { SetBit(kArchived, flag); }
    int IsDeleted() const { return (attributes & kDeleted) != 0; }
    void SetDeleted(int flag) { SetBit(kDeleted, flag); }
    int IsDirty() const { return (attributes & kDirty) != 0; }
    void SetDirty(int flag) { SetBit(kDirty, flag); }
    std::uint16_t GetCategory() const { return category; }
    void SetCategory(std::uint16_t value) { category = value; }
    std::int32_t IsOnHandheld() const { return onHandheld; }
    void SetOnHandheld(std::int32_t value) { onHandheld = value; }
    std::uint8_t* GetData() const { return data; }
    std::uint16_t GetDataSize() const { return dataSize; }
    std::uint8_t GetAttributes() const { return attributes; }
    std::int32_t GetSpare() const { return spare; }
    void SetSpare(std::int32_t value) { spare = value; }

    // Copies `size` bytes into a new buffer of this record, which must hold none.
    // Returns 1, or 0 when the buffer cannot be had or `bytes` is null with a size
    // (the record then holds no data).
    int SetData(const std::uint8_t* bytes, std::uint16_t size);
    // Forgets the buffer without freeing it.
    void DetachData() { data = nullptr; }

private:
    void SetBit(std::uint8_t bit, int flag) {
        attributes = static_cast<std::uint8_t>((flag & 1) ? (attributes | bit) : (attributes & ~bit));
    }

    std::uint32_t recordId = 0;
    std::uint8_t attributes = 0;
    std::uint8_t* data = nullptr;
    std::uint16_t dataSize = 0;
    std::uint16_t category = 0;
    std::int32_t onHandheld = 0;
    std::int32_t spare = 0;
};

// A record as the handheld reader makes it: it exists on the handheld.
class HandheldRecord : public SyncRecord {
public:
    HandheldRecord() { SetOnHandheld(1); }
    ~HandheldRecord() override;
};

// The working record of the desktop record file.
class FileRecord : public SyncRecord {
public:
    ~FileRecord() override;
};
