#include "handheld/CallLog.h"

#include <cstdio>
#include <cstdlib>

namespace handheld {

CallLine::CallLine(const char* operation) {
    const char* log = std::getenv("KORVEL_CALL_LOG");
    if (log == nullptr || *log == '\0') return;
    path = log;
    line = operation;
}

CallLine& CallLine::Number(const char* key, long long value) {
    if (path.empty()) return *this;
    line += ' ';
    line += key;
    line += '=';
    line += std::to_string(value);
    return *this;
}

CallLine& CallLine::Hex(const char* key, std::uint32_t value) {
    if (path.empty()) return *this;
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    line += ' ';
    line += key;
    line += '=';
    line += text;
    return *this;
}

CallLine& CallLine::Text(const char* key, const char* text, std::size_t limit) {
    if (path.empty()) return *this;
    line += ' ';
    line += key;
    line += '=';
    if (text == nullptr) {
        line += "null";
        return *this;
    }
    line += '"';
    for (std::size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            line += '\\';
            line += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            line += escape;
        } else {
            line += static_cast<char>(c);
        }
    }
    line += '"';
    return *this;
}

void CallLine::Write() const {
    if (path.empty()) return;
    std::FILE* log = std::fopen(path.c_str(), "ab");
    if (log == nullptr) return;
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
}

}  // namespace handheld
