/*
 * Writes the whole log in time order, one row per set, over as many sheets as its rows need. Split
 * comes first: it fixes the number of sheets, their names and the columns of each, which Add,
 * WriteHeaders and Write then follow. Write fills the sheets through a cursor and gathers the
 * widest content of each column on the way, so Finish, which sets the column widths, has to come
 * after it.
 */
#include "workbook/LogSheets.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "workbook/Printing.h"
#include "workbook/Workbook.h"

namespace workbook {
namespace {

using korvel::ColumnKind;
using korvel::kColumnCount;
using korvel::kColumns;
using training::DecodedEntry;

// The Log's three fixed columns before the value columns.
constexpr lxw_col_t kFixed = 3;
// Entries between two reports of progress.
constexpr std::size_t kProgressEntries = 4096;

// The length of the shortest text that reads back as the same double, at most 24 characters, so
// the buffer is large enough.
std::size_t RealWidth(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return static_cast<std::size_t>(result.ptr - text);
}

std::size_t IntegerWidth(long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return static_cast<std::size_t>(result.ptr - text);
}

// A width in characters as it is kept: at most 255.
void Widen(std::uint8_t& kept, std::size_t width) {
    // Capped before the cast: a width of 300 would otherwise be kept as 44.
    kept = static_cast<std::uint8_t>(std::max<std::size_t>(kept, std::min<std::size_t>(width, 255)));
}

}  // namespace

LogSheets::LogSheets(const training::ExerciseLog& log, const Plan& plan, std::uint64_t rowsPerSheet)
    : log(log), plan(plan), rowsPerSheet(rowsPerSheet) {}

void LogSheets::Split() {
    const std::uint64_t perSheet = rowsPerSheet;
    // Rounded up: 25 rows at 10 a sheet make 3 sheets. An empty log still gets one, with its
    // headers. rowsPerSheet must not be 0.
    const std::uint64_t count = plan.totalLogRows == 0 ? 1 : (plan.totalLogRows + perSheet - 1) / perSheet;
    sheets.resize(static_cast<std::size_t>(count));
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        sheets[s].name = s == 0 ? std::string(kLogName) : std::string(kLogName) + " " + std::to_string(s + 1);
    }
    // Each sheet shows the columns that the exercises with rows on it enable.
    std::uint64_t before = 0;
    for (const training::LogRow& at : plan.byTime) {
        const std::uint64_t rows = log.LogRowsOf(at.entry);
        const std::uint8_t* enabled = log.GetExercise(at.section).enabled;
        // The sheets this entry's rows fall on: with 10 rows a sheet, 8 rows before it and 5 of
        // its own, sheets 0 to 1. LogRowsOf has to agree with the rows WriteRows writes, one for
        // an entry without sets, or values could land on a sheet that lacks their column.
        for (std::uint64_t s = before / perSheet; s <= (before + rows - 1) / perSheet; ++s) {
            for (int b = 0; b < 4; ++b) sheets[static_cast<std::size_t>(s)].mask[b] |= enabled[b];
        }
        before += rows;
    }
    for (Sheet& sheet : sheets) {
        sheet.columns = kFixed;
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            // Shown columns are numbered without gaps after the fixed ones, and -1 marks one the
            // sheet leaves out. In the end sheet.columns is the sheet's number of columns.
            sheet.column[c] = korvel::HasColumn(sheet.mask, kColumns[c]) ? static_cast<int>(sheet.columns++) : -1;
        }
    }
    // One set of widths per exercise, all zero; NoteWidths indexes it by section, so this must be
    // done before the first entry.
    textWidths.assign(plan.exercises.size(), {});
}

std::vector<std::string> LogSheets::Names() const {
    std::vector<std::string> names;
    for (const Sheet& sheet : sheets) names.push_back(sheet.name);
    return names;
}

bool LogSheets::Add(Book& book) {
    bool made = true;
    for (Sheet& sheet : sheets) {
        sheet.sheet = workbook_add_worksheet(book.Get(), sheet.name.c_str());
        // Goes on after a failure, so every sheet's pointer is set; the caller learns of any null
        // one from the result.
        made = made && sheet.sheet != nullptr;
    }
    return made;
}

void LogSheets::WriteHeaders(Book& book) {
    for (Sheet& sheet : sheets) {
        std::vector<std::string> titles = {"Exercise", "Date", "Set"};
        // The same order as Split numbered the columns in, so each title stands over its values.
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (sheet.column[c] >= 0) titles.push_back(kColumns[c].header);
        }
        book.WriteHeader(sheet.sheet, titles);
    }
}

