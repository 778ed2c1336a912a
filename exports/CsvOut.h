#pragma once
// The writing of the CSV files' fields (exports/Csv.h), shared by the set CSV and the
// measures CSV so that both quote, guard and print numbers alike.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "exports/Csv.h"
#include "pdb/HandheldClock.h"

namespace exports::csv {

class CsvOut {
public:
    CsvOut(std::FILE* file, const CsvOptions& options) : file(file), options(options) {}

    void Raw(const char* text, std::size_t length) {
        if (length != 0 && std::fwrite(text, 1, length, file) != length) Failure();
    }
    void Raw(const std::string& text) { Raw(text.data(), text.size()); }
    void Separator() { Raw(",", 1); }
    void EndRow() { Raw("\r\n", 2); }
    // Every text field goes through here, the header's included: quoted when it must
    // be, guarded against formulas unless the exact texts are asked for.
    void Text(const std::string& stored) {
        const std::string text = CsvCellText(stored, options);
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            Raw(text);
            return;
        }
        std::string quoted = "\"";
        for (char c : text) {
            quoted += c;
            if (c == '"') quoted += '"';
        }
        quoted += '"';
        Raw(quoted);
    }
    void Real(double value) {
        if (!std::isfinite(value)) return;
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        Raw(text, static_cast<std::size_t>(result.ptr - text));
    }
    void Integer(long value) {
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, value);
        Raw(text, static_cast<std::size_t>(result.ptr - text));
    }
    bool Failed() const { return failed || std::ferror(file) != 0; }
    // The system's reason for the first write that failed.
    void Failure() {
        if (!failed) reason = errno;
        failed = true;
    }
    // Flushes the file; false, with `error` (the system's reason), when a write failed.
    bool Finish(std::string& error) {
        if (std::fflush(file) != 0) Failure();
        if (!Failed()) return true;
        error = reason != 0 ? std::strerror(reason) : "a write failed";
        return false;
    }

private:
    std::FILE* file;
    const CsvOptions& options;
    bool failed = false;
    int reason = 0;
};

// One form for every row, midnight included: a reader infers a column's format from
// its first value.
inline std::string IsoDate(std::uint32_t seconds) {
    return date::format("%FT%T", handheld_clock::ToCivil(seconds));
}

}  // namespace exports::csv
