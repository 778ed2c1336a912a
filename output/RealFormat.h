#pragma once
// The text of a real value in the spreadsheet export. The value is rounded to ten
// significant digits, a following digit of 5 or more rounding up, judged on the exact
// binary value (1.0009765625 gives 1.000976563). A rounded value from 1 up to, but not
// including, 10000 is written in plain decimal notation without trailing zeros or a
// trailing point; every other value, NaN and the infinities included, is "X".
//
// Neither function uses printf or the locale, so both builds write the same texts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "output/DecimalText.h"

// Room for the longest text ("9999.999999", "1.234567891") and its zero.
constexpr std::size_t kRealTextSize = 16;

// The rule by integer arithmetic on the value's mantissa and exponent, for every value;
// FormatRealText's path for those that are no whole number of 64ths.
std::size_t FormatRealTextScaled(double value, char* text);

namespace real_format {

// The texts of k/64 from the point on, for k from 0 to 63, without trailing zeros:
// ".5", ".015625", and nothing for 0.
struct Sixtyfourths {
    char text[64][8];
    std::uint8_t length[64];
};

constexpr Sixtyfourths MakeSixtyfourths() {
    Sixtyfourths table{};
    for (unsigned k = 0; k < 64; ++k) {
        unsigned millionths = k * 15625;  // k/64 = millionths / 10^6
        char digits[6] = {};
        for (int i = 5; i >= 0; --i, millionths /= 10) digits[i] = static_cast<char>('0' + millionths % 10);
        int last = 6;
        while (last > 0 && digits[last - 1] == '0') --last;
        if (last == 0) continue;
        table.text[k][0] = '.';
        for (int i = 0; i < last; ++i) table.text[k][i + 1] = digits[i];
        table.length[k] = static_cast<std::uint8_t>(last + 1);
    }
    return table;
}

inline constexpr Sixtyfourths kSixtyfourths = MakeSixtyfourths();

}  // namespace real_format

// Writes the text and a zero into `text` (kRealTextSize characters, every one of which
// it may overwrite); returns its length. Inline for the export's rows: weights and the
// like are mostly whole, halves or quarters, and a whole number of 64ths from 1 up to
// 10000 has at most 4 + 6 significant digits, so its text is exact as it is. Scaling
// by 64 is exact, so the test is too; NaN and negative values fail the range test.
inline std::size_t FormatRealText(double value, char* text) {
    if (value >= 1.0 && value < 10000.0) {
        const double scaled = value * 64.0;
        const auto sixtyfourths = static_cast<std::uint32_t>(scaled);
        if (static_cast<double>(sixtyfourths) == scaled) {
            const std::uint32_t fraction = sixtyfourths & 63;
            std::size_t length = static_cast<std::size_t>(decimal_text::PutSmall(sixtyfourths >> 6, text) - text);
            std::memcpy(text + length, real_format::kSixtyfourths.text[fraction], 8);
            length += real_format::kSixtyfourths.length[fraction];
            text[length] = '\0';
            return length;
        }
    }
    return FormatRealTextScaled(value, text);
}

// The same rule by the general path: the exact decimal expansion of the value
// (std::to_chars, fixed, 60 decimals), rounded half up as decimal text. Slower; it is
// the reference the fast path is checked against.
std::size_t FormatRealTextExact(double value, char* text);
