/*
 * Converts single values between JSON and the forms the handheld's records use. Each reader checks
 * type and range, and on a bad value throws Invalid through Fail with the path its caller passed
 * in. The writers choose forms that the matching readers take back, such as RealText for RealOf
 * and FourCharText for FourCharCode, so a change to one side needs the same change on the other.
 * The functions share no state and can be called in any order.
 */
#include "tools/JsonValues.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charset/Windows1252.h"
#include "pdb/HandheldClock.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "tools/JsonImage.h"

namespace tool {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using pdb::Bytes;

// The value of one hex digit, or -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Never returns, so code after a failed check may rely on the check without an else.
void Fail(const std::string& where, const std::string& what) { throw Invalid{where + ": " + what}; }

// Refuses strangers only; whether a needed member is present is for the caller to test. Calling it
// first also ensures that later lookups by key work on an object.
void CheckMembers(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Fail(where, "must be an object");
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "comment") continue;
        bool known = false;
        for (const char* name : allowed) known = known || it.key() == name;
        if (!known) Fail(where, "unknown member \"" + it.key() + "\"");
    }
}

// `what` is the start of the sentence, such as "the record takes", and the size follows it.
void CheckHandheldSize(std::size_t size, const std::string& where, const std::string& what) {
    if (size > pdb::kMaxHandheldBlock) {
        Fail(where, what + " " + std::to_string(size) + " bytes; a handheld holds at most " +
                        std::to_string(pdb::kMaxHandheldBlock) + " in a record or block");
    }
}

std::uint64_t Unsigned(const json& value, const std::string& where, std::uint64_t max) {
    std::uint64_t n = 0;
    // The library reports is_number_integer for unsigned values too, so this test must come first.
    // For parsed text, what reaches the next branch is a negative number.
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        Fail(where, value.dump() + " is not a whole number from 0 to " + std::to_string(max));
    } else if (value.is_number_float()) {
        // Past 2^64, or with a fraction or exponent: the parser keeps it as a double.
        Fail(where, value.dump() + " is not a whole number from 0 to " + std::to_string(max));
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // The length allows "0x" and 1 to 16 digits, as many as 64 bits hold, so the conversion
        // cannot overflow.
        if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
            Fail(where, "must be a number or a hex text such as \"0x0008\"");
        const char* end = text.data() + text.size();
        // from_chars accepts no "0x" prefix, hence the start at the third character. It stops
        // quietly at the first bad one, so "0x12g" is caught only by comparing where it ended.
        const std::from_chars_result parsed = std::from_chars(text.data() + 2, end, n, 16);
        if (parsed.ec != std::errc() || parsed.ptr != end) Fail(where, "\"" + text + "\" is not a hex number");
    } else {
        Fail(where, "must be a whole number from 0 to " + std::to_string(max) + " or a hex text such as \"0x0008\"");
    }
    // Numbers and hex texts meet here, so both obey the same limit; callers rely on it when they
    // cast to a narrower type.
    if (n > max) Fail(where, std::to_string(n) + " is not a whole number from 0 to " + std::to_string(max));
    return n;
}

std::uint64_t UnsignedMember(const json& object, const char* key, const std::string& where, std::uint64_t max,
                             std::uint64_t fallback) {
    const auto it = object.find(key);
    // The fallback is returned without a check against `max`. A member that is present but null
    // does not count as absent: Unsigned refuses it.
    return it == object.end() ? fallback : Unsigned(*it, where + "." + key, max);
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a text");
    return value.get<std::string>();
}

std::string HandheldText(const json& value, const std::string& where) {
    const std::string utf8 = Text(value, where);
    std::string bytes;
    std::size_t bad = 0;
    if (!windows1252::FromUtf8(utf8, bytes, bad)) {
        // The parser takes only valid UTF-8, so this is a character Windows-1252 lacks.
        const unsigned char lead = static_cast<unsigned char>(utf8[bad]);
        // The lead byte gives the length of the UTF-8 sequence, and the shifted mask strips its
        // marker bits. For U+0100, bytes C4 80, the length is 2, the mask 0x1F leaves 4, and (4 <<
        // 6) | 0 gives 0x100, shown as U+0100.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string character = utf8.substr(bad, length);
        unsigned long code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < character.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3Fu);
        char number[16];
        std::snprintf(number, sizeof number, "U+%04lX", code);
        Fail(where, "\"" + character + "\" (" + number + ", at byte " + std::to_string(bad) +
                        ") is not a character of Windows-1252, the handheld's character set");
    }
    return bytes;
}

