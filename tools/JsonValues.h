#pragma once
// The values of a JSON description (JsonImage.h), read and written: numbers, texts in
// the handheld's character set, hex bytes, four-character codes, dates, reals, a
// record's flags. A reader refuses a value by throwing Invalid, which says where and
// what is wrong; the description's builders catch it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdb/BigEndian.h"

namespace tool {

struct Invalid {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what);

// Refuses an object with a member other than `allowed` (and "comment", which is ignored).
void CheckMembers(const nlohmann::json& object, const std::string& where, std::initializer_list<const char*> allowed);

// A record, resource or block of `size` bytes, as `where` gives it: a handheld keeps
// their sizes in 16 bits, and the readers refuse a file with a larger one.
void CheckHandheldSize(std::size_t size, const std::string& where, const std::string& what);

// A number given as a JSON integer or as a "0x" hex text, of at most `max`.
std::uint64_t Unsigned(const nlohmann::json& value, const std::string& where, std::uint64_t max);
// The member `key` of `object` as Unsigned reads it; `fallback` when it is absent.
std::uint64_t UnsignedMember(const nlohmann::json& object, const char* key, const std::string& where, std::uint64_t max,
                             std::uint64_t fallback);

std::string Text(const nlohmann::json& value, const std::string& where);
// A text of the handheld: UTF-8 in the description, Windows-1252 on the handheld.
std::string HandheldText(const nlohmann::json& value, const std::string& where);
// The handheld's Windows-1252 bytes as UTF-8, every byte kept (the five bytes that
// Windows-1252 leaves undefined become U+0081, U+008D, U+008F, U+0090 and U+009D).
std::string ShownText(const std::string& bytes);

// Four characters, or a number as Unsigned reads it.
std::uint32_t FourCharCode(const nlohmann::json& value, const std::string& where);
// The code as its four characters when they are printable, else as "0x" and 8 digits.
nlohmann::ordered_json FourCharText(std::uint32_t code);

// Hex digits, two a byte, white space between them allowed.
pdb::Bytes Hex(const nlohmann::json& value, const std::string& where);
// The bytes as hex, a space between them.
std::string ToHex(const pdb::Bytes& bytes);
// "0x" and at least `digits` hex digits.
std::string HexNumber(std::uint32_t value, int digits);

// A date as "YYYY-MM-DD[ HH:MM[:SS]]" or a number of seconds since 1904.
std::uint32_t Date(const nlohmann::json& value, const std::string& where);

// A record's flags: a list of "deleted", "dirty", "busy", "secret".
std::uint8_t RecordFlags(const nlohmann::json& value, const std::string& where);

// A real of a log entry: a JSON number, or the eight bytes of the double as a hex text
// "0x" and 16 digits, the form a dump gives NaN and the infinities (which JSON lacks)
// with their exact bits.
double RealOf(const nlohmann::json& item, const std::string& where);
nlohmann::ordered_json RealText(double value);
nlohmann::ordered_json RealsText(const std::vector<double>& values);

// The filler member of a record or block: at least the bytes of the layout's gaps.
std::vector<std::uint8_t> FillerOf(const nlohmann::json& object, const std::string& where, std::size_t gapSize,
                                   const char* member = "filler");

// Whether `value`, written out as JSON text and read back, rebuilds `expected`: what a
// dump offers in decoded form must build the same bytes again.
template <typename Rebuild>
bool Rebuilds(const nlohmann::ordered_json& value, const pdb::Bytes& expected, Rebuild rebuild) {
    try {
        return rebuild(nlohmann::json::parse(value.dump())) == expected;
    } catch (const Invalid&) {
        return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace tool
