/*
 * Makes worksheet names valid and unique by working on code points rather than UTF-8 bytes. Take
 * decodes the wanted name, repairs it, then tries numbered variants until Reserve accepts one. The
 * set of taken names holds only what FoldCase returns, so every lookup has to fold its name first.
 */
#include "workbook/SheetNames.h"

#include <vector>

#include "charset/Windows1252.h"

namespace workbook {
namespace {

std::vector<char32_t> Decode(const std::string& utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        // A character cut off by the end of the text is read from the bytes that are left, never
        // past them.
        if (i + length > utf8.size()) length = utf8.size() - i;
        // The mask drops the lead byte's length bits: for C3 A9 it is 0x1F, leaving 3, and 3 << 6
        // | 0x29 gives U+00E9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

std::string Encode(const std::vector<char32_t>& text) {
    std::string out;
    for (char32_t c : text) windows1252::AppendUtf8(out, c);
    return out;
}

char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign, which has no lower case though it stands among the
    // capitals.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
    case 0x0160:
        return 0x0161;  // Š
    case 0x0152:
        return 0x0153;  // Œ
    case 0x017D:
        return 0x017E;  // Ž
    case 0x0178:
        return 0x00FF;  // Ÿ
    default:
        return c;
    }
}

bool Forbidden(char32_t c) {
    return c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\' || c < 0x20;
}

bool IsHexDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A sheet name is an escaped string of the workbook: readers that follow the format
// (LibreOffice among them) show "_x0041_" as "A", others as it stands. Its 'x' written
// 'X' is no escape, so that every reader shows the same name.
void BreakEscapes(std::vector<char32_t>& name) {
    // Written as at + 7 <= size because size - 7 would wrap around for a name shorter than an
    // escape.
    for (std::size_t at = 0; at + 7 <= name.size(); ++at) {
        if (name[at] != '_' || name[at + 1] != 'x' || name[at + 6] != '_') continue;
        if (IsHexDigit(name[at + 2]) && IsHexDigit(name[at + 3]) && IsHexDigit(name[at + 4]) &&
            IsHexDigit(name[at + 5])) {
            name[at + 1] = 'X';
        }
    }
}

}  // namespace

std::string FoldCase(const std::string& utf8) {
    std::vector<char32_t> text = Decode(utf8);
    for (char32_t& c : text) c = Fold(c);
    return Encode(text);
}

bool SheetNames::IsTaken(const std::string& name) const { return taken.count(FoldCase(name)) != 0; }

bool SheetNames::Reserve(const std::string& name) { return taken.insert(FoldCase(name)).second; }

std::string SheetNames::Take(const std::string& wanted) {
    std::vector<char32_t> base = Decode(wanted);
    for (char32_t& c : base) {
        if (Forbidden(c)) c = '_';
    }
    // Cut before the apostrophes are trimmed, since the cut itself can leave one at the end.
    if (base.size() > kSheetNameMax) base.resize(kSheetNameMax);
    // Apostrophes at the ends go; what is left may then be empty.
    while (!base.empty() && base.front() == '\'') base.erase(base.begin());
    while (!base.empty() && base.back() == '\'') base.pop_back();
    if (base.empty()) base = Decode("Exercise");
    BreakEscapes(base);

    // The first round tries the name as it is; numbers start at 2.
    for (unsigned n = 1;; ++n) {
        std::vector<char32_t> name = base;
        if (n > 1) {
            const std::vector<char32_t> suffix = Decode(" (" + std::to_string(n) + ")");
            // The suffix counts toward the limit: " (2)" leaves 27 characters of the name, " (10)"
            // leaves 26. This cut too can end on an apostrophe.
            if (name.size() + suffix.size() > kSheetNameMax) name.resize(kSheetNameMax - suffix.size());
            while (!name.empty() && name.back() == '\'') name.pop_back();
            name.insert(name.end(), suffix.begin(), suffix.end());
        }
        const std::string text = Encode(name);
        // Testing and taking are one step; the caller gets the name in its own case, while the set
        // keeps the folded one.
        if (Reserve(text)) return text;
    }
}

std::string QuotedSheetName(const std::string& name) {
    std::string quoted = "'";
    // Going byte by byte is enough, as no byte of a longer UTF-8 character equals an apostrophe:
    // O'Brien becomes 'O''Brien'.
    for (char c : name) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

}  // namespace workbook
