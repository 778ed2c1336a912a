#pragma once
// The "Log" sheets: one row per set of every entry, in date order, continued on "Log 2",
// ... past a sheet's rows; each sheet with the value columns of the exercises whose rows
// it holds. Their pass also finds the widths of each exercise's texts, for its sheet.
#include <xlsxwriter.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "korvel/Layout.h"
#include "training/ExerciseLog.h"
#include "workbook/Book.h"
#include "workbook/Plan.h"

namespace workbook {

inline constexpr const char* kLogName = "Log";

class LogSheets {
public:
    LogSheets(const training::ExerciseLog& log, const Plan& plan, std::uint64_t rowsPerSheet);

    // The sheets and their columns, before any sheet is added.
    void Split();
    std::size_t Count() const { return sheets.size(); }
    std::vector<std::string> Names() const;
    std::uint64_t RowsPerSheet() const { return rowsPerSheet; }
    // Adds the sheets in their order; false when one cannot be.
    bool Add(Book& book);

    void WriteHeaders(Book& book);
    void Write(Book& book, command_line::Progress* progress);
    // The widths, known once every row is written.
    void Finish() const;

    // Found by Write: the longest text of each of an exercise's text columns, in
    // characters (at most 255), and the texts longer than a cell holds.
    std::uint8_t TextWidth(std::size_t section, std::size_t column) const { return textWidths[section][column]; }
    std::size_t CutTexts() const { return cutTexts; }

private:
    struct Sheet {
        lxw_worksheet* sheet = nullptr;
        std::string name;
        std::uint8_t mask[4] = {};
        int column[korvel::kColumnCount];  // its column of each value column, or -1
        lxw_col_t columns = 0;
    };
    // Where the rows go on: the sheet, and the last row written there.
    struct Cursor {
        std::size_t sheet = 0;
        std::uint64_t row = 0;
    };

    void NoteWidths(std::size_t section, const training::DecodedEntry& entry);
    void WriteRows(Book& book, const ExercisePlan& plan, const training::DecodedEntry& entry, Cursor& at);

    const training::ExerciseLog& log;
    const Plan& plan;
    const std::uint64_t rowsPerSheet;
    std::vector<Sheet> sheets;
    std::uint8_t widths[korvel::kColumnCount] = {};
    std::vector<std::array<std::uint8_t, korvel::kColumnCount>> textWidths;
    std::size_t cutTexts = 0;
};

}  // namespace workbook
