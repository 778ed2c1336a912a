#pragma once
// The walk over a log entry's value area (its layout: Layout.h), the one rule that the
// conduit's export and the tools' decoder share: the present columns' values lie back
// to back in column order, and a column whose values run past the record's data
// empties itself and every column after it. The walk reads no number: the caller
// gives it the set count, read with its own byte readers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korvel/Layout.h"

namespace korvel {

class ValueArea {
public:
    // The value area from `first` (kLogValueOffset into the record) to the end of the
    // record's data; `sets`: the effective set count (EffectiveSetCount).
    ValueArea(const std::uint8_t* first, const std::uint8_t* end, std::uint32_t sets)
        : next(first), end(end), sets(sets) {}

    // Each Take gives null once the column's values run past the record: for it and
    // for every later column.
    // The next present column's `count` numbers of `width` bytes each.
    const std::uint8_t* TakeNumbers(std::size_t count, std::size_t width) {
        if (ended) return nullptr;
        const std::size_t bytes = count * width;
        if (bytes > static_cast<std::size_t>(end - next)) return End();
        return Pass(bytes);
    }
    // The next present column's text, `length` its bytes before the zero byte.
    const std::uint8_t* TakeText(std::size_t& length) {
        if (ended) return nullptr;
        const void* zero = std::memchr(next, 0, static_cast<std::size_t>(end - next));
        if (zero == nullptr) return End();
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - next);
        return Pass(length + 1);
    }
    // The next present column's values, of `kind`, with `count` set to how many values
    // they are (for a text, its length).
    const std::uint8_t* Take(ColumnKind kind, std::size_t& count) {
        if (kind == ColumnKind::Text) return TakeText(count);
        count = IsPerSet(kind) ? sets : 1;
        return TakeNumbers(count, IsReal(kind) ? 8 : 2);
    }
    // How many values a per-set column holds.
    std::uint32_t Sets() const { return sets; }
    bool Ended() const { return ended; }
    // The bytes not yet passed over.
    std::size_t Left() const { return static_cast<std::size_t>(end - next); }

private:
    const std::uint8_t* Pass(std::size_t bytes) {
        const std::uint8_t* values = next;
        next += bytes;
        return values;
    }
    const std::uint8_t* End() {
        ended = true;
        return nullptr;
    }

    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint32_t sets;
    bool ended = false;
};

}  // namespace korvel