// The columns' widths, and the texts cut, as the rows are written: the widths go out
// with the sheets at the end.
void LogSheets::NoteWidths(std::size_t section, const DecodedEntry& entry) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (entry.values[c] == nullptr) continue;
        std::size_t width = 0;
        if (kColumns[c].kind == ColumnKind::Text) {
            // Counted once per entry, however many rows repeat the text.
            if (entry.textLength[c] > kCellTextMax) ++cutTexts;
            width = entry.textLength[c];
            // Kept per exercise as well as for the whole log, since an exercise's own sheet fits
            // its text columns to its own entries.
            Widen(textWidths[section][c], width);
        } else {
            const bool real = korvel::IsReal(kColumns[c].kind);
            for (std::size_t i = 0; i < entry.Count(c); ++i) {
                width = std::max(width, real ? RealWidth(entry.Real(c, i)) : IntegerWidth(entry.Integer(c, i)));
            }
        }
        Widen(widths[c], width);
    }
}

// One row per set (one for an entry of none), each with the entry's single values.
void LogSheets::WriteRows(Book& book, const ExercisePlan& exercise, const DecodedEntry& entry, Cursor& at) {
    // Texts are converted once per entry, not once per set.
    std::string texts[kColumnCount];
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (entry.values[c] != nullptr && kColumns[c].kind == ColumnKind::Text) texts[c] = CellText(entry.Text(c));
    }
    const std::uint32_t rows = entry.sets == 0 ? 1 : entry.sets;
    const double date = DateSerial(entry.date);
    for (std::uint32_t set = 0; set < rows; ++set) {
        // Checked before a row is written, not after, so a log that exactly fills its last sheet
        // does not step past the sheets Split made. An entry's sets may continue on the next
        // sheet.
        if (at.row == rowsPerSheet) {
            ++at.sheet;
            at.row = 0;
        }
        Sheet& target = sheets[at.sheet];
        // Incremented first: row 0 is the header's, and the data takes rows 1 to rowsPerSheet.
        const auto row = static_cast<lxw_row_t>(++at.row);
        if (!exercise.name.empty()) book.WriteText(target.sheet, row, 0, exercise.name, nullptr);
        book.Check(worksheet_write_number(target.sheet, row, 1, date, book.Format().date));
        // Sets are numbered from 1; an entry without sets leaves the cell blank.
        if (entry.sets > 0) book.Check(worksheet_write_number(target.sheet, row, 2, set + 1, nullptr));
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (entry.values[c] == nullptr || target.column[c] < 0) continue;
            const auto column = static_cast<lxw_col_t>(target.column[c]);
            const ColumnKind kind = kColumns[c].kind;
            if (kind == ColumnKind::Text) {
                if (!texts[c].empty()) book.WriteText(target.sheet, row, column, texts[c], nullptr);
                continue;
            }
            // Without sets there is no value to read at index 0.
            if (korvel::IsPerSet(kind) && entry.sets == 0) continue;
            // A value given once for the entry is repeated on each of its rows, so every row can
            // be filtered by itself.
            const std::size_t i = korvel::IsPerSet(kind) ? set : 0;
            const double value = korvel::IsReal(kind) ? entry.Real(c, i) : entry.Integer(c, i);
            // A worksheet number cannot be NaN or infinite; such a cell stays blank.
            if (std::isfinite(value)) book.Check(worksheet_write_number(target.sheet, row, column, value, nullptr));
        }
    }
}

void LogSheets::Write(Book& book, command_line::Progress* progress) {
    DecodedEntry entry;
    Cursor at;
    const std::vector<training::LogRow>& byTime = plan.byTime;
    for (std::size_t n = 0; n < byTime.size(); ++n) {
        if (progress != nullptr && n % kProgressEntries == 0) progress->Step("writing the log, entry", n + 1, byTime.size());
        const std::size_t section = byTime[n].section;
        log.Decode(byTime[n].entry, log.GetExercise(section).enabled, entry);
        NoteWidths(section, entry);
        WriteRows(book, plan.exercises[section], entry, at);
    }
    // The last sheet's rows, and the full ones before it.
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        // The cursor rests on the last sheet, where at.row counts its data rows; the header is row
        // 0, so the count is also the last row's index. For an empty log the filter covers the
        // header alone.
        const std::uint64_t rows = s < at.sheet ? rowsPerSheet : at.row;
        worksheet_autofilter(sheets[s].sheet, 0, 0, static_cast<lxw_row_t>(rows), sheets[s].columns - 1);
    }
}

void LogSheets::Finish() const {
    for (const Sheet& sheet : sheets) {
        std::vector<double> shown = {Width(plan.nameWidth), DateWidth(plan.anyTimeOfDay), 5};
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            // The widths are gathered over the whole log, so a column is equally wide on every
            // sheet that shows it. The order must be that of the sheet's columns, as the position
            // in this list becomes the column's index below.
            if (sheet.column[c] >= 0) shown.push_back(Width(std::max<std::size_t>(std::strlen(kColumns[c].header), widths[c])));
        }
        for (std::size_t c = 0; c < shown.size(); ++c) {
            worksheet_set_column(sheet.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), shown[c], nullptr);
        }
        // A row reads on every page it spans by its exercise and date.
        PrintFitted(sheet.sheet, shown, 2);
    }
}

}  // namespace workbook