std::string ShownText(const std::string& bytes) { return windows1252::ToUtf8(bytes, windows1252::Mode::kLossless); }

std::uint32_t FourCharCode(const json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // The size counts UTF-8 bytes, not characters. Four bytes are taken as characters before
        // hex is considered, so "0x12" means the code 0x30783132, not 18.
        if (text.size() == 4) {
            return (std::uint32_t{static_cast<unsigned char>(text[0])} << 24) |
                   (std::uint32_t{static_cast<unsigned char>(text[1])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(text[2])} << 8) |
                   std::uint32_t{static_cast<unsigned char>(text[3])};
        }
    }
    return static_cast<std::uint32_t>(Unsigned(value, where, 0xFFFFFFFFu));
}

Bytes Hex(const json& value, const std::string& where) {
    const std::string text = Text(value, where);
    Bytes bytes;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
    int high = -1;
    for (char c : text) {
        // Skipping leaves `high` alone, so white space may even split a pair: "a b" gives 10 * 16
        // + 11, the byte 0xAB.
        if (c == ' ' || c == '\n' || c == '\t') continue;
        const int digit = HexDigit(c);
        if (digit < 0) Fail(where, std::string("'") + c + "' is not a hex digit");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit still waiting at the end has no partner, and the text is refused rather than padded.
    if (high >= 0) Fail(where, "holds an odd number of hex digits");
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The buffer fits the longest piece exactly: a space, two digits and the closing zero.
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string HexNumber(std::uint32_t value, int digits) {
    char text[8];
    // Eight characters suffice for 32 bits. to_chars writes no closing zero, so the string is
    // built from the start and the returned end.
    const std::string hex(text, std::to_chars(text, text + sizeof text, value, 16).ptr);
    const std::size_t width = static_cast<std::size_t>(digits);
    // The sizes are compared before subtracting because an unsigned difference would wrap for a
    // longer number. 0x1f with 4 digits gives "0x001f".
    return "0x" + std::string(hex.size() < width ? width - hex.size() : 0, '0') + hex;
}

ojson FourCharText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        // One character outside 0x21 to 0x7E, a space included, turns the whole code into a
        // number. Its 8 digits make a text of 10 characters, which FourCharCode cannot mistake for
        // four.
        if (c < 0x21 || c > 0x7E) return HexNumber(code, 8);
        text += c;
    }
    return text;
}

std::uint32_t Date(const json& value, const std::string& where) {
    // Only values that are not texts go to Unsigned, so a hex text is tried as a date here and
    // refused.
    if (!value.is_string()) return static_cast<std::uint32_t>(Unsigned(value, where, 0xFFFFFFFFu));
    std::uint32_t seconds = 0;
    if (!ParseDate(value.get<std::string>(), seconds))
        Fail(where, "\"" + value.get<std::string>() +
                        "\" is not a date from 1904-01-01 to 2040-02-06 06:28:15 as YYYY-MM-DD[ HH:MM[:SS]]");
    return seconds;
}

std::uint8_t RecordFlags(const json& value, const std::string& where) {
    if (!value.is_array()) Fail(where, "must be a list of \"deleted\", \"dirty\", \"busy\", \"secret\"");
    // An empty list gives 0, and a flag named twice sets the same bit again.
    std::uint8_t flags = 0;
    for (const json& flag : value) {
        const std::string name = Text(flag, where);
        if (name == "deleted") {
            flags |= pdb::kRecordDeleted;
        } else if (name == "dirty") {
            flags |= pdb::kRecordDirty;
        } else if (name == "busy") {
            flags |= pdb::kRecordBusy;
        } else if (name == "secret") {
            flags |= pdb::kRecordSecret;
        } else {
            Fail(where, "unknown flag \"" + name + "\"");
        }
    }
    return flags;
}


