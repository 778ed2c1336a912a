// JSON text for people (ReadableJson): indented, with what fits in a line on one line.
#include <cstdio>
#include <string>

#include "tools/JsonImage.h"

namespace tool {
namespace {

using ojson = nlohmann::ordered_json;

// A JSON text with the C1 controls (U+0080 to U+009F, which the undefined bytes of
// Windows-1252 become) written as \u escapes, so that a reader sees them.
std::string ShowControls(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Flat(const ojson& value) {
    if (value.is_object()) {
        std::string text = "{";
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) text += ", ";
            text += ShowControls(ojson(it.key()).dump()) + ": " + Flat(it.value());
        }
        return text + "}";
    }
    if (value.is_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i) text += (i == 0 ? "" : ", ") + Flat(value[i]);
        return text + "]";
    }
    return ShowControls(value.dump());
}

void Readable(const ojson& value, std::size_t indent, std::string& out) {
    constexpr std::size_t kLineWidth = 100;
    const std::string flat = Flat(value);
    if (!value.is_structured() || value.empty() || indent + flat.size() <= kLineWidth) {
        out += flat;
        return;
    }
    const std::string inner(indent + 2, ' ');
    out += value.is_object() ? "{\n" : "[\n";
    std::size_t n = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++n) {
        out += inner;
        if (value.is_object()) out += ShowControls(ojson(it.key()).dump()) + ": ";
        Readable(it.value(), indent + 2, out);
        out += n + 1 < value.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}

}  // namespace

std::string ReadableJson(const ojson& value) {
    std::string out;
    Readable(value, 0, out);
    return out + "\n";
}

}  // namespace tool
