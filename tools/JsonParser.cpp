// The description's text read as JSON (ParseDescription), with the parser's errors in
// our words and a nesting deeper than any description needs refused before it is built.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/JsonImage.h"
#include "tools/JsonValues.h"

namespace tool {
namespace {

using json = nlohmann::json;

// Where and how the text stops being JSON, as the parser found it.
struct Malformed {
    std::size_t position;  // bytes read, the offending one included
    std::string token;     // what was read of the offending token
    int id;                // the library's error number: 406 a number out of range
};

// "LINE:COLUMN: what is wrong", counted as an editor does (from 1; a column a byte).
std::string Describe(const std::string& text, const Malformed& malformed) {
    const std::size_t end = std::min(malformed.position, text.size());
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    const std::size_t column = end > lineStart ? end - lineStart : 1;
    std::string what;
    if (malformed.id == 406) {
        what = "the number " + malformed.token + " is past the range of a double (number overflow)";
    } else if (malformed.position > text.size() || malformed.token.empty()) {
        what = "the text ends inside a list, an object or a text: a closing ], } or \" is missing";
    } else {
        // The byte the parser stopped at, which the column points to.
        const unsigned char c = static_cast<unsigned char>(text[end - 1]);
        char shown[8];
        std::snprintf(shown, sizeof shown, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
        what = std::string("not JSON: '") + shown + "' stands where a value, a comma, a colon or a bracket belongs";
    }
    return std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

// The parser's events made into the description's value, as json::parse makes it, but
// refusing a nesting deeper than any description needs before it is built: copying or
// destroying a value recurses through its levels, and enough of them overflow the stack.
class DescriptionReader {
public:
    static constexpr std::size_t kMaxDepth = 256;

    explicit DescriptionReader(json& root) : root(root) {}

    bool null() { return Add(nullptr); }
    bool boolean(bool value) { return Add(value); }
    bool number_integer(json::number_integer_t value) { return Add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(value); }
    bool number_float(json::number_float_t value, const std::string&) { return Add(value); }
    bool string(std::string& value) { return Add(std::move(value)); }
    bool binary(json::binary_t& value) { return Add(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool key(std::string& name) {
        Level& level = levels.back();
        level.key = name;
        member = &(*level.value)[name];
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // The library's own text names its internals; where and what is said in our words.
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
        throw Malformed{position, token, failure.id};
    }

private:
    struct Level {
        json* value;
        std::string place;  // as the build's messages name it: records[2].log
        std::string key;    // of an object, the member being read
        std::size_t items = 0;
    };

    // The place of the value that starts now in the innermost open level.
    std::string PlaceOfNext() const {
        if (levels.empty()) return std::string();
        const Level& level = levels.back();
        if (level.value->is_array()) return level.place + "[" + std::to_string(level.items) + "]";
        return level.place.empty() ? level.key : level.place + "." + level.key;
    }

    json* Place(json value) {
        if (levels.empty()) {
            root = std::move(value);
            return &root;
        }
        Level& level = levels.back();
        if (level.value->is_array()) {
            ++level.items;
            level.value->push_back(std::move(value));
            return &level.value->back();
        }
        *member = std::move(value);
        return member;
    }

    bool Add(json value) {
        Place(std::move(value));
        return true;
    }

    bool Open(json empty) {
        std::string place = PlaceOfNext();
        if (levels.size() >= kMaxDepth) {
            // The first levels say where; the rest would only repeat them.
            const std::size_t shown = place.find_first_of(".[", 60);
            if (shown != std::string::npos) place = place.substr(0, shown) + "...";
            Fail(place.empty() ? "the description" : place,
                 "nests deeper than " + std::to_string(kMaxDepth) + " levels of lists and objects");
        }
        json* value = Place(std::move(empty));
        levels.push_back(Level{value, std::move(place), std::string()});
        return true;
    }

    bool Close() {
        levels.pop_back();
        return true;
    }

    json& root;
    std::vector<Level> levels;
    json* member = nullptr;  // the member named by the last key
};

}  // namespace

bool ParseDescription(const std::string& text, json& out, std::string& error, const std::string& name) {
    try {
        json parsed;
        DescriptionReader reader(parsed);
        json::sax_parse(text, &reader);
        out = std::move(parsed);
        return true;
    } catch (const Invalid& invalid) {
        error = name + ": " + invalid.message;
        return false;
    } catch (const Malformed& malformed) {
        error = name + ":" + Describe(text, malformed);
        return false;
    } catch (const nlohmann::json::exception&) {
        error = name + ": not JSON";
        return false;
    }
}

}  // namespace tool
