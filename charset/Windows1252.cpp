/*
 * Converts text between Windows-1252 and UTF-8, one character at a time. ToUtf8 maps each byte to
 * a code point, through kHigh for 0x80 to 0x9F, and appends its UTF-8 form. FromUtf8 goes the
 * other way: NextCodePoint decodes and validates a sequence, ByteOf looks for its byte, and the
 * first failure of either ends the conversion.
 */
#include "charset/Windows1252.h"

#include <cstdint>

namespace windows1252 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// 0x80 to 0x9F; 0 where Windows-1252 defines no character. Every other byte is the
// code point of the same number.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool XmlCannotHold(unsigned char byte) { return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'; }

// The code point at `at` and its length in bytes; length 0 for a malformed sequence
// (overlong forms, surrogates and values past U+10FFFF included).
char32_t NextCodePoint(std::string_view text, std::size_t at, std::size_t& length) {
    // `at` must lie inside `text`. Callers tell failure by the length and not by the result, since
    // 0 is also the code point of a valid NUL byte.
    const auto lead = static_cast<unsigned char>(text[at]);
    length = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t need;
    char32_t c;
    char32_t lowest;
    if ((lead & 0xE0) == 0xC0) {
        need = 2, c = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 3, c = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 4, c = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < need) return 0;
    for (std::size_t i = 1; i < need; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        c = (c << 6) | (next & 0x3F);
    }
    // `lowest` catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    length = need;
    return c;
}

// The Windows-1252 byte of `c`, or -1.
int ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i) {
        // The zeros that mark undefined bytes cannot match here, because a `c` of 0 has already
        // returned above.
        if (kHigh[i] == c) return 0x80 + i;
    }
    // Only the undefined slots take their C1 control back: U+0081 gives 0x81, but U+0080 gives -1,
    // as byte 0x80 is the euro sign.
    if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] == 0) return static_cast<int>(c);
    return -1;
}

}  // namespace

std::string ToUtf8(std::string_view bytes, Mode mode) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        char32_t c = byte;
        if (byte >= 0x80 && byte <= 0x9F) {
            c = kHigh[byte - 0x80];
            // In display mode the original byte is lost, and FromUtf8 refuses the U+FFFD put in
            // its place.
            if (c == 0) c = mode == Mode::kLossless ? char32_t{byte} : kReplacement;
        } else if (mode == Mode::kDisplay && XmlCannotHold(byte)) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool FromUtf8(std::string_view utf8, std::string& out, std::size_t& badOffset) {
    out.clear();
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t length;
        const char32_t c = NextCodePoint(utf8, at, length);
        const int byte = length == 0 ? -1 : ByteOf(c);
        if (byte < 0) {
            badOffset = at;
            return false;
        }
        out += static_cast<char>(byte);
        at += length;
    }
    return true;
}

}  // namespace windows1252
