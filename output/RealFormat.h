#pragma once
// The text of a real value in the spreadsheet export. The value is rounded to ten
// significant digits, a following digit of 5 or more rounding up, judged on the exact
// binary value (1.0009765625 gives 1.000976563). A rounded value from 1 up to, but not
// including, 10000 is written in plain decimal notation without trailing zeros or a
// trailing point; every other value, NaN and the infinities included, is "X".
//
// Neither function uses printf or the locale, so both builds write the same texts.
#include <cstddef>

// Room for the longest text ("9999.999999", "1.234567891") and its zero.
constexpr std::size_t kRealTextSize = 16;

// Writes the text and a zero into `text` (kRealTextSize characters, every one of which
// it may overwrite); returns its length.
// Integer arithmetic on the value's mantissa and exponent; used by the export.
std::size_t FormatRealText(double value, char* text);

// The same rule by the general path: the exact decimal expansion of the value
// (std::to_chars, fixed, 60 decimals), rounded half up as decimal text. Slower; it is
// the reference the fast path is checked against.
std::size_t FormatRealTextExact(double value, char* text);
