#pragma once
// Small whole numbers as decimal text, two digits at a time from one table: the
// export's counts, integers and dates and the real formatter's whole parts.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace decimal_text {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal text of `value` and a zero at `out` (at least 12 characters); the length.
inline std::size_t FormatInteger(long long value, char* out) {
    char reversed[24];
    std::size_t count = 0;
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0) out[length++] = '-';
    while (count > 0) out[length++] = reversed[--count];
    out[length] = '\0';
    return length;
}

// The decimal text of `value` (below 100000) at `out`, without a zero; the end.
inline char* PutSmall(std::uint32_t value, char* out) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        std::memcpy(out, kPairs + 2 * value, 2);
        return out + 2;
    }
    if (value < 10000) {
        const std::uint32_t high = value / 100;
        if (high < 10) {
            *out++ = static_cast<char>('0' + high);
        } else {
            std::memcpy(out, kPairs + 2 * high, 2);
            out += 2;
        }
        std::memcpy(out, kPairs + 2 * (value % 100), 2);
        return out + 2;
    }
    *out = static_cast<char>('0' + value / 10000);
    value %= 10000;
    std::memcpy(out + 1, kPairs + 2 * (value / 100), 2);
    std::memcpy(out + 3, kPairs + 2 * (value % 100), 2);
    return out + 5;
}

}  // namespace decimal_text
