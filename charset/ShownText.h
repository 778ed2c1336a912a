#pragma once
// A text from an input (a file's contents, another program's output) as a message or a
// log entry shows it: on one line, and nothing in it that a terminal takes for a command
// or that a reader of the system's text cannot read. Each byte of a control character
// (C0 and DEL; in UTF-8 text also the C1 controls U+0080 to U+009F, which terminals act
// on) and, in UTF-8 text, of an invalid sequence is shown as \xHH; all else passes as it
// is. A text in a single-byte code page (Windows' ANSI one) has no invalid bytes.
#include <cstdio>
#include <string>
#include <string_view>

namespace charset {

// The length of the valid UTF-8 character at the start of `text` that is no C1 control,
// or 0.
inline std::size_t ShownCharacterLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // No overlong form, no surrogate, nothing past U+10FFFF, no C1 control.
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F) || (lead == 0xC2 && second < 0xA0)) {
        return 0;
    }
    return length;
}

inline std::string ShownText(std::string_view text, bool utf8) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = byte < 0x80 ? (byte >= 0x20 && byte != 0x7F ? 1 : 0)
                                   : utf8      ? ShownCharacterLength(text.substr(at))
                                               : 1;
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
        ++at;
    }
    return shown;
}

}  // namespace charset
