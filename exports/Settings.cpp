/*
 * Turns settings text into a Units value, from a file or from a command-line option. The file path
 * goes through a reader object that splits the text into lines, tracks whether the current section
 * is the units one, and hands each value to the same unit parser that the option uses. Both start
 * from undeclared units and change only what is given, so a later overlay can tell a declared unit
 * from an absent one. A bad line in the file becomes a warning and reading goes on, while a bad
 * option fails as a whole.
 */
#include "exports/Settings.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/System.h"

namespace exports {
namespace {

using training::DistanceUnit;
using training::TimeUnit;
using training::Units;
using training::WeightUnit;

// More than any settings file holds: a larger one is no settings file.
constexpr std::uint64_t kLargestFile = 64 * 1024;

// The casts to unsigned char matter: isspace is undefined for a negative char, which a byte above
// 0x7F may be. Text of whitespace alone comes back empty.
std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A value from the file as a message shows it: quoted, any byte that is not printable
// ASCII as \xHH, and cut, so that a file cannot write to the terminal or flood it.
std::string Quoted(const std::string& text) {
    // Counts bytes of the input, not of the output, where an escaped byte takes four characters.
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Quote and backslash are escaped too, as \x22 and \x5C, so a backslash in the output can
        // only begin an escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + (text.size() > kShown ? "...\"" : "\"");
}

// One unit of `kind` ("weight") from `value`: false where it is given but is none.
template <typename Unit>
bool TakeUnit(const std::string& value, Unit& unit) {
    // Empty counts as success and leaves the unit as it was: "weight=kg" followed by "weight="
    // still gives kg.
    if (value.empty()) return true;
    return training::ParseUnit(Lower(value), unit);
}

// Unit appears in no parameter, so callers must name it, as in NotAUnit<WeightUnit>.
template <typename Unit>
std::string NotAUnit(const char* kind, const std::string& value) {
    return Quoted(value) + " is not a unit of " + kind + " (" + training::AllowedNames(Unit{}) + ")";
}

class SettingsFile {
public:
    SettingsFile(const std::string& path, std::vector<std::string>& warnings) : path(path), warnings(warnings) {}
    Units Read();

private:
    void Line(std::string text);
    void Warn(const std::string& what) { warnings.push_back(path + " line " + std::to_string(number) + ": " + what); }

    // Both references are borrowed, so the caller's path and warnings must outlive this object.
    const std::string& path;
    std::vector<std::string>& warnings;
    Units units;
    std::size_t number = 0;
    bool inUnits = false;
};

Units SettingsFile::Read() {
    std::uint64_t size = 0;
    std::string reason;
    platform::FileIdentity identity;
    // Tested before opening, so that a missing file stays silent while one that exists but cannot
    // be opened gives a warning.
    if (!platform::IdentifyFile(path, identity)) return units;  // none: nothing declared
    std::FILE* file = platform::OpenRegularFile(path, size, reason);
    if (file == nullptr || size > kLargestFile) {
        warnings.push_back(path + ": " + (file == nullptr ? reason : "larger than a settings file") +
                           "; no units are declared");
        if (file != nullptr) std::fclose(file);
        return units;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    // A short read leaves only the bytes that arrived, without trailing zeros.
    text.resize(got);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte-order mark
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        ++number;
        Line(text.substr(begin, end - begin));
        // Steps over the newline. A last line without one puts begin past the size, which ends the
        // loop.
        begin = end + 1;
    }
    return units;
}

void SettingsFile::Line(std::string text) {
    // Trimming also drops the carriage return of a CRLF file.
    text = Trimmed(text);
    if (text.empty() || text[0] == ';' || text[0] == '#') return;
    if (text[0] == '[') {
        // Each header sets the flag afresh, so another section ends the units and its lines are
        // skipped without a warning.
        inUnits = Lower(text) == "[units]";
        if (text.back() != ']') Warn(Quoted(text) + " is not a section: write it as [units]");
        return;
    }
    if (!inUnits) return;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        Warn(Quoted(text) + " is not a setting: write weight=, distance= or time= and a unit");
        return;
    }
    // For "Weight=KG ; mine", equals is 6 and the semicolon is at 10, so three characters, "KG ",
    // are taken and trimmed. With no comment the length wraps to a huge number and substr stops at
    // the end of the text.
    const std::string name = Lower(Trimmed(text.substr(0, equals)));
    // A comment may follow the value: no unit holds a ; or a #.
    const std::string value = Trimmed(text.substr(equals + 1, text.find_first_of(";#", equals) - equals - 1));
    if (name == "weight") {
        if (!TakeUnit(value, units.weight)) Warn(NotAUnit<WeightUnit>("weight", value) + "; weights are shown without one");
    } else if (name == "distance") {
        if (!TakeUnit(value, units.distance)) {
            Warn(NotAUnit<DistanceUnit>("distance", value) + "; distances are shown without one");
        }
    } else if (name == "time") {
        if (!TakeUnit(value, units.time)) Warn(NotAUnit<TimeUnit>("time", value) + "; times are shown as stored");
    } else {
        Warn(Quoted(name) + " is not a setting of [units]: weight, distance and time are");
    }
}

}  // namespace

Units ReadSettingsFile(const std::string& path, std::vector<std::string>& warnings) {
    return SettingsFile(path, warnings).Read();
}

// Pass error in empty, since its emptiness is the test for success. On failure, given may already
// hold the parts before the bad one.
bool ParseUnitsOption(const std::string& text, Units& given, std::string& error) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        // Empty parts are kept, so "kg,,min" yields three parts and leaves the distance alone,
        // while "kg,km" yields two and is refused.
        parts.push_back(Trimmed(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin)));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    if (parts.size() != 3) {
        error = "--units " + Quoted(text) + ": give WEIGHT,DISTANCE,TIME, such as --units kg,km,min (a part may be empty)";
        return false;
    }
    if (!TakeUnit(parts[0], given.weight)) error = NotAUnit<WeightUnit>("weight", parts[0]);
    else if (!TakeUnit(parts[1], given.distance)) error = NotAUnit<DistanceUnit>("distance", parts[1]);
    else if (!TakeUnit(parts[2], given.time)) error = NotAUnit<TimeUnit>("time", parts[2]);
    if (error.empty()) return true;
    error = "--units " + Quoted(text) + ": " + error;
    return false;
}

// kNone in given means "not declared", so the option can replace a file's unit but not remove it:
// kg,km,none under lb,none,min gives lb,km,min.
Units Overlay(Units file, const Units& given) {
    if (given.weight != WeightUnit::kNone) file.weight = given.weight;
    if (given.distance != DistanceUnit::kNone) file.distance = given.distance;
    if (given.time != TimeUnit::kNone) file.time = given.time;
    return file;
}

}  // namespace exports
