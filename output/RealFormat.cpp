#include "output/RealFormat.h"

#include <cstdint>
#include <cstring>

// Every value that can round into [1, 10000) lies in [0.5, 16384), where it is
// m / 2^k with a 53-bit integer m and 39 <= k <= 53. Scaled by 10^p so that ten digits
// stand before the point, it is m * 10^p / 2^k: the quotient holds the ten digits and
// the remainder, compared with 2^(k-1), decides the rounding exactly. The product needs
// up to 87 bits; the 32-bit build has no 128-bit integer, so it is built from 32-bit
// halves in both builds alike.

namespace {

struct Product128 {
    std::uint64_t high;
    std::uint64_t low;
};

Product128 Multiply(std::uint64_t a, std::uint64_t b) {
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

// The five decimal digits of `value` (below 100000), leading zeros included.
void WriteFiveDigits(std::uint32_t value, char* out) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    out[0] = static_cast<char>('0' + value / 10000);
    const std::uint32_t rest = value % 10000;
    std::memcpy(out + 1, kPairs + 2 * (rest / 100), 2);
    std::memcpy(out + 3, kPairs + 2 * (rest % 100), 2);
}

}  // namespace

std::size_t FormatRealText(double value, char* text) {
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
    const int integerDigits = value < 1.0 ? 0 : value < 10.0 ? 1 : value < 100.0 ? 2 : value < 1000.0 ? 3 : 4;
    const int scale = 10 - integerDigits;

    const Product128 product = Multiply(mantissa, kPowersOfTen[scale]);
    std::uint64_t scaled = (product.high << (64 - shift)) | (product.low >> shift);
    const std::uint64_t remainder = product.low & ((std::uint64_t{1} << shift) - 1);
    if (remainder >= (std::uint64_t{1} << (shift - 1))) ++scaled;

    // The rounded value is scaled / 10^scale; only [1, 10000) is shown.
    if (scaled < kPowersOfTen[scale] || scaled >= kPowersOfTen[scale + 4]) return WriteX(text);

    std::size_t length = 0;
    if (scaled == kPowersOfTen[10]) {
        // Rounded up to the next power of ten: 1, 10, 100 or 1000.
        text[length++] = '1';
        for (int i = 0; i < integerDigits; ++i) text[length++] = '0';
    } else {
        // Otherwise ten digits, integerDigits of them before the point.
        char digits[10];
        const auto top = static_cast<std::uint32_t>(scaled / 100000u);
        WriteFiveDigits(top, digits);
        WriteFiveDigits(static_cast<std::uint32_t>(scaled - std::uint64_t{top} * 100000u), digits + 5);
        int last = 10;
        while (last > integerDigits && digits[last - 1] == '0') --last;
        std::memcpy(text, digits, static_cast<std::size_t>(integerDigits));
        length = static_cast<std::size_t>(integerDigits);
        if (last > integerDigits) {
            text[length++] = '.';
            const auto fraction = static_cast<std::size_t>(last - integerDigits);
            std::memcpy(text + length, digits + integerDigits, fraction);
            length += fraction;
        }
    }
    text[length] = '\0';
    return length;
}
