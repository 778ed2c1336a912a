/*
 * Keeps an entry's bytes in one tagged word: zero, a pointer to a heap vector this object alone
 * owns, or an offset and size marked by the low bit. Copying duplicates the vector, moving hands
 * it over, and shared parts are copied as plain numbers.
 */
#include "pdb/EntryBytes.h"

#include <algorithm>
#include <utility>

namespace pdb {

static_assert(sizeof(EntryBytes) == 8, "a record's bytes take eight bytes of the record table");

EntryBytes::EntryBytes(Bytes bytes) {
    if (!bytes.empty()) bits = reinterpret_cast<std::uintptr_t>(new Bytes(std::move(bytes)));
}

// The copied word is final for a shared or empty entry; an owned pointer must be replaced, or two
// destructors would delete one vector.
EntryBytes::EntryBytes(const EntryBytes& other) : bits(other.bits) {
    if (other.Own() != nullptr) bits = reinterpret_cast<std::uintptr_t>(new Bytes(*other.Own()));
}

EntryBytes& EntryBytes::operator=(const EntryBytes& other) {
    // The copy is complete before the old bytes are freed, so a failed allocation leaves this
    // entry unchanged.
    if (this != &other) *this = EntryBytes(other);
    return *this;
}

EntryBytes& EntryBytes::operator=(EntryBytes&& other) noexcept {
    if (this != &other) {
        delete Own();
        bits = other.bits;
        other.bits = 0;
    }
    return *this;
}

EntryBytes::~EntryBytes() { delete Own(); }

bool EntryBytes::Share(std::uint32_t offset, std::size_t size) {
    *this = EntryBytes();
    // The size has 31 bits above the mark: offset 16 and size 3 give 0x0000001000000007.
    if (size >= (std::size_t{1} << 31)) return false;
    // An empty part needs nothing shared: it reads as empty either way.
    if (size > 0) bits = (std::uint64_t{offset} << 32) | (std::uint64_t{size} << 1) | 1;
    return true;
}

const Bytes& EntryBytes::OwnBytes() const {
    static const Bytes none;
    return Own() != nullptr ? *Own() : none;
}

// Shared parts count as empty here, whatever their offset and size.
bool operator==(const EntryBytes& a, const EntryBytes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
bool operator==(const EntryBytes& a, const Bytes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
bool operator==(const Bytes& a, const EntryBytes& b) { return b == a; }

}  // namespace pdb