double RealOf(const json& item, const std::string& where) {
    if (item.is_number()) return item.get<double>();
    const std::string text = item.is_string() ? item.get<std::string>() : std::string();
    std::uint64_t bits = 0;
    const char* end = text.data() + text.size();
    // All 16 digits are required, since a shorter text would name other bits than its writer may
    // expect. With that length fixed overflow is impossible, and the end position alone shows
    // whether every digit was valid.
    if (text.size() != 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        std::from_chars(text.data() + 2, end, bits, 16).ptr != end) {
        Fail(where, "takes numbers, or the bytes of a double as a hex text such as \"0x7ff8000000000000\"");
    }
    double value = 0;
    // Copying the bits, instead of converting the number, keeps the sign and payload of a NaN.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

ojson RealText(double value) {
    // The library writes a non-finite number as null, which RealOf would refuse. Positive infinity
    // therefore becomes "0x7ff0000000000000".
    if (std::isfinite(value)) return value;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return std::string(text);
}

ojson RealsText(const std::vector<double>& values) {
    ojson list = ojson::array();
    for (double value : values) list.push_back(RealText(value));
    return list;
}


std::vector<std::uint8_t> FillerOf(const json& object, const std::string& where, std::size_t gapSize,
                                   const char* member) {
    if (!object.contains(member)) return {};
    // Without a path the member stands alone, so the message does not begin with a dot.
    const std::string at = where.empty() ? member : where + "." + member;
    std::vector<std::uint8_t> filler = Hex(object[member], at);
    // The gap size is a minimum; longer filler passes and is returned whole.
    if (filler.size() < gapSize) {
        Fail(at, "holds " + std::to_string(filler.size()) + " bytes; the gaps alone take " + std::to_string(gapSize));
    }
    return filler;
}

std::string FormatDate(std::uint32_t seconds) {
    // This layout is the one ParseDate reads in its case of 19 characters.
    return date::format("%F %T", handheld_clock::ToCivil(seconds));
}

bool ParseDate(const std::string& text, std::uint32_t& seconds) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = ' ';
    int used = 0;
    const char* s = text.c_str();
    // %n stores how many characters were read and is not counted in the result. "2024-3-5" yields
    // three numbers but only 8 characters, so it is refused.
    if (std::sscanf(s, "%4u-%2u-%2u%n", &year, &month, &day, &used) != 3 || used != 10) return false;
    if (text.size() > 10) {
        separator = text[10];
        if (separator != ' ' && separator != 'T') return false;
        int more = 0;
        // A time is read only at a total length of 16 (10 for the date, 1 for the separator, 5 for
        // HH:MM) or 19 with seconds. "2024-03-05T14:30" has 16 and leaves the seconds at 0.
        if (text.size() == 16) {
            if (std::sscanf(s + 11, "%2u:%2u%n", &hour, &minute, &more) != 2 || more != 5) return false;
        } else if (text.size() == 19) {
            if (std::sscanf(s + 11, "%2u:%2u:%2u%n", &hour, &minute, &second, &more) != 3 || more != 8) return false;
        } else {
            return false;
        }
    }
    const date::year_month_day civil{date::year{static_cast<int>(year)}, date::month{month}, date::day{day}};
    // The scan checks no ranges; ok() refuses days such as 30 February, and the rest bounds the
    // time before it is added to the day.
    if (!civil.ok() || hour > 23 || minute > 59 || second > 59) return false;
    const date::sys_seconds moment = date::sys_days{civil} + std::chrono::hours{hour} +
                                     std::chrono::minutes{minute} + std::chrono::seconds{second};
    // Whether the moment fits the handheld's 32-bit count is decided by FromCivil, whose answer is
    // passed on.
    return handheld_clock::FromCivil(moment, seconds);
}

}  // namespace tool
