#pragma once
// What every sheet of the workbook shares: the workbook itself, its formats, the first
// failure of the library's calls, and the writing of texts, header rows and widths.
// Internal to workbook/.
#include <xlsxwriter.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/Formats.h"

namespace workbook {

inline constexpr double kMinWidth = 6;
inline constexpr double kMaxWidth = 60;

// A column's width for its longest text, with a margin.
inline double Width(std::size_t characters) {
    return std::clamp(static_cast<double>(characters) + 2, kMinWidth, kMaxWidth);
}
// A date column's, with or without the time of day.
constexpr double DateWidth(bool timeOfDay) { return timeOfDay ? 18 : 12; }

// A stored time (seconds since 1904) as a spreadsheet date serial (days since 30
// December 1899); a week's Monday (days since 1904) as one.
constexpr double DateSerial(std::uint32_t seconds) { return 1462.0 + seconds / 86400.0; }
constexpr double MondaySerial(std::int64_t monday) { return 1462.0 + static_cast<double>(monday); }

// The text of a cell: cut to what a cell holds (one character per Windows-1252 byte),
// then UTF-8 for display.
std::string CellText(std::string_view stored);

// The pieces of `text` in which no escape of a workbook's strings ("_xHHHH_") is whole.
// The format decodes escapes within each piece of a text (each run), so the pieces read
// back as the text itself, in every reader. One piece for a text without an escape.
std::vector<std::string> EscapeFreePieces(const std::string& text);

class Book {
public:
    Book() = default;
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // The workbook in constant-memory mode at `path`, its formats made; `created` (Unix
    // seconds) its creation time, 0 for now.
    bool Start(const std::string& path, std::time_t created, bool anyTimeOfDay, const training::Units& units,
               std::string& error);
    lxw_workbook* Get() const { return book; }
    Formats& Format() { return *formats; }

    // The first failure of the library's calls is the one reported.
    bool Check(lxw_error result) {
        // LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED cannot happen: texts are cut first.
        if (result != LXW_NO_ERROR && failure == LXW_NO_ERROR) failure = result;
        return result == LXW_NO_ERROR;
    }
    // A text cell: as one string, or where the text holds what reads as an escape, as
    // runs of one format none of which holds a whole escape.
    void WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                   lxw_format* format);
    // A stored value of a measure, as Shown makes it and in its format.
    void WriteMeasure(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const training::Measure& measure,
                      double stored);
    // Notes from the row `row` on in column 0, in lines of at most `line` characters cut
    // at spaces, so that they stay within a printed page; the row after them.
    lxw_row_t WriteNotes(lxw_worksheet* sheet, lxw_row_t row, const std::vector<std::string>& notes, std::size_t line);
    // The header row, frozen.
    void WriteHeader(lxw_worksheet* sheet, const std::vector<std::string>& titles);

    // Writes the file; false, with `error`, when it or any call before failed.
    bool Close(std::string& error);

private:
    lxw_workbook* book = nullptr;
    std::unique_ptr<Formats> formats;
    lxw_error failure = LXW_NO_ERROR;
};

}  // namespace workbook
