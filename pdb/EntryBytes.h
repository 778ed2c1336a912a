#pragma once
// A database entry's bytes, as PdbFile holds them (PdbFile.h).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pdb/BigEndian.h"

namespace pdb {

// A record's or resource's bytes: its own, or a part of the bytes of the file it was
// loaded from, which it shares (ParseShared) until it is given bytes of its own. Eight
// bytes whichever it holds, and its own bytes take the heap only when there are any: a
// table of 65,535 records stays small. Its own bytes read through OwnBytes(), data()
// and size(); a shared part reads as empty there, so code that may meet one reads
// through PdbFile::BytesOf, which reads either.
class EntryBytes {
public:
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    EntryBytes() noexcept = default;
    EntryBytes(Bytes bytes);  // NOLINT(google-explicit-constructor): written as the Bytes it holds
    EntryBytes(std::initializer_list<std::uint8_t> bytes) : EntryBytes(Bytes(bytes)) {}
    EntryBytes(const EntryBytes& other);
    EntryBytes(EntryBytes&& other) noexcept : bits(other.bits) { other.bits = 0; }
    EntryBytes& operator=(const EntryBytes& other);
    EntryBytes& operator=(EntryBytes&& other) noexcept;
    ~EntryBytes();

    // `size` bytes at `offset` of the file's bytes; false, holding nothing, when they
    // cannot be told apart from bytes of its own (2 GiB or more).
    bool Share(std::uint32_t offset, std::size_t size);
    bool IsShared() const { return (bits & 1) != 0; }
    std::uint32_t SharedOffset() const { return static_cast<std::uint32_t>(bits >> 32); }
    std::uint32_t SharedSize() const { return static_cast<std::uint32_t>(bits) >> 1; }

    // Its own bytes (empty when shared).
    const Bytes& OwnBytes() const;
    const std::uint8_t* data() const { return Own() != nullptr ? Own()->data() : nullptr; }
    std::size_t size() const { return Own() != nullptr ? Own()->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        *this = EntryBytes(Bytes(first, last));
    }

private:
    const Bytes* Own() const {
        return (bits & 1) == 0 ? reinterpret_cast<const Bytes*>(static_cast<std::uintptr_t>(bits)) : nullptr;
    }
    // 0: no bytes; a pointer to its own (never empty) Bytes; or, with the low bit set,
    // the shared part: offset in the high 32 bits, size above the low bit.
    std::uint64_t bits = 0;
};

bool operator==(const EntryBytes& a, const EntryBytes& b);
bool operator==(const EntryBytes& a, const Bytes& b);
bool operator==(const Bytes& a, const EntryBytes& b);
inline bool operator!=(const EntryBytes& a, const EntryBytes& b) { return !(a == b); }
inline bool operator!=(const EntryBytes& a, const Bytes& b) { return !(a == b); }
inline bool operator!=(const Bytes& a, const EntryBytes& b) { return !(a == b); }

}  // namespace pdb
