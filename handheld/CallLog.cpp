/*
 * Builds one log line in memory and appends it to the log file. The constructors fill in `path`
 * and `line` only when a log is named; while `path` is empty, the header's inline methods never
 * call the Append functions, so these do not test it again.
 */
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

CallLine::CallLine(const char* operation, const std::string& logPath) {
    if (logPath.empty()) return;
    path = logPath;
    line = operation;
}

void CallLine::AppendNumber(const char* key, long long value) {
    line += ' ';
    line += key;
    line += '=';
    line += std::to_string(value);
}

void CallLine::AppendHex(const char* key, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    line += ' ';
    line += key;
    line += '=';
    line += text;
}

void CallLine::AppendText(const char* key, const char* text, std::size_t limit) {
    line += ' ';
    line += key;
    line += '=';
    if (text == nullptr) {
        // Written without quotes, which tells a null pointer from the text "null".
        line += "null";
        return;
    }
    line += '"';
    for (std::size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            line += '\\';
            line += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // A line feed becomes \x0a and byte 0xE9 becomes \xe9, so no text can break the line
            // in two.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            line += escape;
        } else {
            line += static_cast<char>(c);
        }
    }
    line += '"';
}

void CallLine::Append() const {
    // Opened and closed for each line, so finished lines are in the file even if the process dies
    // later. When it cannot be opened, the line is dropped silently.
    std::FILE* log = std::fopen(path.c_str(), "ab");
    if (log == nullptr) return;
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
}

}  // namespace handheld
