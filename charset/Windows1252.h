#pragma once
// Text on the handheld is Windows-1252; the tools show and take it as UTF-8. One table
// serves both directions and both modes.
#include <cstddef>
#include <string>
#include <string_view>

namespace windows1252 {

enum class Mode {
    // For people and for XML: the five bytes Windows-1252 leaves undefined (0x81, 0x8D,
    // 0x8F, 0x90, 0x9D) and the control characters XML 1.0 cannot hold (0x00 to 0x1F
    // other than TAB, LF and CR) become U+FFFD.
    kDisplay,
    // For round trips: the undefined bytes become the C1 controls of the same number
    // (U+0081, U+008D, U+008F, U+0090, U+009D), so every byte comes back unchanged.
    kLossless,
};

std::string ToUtf8(std::string_view bytes, Mode mode);

// UTF-8 back to Windows-1252; the five C1 controls above go back to their bytes. False
// when the text is not valid UTF-8 or holds a character that Windows-1252 cannot hold;
// `badOffset` is then the byte offset in `utf8` of the first such character, and `out`
// holds what was converted before it.
bool FromUtf8(std::string_view utf8, std::string& out, std::size_t& badOffset);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF, no surrogate). In
// line: every character of every text cell goes through it.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace windows1252
