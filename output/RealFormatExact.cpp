// The general path of the real-value rule, kept apart from the fast one so that only
// programs that use it (the tests, the benchmark) link std::to_chars.
#include <charconv>
#include <cmath>
#include <system_error>

#include "output/RealFormat.h"

namespace {

std::size_t WriteX(char* text) {
    text[0] = 'X';
    text[1] = '\0';
    return 1;
}

}  // namespace

std::size_t FormatRealTextExact(double value, char* text) {
    if (std::isnan(value) || std::isinf(value) || std::signbit(value)) return WriteX(text);

    // Fixed notation with 60 decimals is the exact expansion of every double of at
    // least 2^-8 (it has at most 60 binary places); smaller ones round to far below 1
    // whatever their later digits are.
    char expansion[400];
    const std::to_chars_result converted =
        std::to_chars(expansion, expansion + sizeof expansion, value, std::chars_format::fixed, 60);
    if (converted.ec != std::errc()) return WriteX(text);

    // The digits without the point, and how many of them stand before it.
    char digits[sizeof expansion];
    int count = 0;
    int beforePoint = -1;
    for (const char* c = expansion; c != converted.ptr; ++c) {
        if (*c == '.') {
            beforePoint = count;
        } else {
            digits[count++] = *c;
        }
    }
    if (beforePoint < 0) beforePoint = count;

    int first = 0;
    while (first < count && digits[first] == '0') ++first;
    if (first == count) return WriteX(text);  // zero

    // Ten significant digits; the value is significant[0].significant[1..9] * 10^exponent.
    char significant[10];
    for (int i = 0; i < 10; ++i) significant[i] = first + i < count ? digits[first + i] : '0';
    int exponent = beforePoint - first - 1;
    const char following = first + 10 < count ? digits[first + 10] : '0';
    if (following >= '5') {
        int i = 9;
        while (i >= 0 && significant[i] == '9') significant[i--] = '0';
        if (i >= 0) {
            ++significant[i];
        } else {
            significant[0] = '1';  // 9999999999 became 10000000000
            ++exponent;
        }
    }

    if (exponent < 0 || exponent > 3) return WriteX(text);  // outside [1, 10000)

    const int whole = exponent + 1;
    int last = 10;
    while (last > whole && significant[last - 1] == '0') --last;
    std::size_t length = 0;
    for (int i = 0; i < whole; ++i) text[length++] = significant[i];
    if (last > whole) {
        text[length++] = '.';
        for (int i = whole; i < last; ++i) text[length++] = significant[i];
    }
    text[length] = '\0';
    return length;
}
