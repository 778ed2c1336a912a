#include "output/RealFormat.h"

#include <cstdint>
#include <cstring>

// Every value that can round into [1, 10000) lies in [0.5, 16384), where it is
// m / 2^k with a 53-bit integer m and 39 <= k <= 53. Scaled by 10^p so that ten digits
// stand before the point, it is m * 10^p / 2^k: the quotient holds the ten digits and
// the remainder, compared with 2^(k-1), decides the rounding exactly. The product needs
// up to 87 bits: one multiplication where the compiler has a 128-bit integer, else
// (the 32-bit build) four of the 32-bit halves; the tests hold both builds to the same
// texts.

namespace {

struct Product128 {
    std::uint64_t high;
    std::uint64_t low;
};

Product128 Multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 wide = static_cast<unsigned __int128>(a) * b;
    return Product128{static_cast<std::uint64_t>(wide >> 64), static_cast<std::uint64_t>(wide)};
#else
    const std::uint64_t a0 = a & 0xFFFFFFFFu;
    const std::uint64_t a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu;
    const std::uint64_t b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0;
    const std::uint64_t p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0;
    const std::uint64_t p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    Product128 product;
    product.low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    product.high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return product;
#endif
}

// Up to 10^14: the upper bound 10000 at the finest scale, 10^10.
const std::uint64_t kPowersOfTen[15] = {
    1u,          10u,          100u,          1000u,          10000u,
    100000u,     1000000u,     10000000u,     100000000u,     1000000000u,
    10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u};

std::size_t WriteX(char* text) {
    text[0] = 'X';
    text[1] = '\0';
    return 1;
}

// The eight decimal digits of `value` (below 10^8), leading zeros included, as the
// bytes of a word, the first digit in the lowest byte: digit values 0 to 9, not
// characters. Each step splits every lane of the word at once (four digits, then two,
// then one), by multiplying with a reciprocal that is exact in the lane's range.
inline std::uint64_t EightDigits(std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    std::uint64_t lanes = high | (std::uint64_t{value - high * 10000} << 32);
    const std::uint64_t hundreds = ((lanes * 5243) >> 19) & 0x0000007F0000007Full;  // n / 100, n < 10^4
    lanes = hundreds | ((lanes - hundreds * 100) << 16);
    const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000Full;  // n / 10, n < 100
    return tens | ((lanes - tens * 10) << 8);
}

// Leading zero bits of a word that is not zero.
inline unsigned LeadingZeroBits(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_clzll(word));
#else
    unsigned count = 0;
    while ((word >> 63) == 0) {
        word <<= 1;
        ++count;
    }
    return count;
#endif
}

// The bytes of `word` at `out`, lowest first.
inline void StoreBytes(std::uint64_t word, char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &word, sizeof word);
#else
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(word >> (8 * i));
#endif
}

}  // namespace

std::size_t FormatRealTextScaled(double value, char* text) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned exponentField = static_cast<unsigned>(bits >> 52) & 0x7FFu;
    // Negative values (and -0), NaN and the infinities.
    if ((bits >> 63) != 0 || exponentField == 0x7FFu) return WriteX(text);
    // Below 0.5 the rounded value stays below 1; from 10000 on it is at least 10000.
    if (!(value >= 0.5) || !(value < 10000.0)) return WriteX(text);

    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const unsigned shift = 1075u - exponentField;  // value = mantissa / 2^shift, 39..53

    // Digits before the point: 0 below 1, else 1 to 4.
    const int integerDigits = (value >= 1.0) + (value >= 10.0) + (value >= 100.0) + (value >= 1000.0);
    const int scale = 10 - integerDigits;

    const Product128 product = Multiply(mantissa, kPowersOfTen[scale]);
    std::uint64_t scaled = (product.high << (64 - shift)) | (product.low >> shift);
    const std::uint64_t remainder = product.low & ((std::uint64_t{1} << shift) - 1);
    scaled += remainder >= (std::uint64_t{1} << (shift - 1)) ? 1u : 0u;

    // The rounded value is scaled / 10^scale; only [1, 10000) is shown.
    if (scaled < kPowersOfTen[scale] || scaled >= kPowersOfTen[scale + 4]) return WriteX(text);

    const auto whole = static_cast<unsigned>(integerDigits);
    if (scaled == kPowersOfTen[10]) {
        // Rounded up to the next power of ten: 1, 10, 100 or 1000.
        text[0] = '1';
        for (unsigned i = 1; i <= whole; ++i) text[i] = '0';
        text[whole + 1] = '\0';
        return whole + 1;
    }

    // Otherwise ten digits, from 10^9 up, `whole` (1 to 4) of them before the point:
    // the first two, then eight in one word. The text is put together in two words,
    // the point let in at its place, so that nothing written is read back.
    // 10^8 = 2^8 * 390625, and scaled < 2^34: 32-bit divisions, which the 32-bit build
    // does inline rather than by a library call.
    const std::uint32_t top = static_cast<std::uint32_t>(scaled >> 8) / 390625u;
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(scaled) - top * 100000000u);
    const std::uint64_t kZeros = 0x3030303030303030ull;
    const std::uint64_t first = (top / 10) | (std::uint64_t{top % 10} << 8) | (low << 16);  // digits 0 to 7
    const std::uint64_t characters = first | kZeros;
    const std::uint64_t before = (std::uint64_t{1} << (8 * whole)) - 1;
    StoreBytes((characters & before) | ((characters & ~before) << 8) | (std::uint64_t{'.'} << (8 * whole)), text);
    StoreBytes((characters >> 56) | (((low | kZeros) >> 40) & 0xFFFF00u), text + 8);  // digits 7 to 9

    // A zero digit is a zero byte, and the last digit is the top byte of `low`; whole
    // numbers are common, so no branch on whether `low` is all zeros.
    const unsigned lowIsZero = low == 0;
    const unsigned trailingZeros =
        (LeadingZeroBits(low | 1) + lowIsZero) / 8 + (lowIsZero & static_cast<unsigned>(top % 10 == 0));
    const unsigned last = 10 - trailingZeros;
    const std::size_t length = last > whole ? last + 1 : whole;
    text[length] = '\0';
    return length;
}
