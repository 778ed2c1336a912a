#include "exports/Workbook.h"

#include <xlsxwriter.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <malloc.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "charset/Windows1252.h"
#include "exports/SheetNames.h"

namespace exports {
namespace {

using korvel::ColumnKind;
using korvel::kColumnCount;
using korvel::kColumns;

constexpr const char* kSummaryName = "Summary";
constexpr const char* kLogName = "Log";
constexpr const char* kReservedName = "History";
// Files the library opens beside the sheets' own while it assembles the workbook.
constexpr std::size_t kFilesKeptBack = 16;
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;
// The log's three fixed columns before the value columns.
constexpr lxw_col_t kLogFixed = 3;
// An exercise sheet's two fixed columns: Date and Sets.
constexpr lxw_col_t kSheetFixed = 2;

bool IsNumeric(ColumnKind kind) { return kind != ColumnKind::Text; }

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

double Width(std::size_t characters) { return std::clamp(static_cast<double>(characters) + 2, kMinWidth, kMaxWidth); }

// The text of a cell: cut to what a cell holds (one character per Windows-1252 byte),
// then UTF-8 for display.
std::string CellText(std::string_view stored) {
    if (stored.size() > kCellTextMax) stored = stored.substr(0, kCellTextMax);
    return windows1252::ToUtf8(stored, windows1252::Mode::kDisplay);
}

// Whether `text[at..]` is an escape of a workbook's strings, "_xHHHH_", which a reader
// that follows the format takes for the character HHHH.
bool IsEscapeAt(const std::string& text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

// The pieces of `text` in which no escape is whole: cut before the last '_' of each
// one. The format decodes escapes within each piece of a text (each run), so the
// pieces read back as the text itself, in every reader, and the cell holds exactly
// the characters it would hold whole. One piece for a text without an escape.
std::vector<std::string> EscapeFreePieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (std::size_t at = 0; at + 7 <= text.size(); ++at) {
        if (at < begin || !IsEscapeAt(text, at)) continue;
        pieces.push_back(text.substr(begin, at + 6 - begin));
        begin = at + 6;
    }
    pieces.push_back(text.substr(begin));
    return pieces;
}

// The largest value of a numeric column over its sets; false when it has none.
bool Largest(const DecodedEntry& entry, std::size_t column, double& largest) {
    bool any = false;
    const bool real = korvel::IsReal(kColumns[column].kind);
    for (std::size_t i = 0; i < entry.Count(column); ++i) {
        const double value = real ? entry.Real(column, i) : entry.Integer(column, i);
        if (!std::isfinite(value)) continue;
        if (!any || value > largest) largest = value;
        any = true;
    }
    return any;
}

// What the first pass finds out about one exercise section.
struct ExercisePlan {
    std::uint32_t dataRows = 0;  // entries with a data row
    std::uint64_t logRows = 0;
    std::uint32_t firstDate = 0;
    std::uint32_t lastDate = 0;
    std::string sheet;                       // its own sheet, or empty
    std::string name;                        // for cells
    std::uint8_t widths[kColumnCount] = {};  // its sheet's value columns, in characters
};

struct LogSheet {
    lxw_worksheet* sheet = nullptr;
    std::string name;
    std::uint8_t mask[4] = {};
    int column[kColumnCount];  // its column of each value column, or -1
    lxw_col_t columns = kLogFixed;
};

class Writer {
public:
    Writer(const ExerciseLog& log, const WorkbookOptions& options)
        : log(log),
          options(options),
          rowsPerSheet(options.logRowsPerSheet == 0 ? kSheetDataRows : options.logRowsPerSheet) {}
    ~Writer() {
        if (book != nullptr) workbook_close(book);  // into the temporary file, which the caller's replacement removes
    }

    bool Write(const std::string& path, std::string& error);

private:
    void Plan();
    void SplitLog();
    void NameSheets(std::size_t budget);
    bool Check(lxw_error result);
    // A text cell: as one string, or where the text holds what reads as an escape,
    // as runs of one format none of which holds a whole escape.
    void WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                   lxw_format* format);
    void WriteSummary();
    void WriteHeader(lxw_worksheet* sheet, const std::vector<std::string>& titles);
    void WriteExercise(std::size_t section, std::size_t& logSheet, std::uint64_t& logRow);
    void WriteLogRows(const ExercisePlan& plan, const DecodedEntry& entry, std::size_t& logSheet,
                      std::uint64_t& logRow);
    void AddCharts(std::size_t section, lxw_worksheet* sheet, lxw_row_t rows);
    void FinishSheets();

    const ExerciseLog& log;
    const WorkbookOptions& options;
    const std::uint64_t rowsPerSheet;
    lxw_workbook* book = nullptr;
    lxw_format* headerFormat = nullptr;
    lxw_format* dateFormat = nullptr;
    lxw_format* linkFormat = nullptr;
    lxw_error failure = LXW_NO_ERROR;

    std::vector<ExercisePlan> plans;
    std::vector<LogSheet> logSheets;
    std::vector<lxw_worksheet*> exerciseSheets;
    bool anyTimeOfDay = false;
    std::uint64_t totalLogRows = 0;
    std::size_t cutTexts = 0;
    std::size_t leftOut = 0;  // exercises with entries but no sheet
    bool leftOutForLimit = false;  // for the workbook's limit of exercise sheets, not for open files
    std::uint8_t logWidths[kColumnCount] = {};
    std::size_t nameWidth = 8;
};

void Writer::Plan() {
    plans.resize(log.ExerciseCount());
    DecodedEntry entry;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        const ExerciseLog::Exercise exercise = log.GetExercise(section);
        ExercisePlan& plan = plans[section];
        if (exercise.name.size() > kCellTextMax) ++cutTexts;
        plan.name = CellText(exercise.name);
        for (std::size_t k = 0; k < exercise.entryCount; ++k) {
            if (!log.HasDataRow(exercise.entries[k])) continue;
            log.Decode(exercise.entries[k], exercise.enabled, entry);
            if (plan.dataRows == 0 || entry.date < plan.firstDate) plan.firstDate = entry.date;
            if (plan.dataRows == 0 || entry.date > plan.lastDate) plan.lastDate = entry.date;
            ++plan.dataRows;
            plan.logRows += entry.sets == 0 ? 1 : entry.sets;
            anyTimeOfDay = anyTimeOfDay || HasTimeOfDay(entry.date);
            for (std::size_t c = 0; c < kColumnCount; ++c) {
                if (entry.values[c] == nullptr) continue;
                std::size_t width = 0;
                if (kColumns[c].kind == ColumnKind::Text) {
                    if (entry.textLength[c] > kCellTextMax) ++cutTexts;
                    width = entry.textLength[c];
                } else {
                    const bool real = korvel::IsReal(kColumns[c].kind);
                    for (std::size_t i = 0; i < entry.Count(c); ++i) {
                        width = std::max(width, real ? RealWidth(entry.Real(c, i)) : IntegerWidth(entry.Integer(c, i)));
                    }
                    double largest = 0;
                    if (Largest(entry, c, largest)) {
                        const std::size_t w = real ? RealWidth(largest) : IntegerWidth(static_cast<long>(largest));
                        plan.widths[c] = static_cast<std::uint8_t>(
                            std::max<std::size_t>(plan.widths[c], std::min<std::size_t>(w, 255)));
                    }
                }
                logWidths[c] =
                    static_cast<std::uint8_t>(std::max<std::size_t>(logWidths[c], std::min<std::size_t>(width, 255)));
            }
        }
        nameWidth = std::max(nameWidth, std::min<std::size_t>(exercise.name.size(), 255));
        totalLogRows += plan.logRows;
    }
}

void Writer::SplitLog() {
    const std::uint64_t perSheet = rowsPerSheet;
    const std::uint64_t sheets = totalLogRows == 0 ? 1 : (totalLogRows + perSheet - 1) / perSheet;
    logSheets.resize(static_cast<std::size_t>(sheets));
    for (std::size_t s = 0; s < logSheets.size(); ++s) {
        logSheets[s].name = s == 0 ? std::string(kLogName) : std::string(kLogName) + " " + std::to_string(s + 1);
    }
    // Each exercise's rows lie on consecutive sheets; each sheet shows the columns
    // that the exercises with rows on it enable.
    std::uint64_t before = 0;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (plans[section].logRows == 0) continue;
        const std::uint64_t first = before / perSheet;
        const std::uint64_t last = (before + plans[section].logRows - 1) / perSheet;
        const std::uint8_t* enabled = log.GetExercise(section).enabled;
        for (std::uint64_t s = first; s <= last; ++s) {
            for (int b = 0; b < 4; ++b) logSheets[static_cast<std::size_t>(s)].mask[b] |= enabled[b];
        }
        before += plans[section].logRows;
    }
    for (LogSheet& sheet : logSheets) {
        sheet.columns = kLogFixed;
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            sheet.column[c] = korvel::HasColumn(sheet.mask, kColumns[c]) ? static_cast<int>(sheet.columns++) : -1;
        }
    }
}

void Writer::NameSheets(std::size_t budget) {
    SheetNames names;
    names.Reserve(kSummaryName);
    names.Reserve(kReservedName);
    for (const LogSheet& sheet : logSheets) names.Reserve(sheet.name);
    const std::size_t own = 1 + logSheets.size();
    const std::size_t room = std::min(budget > own ? budget - own : 0, kExerciseSheetsMax);
    // The exercises with the most entries get the sheets, ties in list order; the
    // sheets themselves stay in list order.
    std::vector<std::size_t> order;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (plans[section].dataRows > 0) order.push_back(section);
    }
    if (order.size() > room) {
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return plans[a].dataRows > plans[b].dataRows; });
        leftOut = order.size() - room;
        leftOutForLimit = room == kExerciseSheetsMax;
        order.resize(room);
        std::sort(order.begin(), order.end());
    }
    for (const std::size_t section : order) plans[section].sheet = names.Take(plans[section].name);
}

bool Writer::Check(lxw_error result) {
    // LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED cannot happen: texts are cut first.
    if (result != LXW_NO_ERROR && failure == LXW_NO_ERROR) failure = result;
    return result == LXW_NO_ERROR;
}

void Writer::WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                       lxw_format* format) {
    const std::vector<std::string> pieces = EscapeFreePieces(text);
    if (pieces.size() == 1) {
        Check(worksheet_write_string(sheet, row, column, text.c_str(), format));
        return;
    }
    std::vector<lxw_rich_string_tuple> runs(pieces.size());
    std::vector<lxw_rich_string_tuple*> list;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        runs[i].format = format;
        runs[i].string = const_cast<char*>(pieces[i].c_str());
        list.push_back(&runs[i]);
    }
    list.push_back(nullptr);
    Check(worksheet_write_rich_string(sheet, row, column, list.data(), format));
}

void Writer::WriteHeader(lxw_worksheet* sheet, const std::vector<std::string>& titles) {
    for (std::size_t c = 0; c < titles.size(); ++c) {
        Check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), titles[c].c_str(), headerFormat));
    }
    worksheet_freeze_panes(sheet, 1, 0);
}

void Writer::WriteSummary() {
    lxw_worksheet* sheet = workbook_get_worksheet_by_name(book, kSummaryName);
    WriteHeader(sheet, {"Exercise", "Entries", "First date", "Last date"});
    lxw_row_t row = 1;
    for (const ExercisePlan& plan : plans) {
        if (!plan.sheet.empty()) {
            const std::string target = "internal:" + QuotedSheetName(plan.sheet) + "!A1";
            // A link needs a text: an exercise without a name shows its sheet's name.
            const std::string& text = plan.name.empty() ? plan.sheet : plan.name;
            Check(worksheet_write_url_opt(sheet, row, 0, target.c_str(), linkFormat, text.c_str(), nullptr));
            // The link stays; its text is written again in runs when it must be.
            if (EscapeFreePieces(text).size() > 1) WriteText(sheet, row, 0, text, linkFormat);
        } else if (!plan.name.empty()) {
            WriteText(sheet, row, 0, plan.name, nullptr);
        }
        Check(worksheet_write_number(sheet, row, 1, plan.dataRows, nullptr));
        if (plan.dataRows > 0) {
            Check(worksheet_write_number(sheet, row, 2, DateSerial(plan.firstDate), dateFormat));
            Check(worksheet_write_number(sheet, row, 3, DateSerial(plan.lastDate), dateFormat));
        }
        ++row;
    }
    worksheet_autofilter(sheet, 0, 0, row - 1, 3);
    const double dateWidth = anyTimeOfDay ? 18 : 12;
    worksheet_set_column(sheet, 0, 0, Width(nameWidth), nullptr);
    worksheet_set_column(sheet, 1, 1, 9, nullptr);
    worksheet_set_column(sheet, 2, 3, dateWidth, nullptr);

    std::vector<std::string> notes;
    if (logSheets.size() > 1) {
        notes.push_back("The Log rows continue on " + logSheets[1].name +
                        (logSheets.size() > 2 ? " to " + logSheets.back().name : std::string()) + ": a sheet holds " +
                        std::to_string(rowsPerSheet) + " rows beneath its header.");
    }
    if (cutTexts > 0) {
        notes.push_back(std::to_string(cutTexts) + (cutTexts == 1 ? " text was" : " texts were") +
                        " longer than a cell holds and cut at " + std::to_string(kCellTextMax) + " characters.");
    }
    if (leftOut > 0) {
        notes.push_back(std::to_string(leftOut) +
                        (leftOut == 1 ? " exercise has no sheet of its own" : " exercises have no sheet of their own") +
                        (leftOutForLimit ? ": at most " + std::to_string(kExerciseSheetsMax) +
                                               " exercises, those with the most entries, get one."
                                         : std::string(": the process may not open a file for every sheet.")) +
                        " The Log holds all their rows.");
    }
    row += notes.empty() ? 0 : 1;
    for (const std::string& note : notes) Check(worksheet_write_string(sheet, row++, 0, note.c_str(), nullptr));
}

void Writer::WriteLogRows(const ExercisePlan& plan, const DecodedEntry& entry, std::size_t& logSheet,
                          std::uint64_t& logRow) {
    // Texts are converted once per entry, not once per set.
    std::string texts[kColumnCount];
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (entry.values[c] != nullptr && kColumns[c].kind == ColumnKind::Text) texts[c] = CellText(entry.Text(c));
    }
    const std::uint32_t rows = entry.sets == 0 ? 1 : entry.sets;
    const double date = DateSerial(entry.date);
    for (std::uint32_t set = 0; set < rows; ++set) {
        if (logRow == rowsPerSheet) {
            ++logSheet;
            logRow = 0;
        }
        LogSheet& target = logSheets[logSheet];
        const auto row = static_cast<lxw_row_t>(++logRow);
        if (!plan.name.empty()) WriteText(target.sheet, row, 0, plan.name, nullptr);
        Check(worksheet_write_number(target.sheet, row, 1, date, dateFormat));
        if (entry.sets > 0) Check(worksheet_write_number(target.sheet, row, 2, set + 1, nullptr));
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (entry.values[c] == nullptr || target.column[c] < 0) continue;
            const auto column = static_cast<lxw_col_t>(target.column[c]);
            const ColumnKind kind = kColumns[c].kind;
            if (kind == ColumnKind::Text) {
                if (!texts[c].empty()) WriteText(target.sheet, row, column, texts[c], nullptr);
                continue;
            }
            if (korvel::IsPerSet(kind) && entry.sets == 0) continue;
            const std::size_t i = korvel::IsPerSet(kind) ? set : 0;
            const double value = korvel::IsReal(kind) ? entry.Real(c, i) : entry.Integer(c, i);
            if (std::isfinite(value)) Check(worksheet_write_number(target.sheet, row, column, value, nullptr));
        }
    }
}

void Writer::WriteExercise(std::size_t section, std::size_t& logSheet, std::uint64_t& logRow) {
    const ExerciseLog::Exercise exercise = log.GetExercise(section);
    const ExercisePlan& plan = plans[section];
    if (plan.dataRows == 0) return;
    lxw_worksheet* own = plan.sheet.empty() ? nullptr : exerciseSheets[section];
    std::vector<std::size_t> numeric;  // its enabled numeric columns
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (IsNumeric(kColumns[c].kind) && korvel::HasColumn(exercise.enabled, kColumns[c])) numeric.push_back(c);
    }
    if (own != nullptr) {
        std::vector<std::string> titles = {"Date", "Sets"};
        for (std::size_t c : numeric) titles.push_back(kColumns[c].header);
        WriteHeader(own, titles);
    }

    DecodedEntry entry;
    lxw_row_t row = 0;
    for (std::size_t k = 0; k < exercise.entryCount; ++k) {
        if (!log.HasDataRow(exercise.entries[k])) continue;
        log.Decode(exercise.entries[k], exercise.enabled, entry);
        WriteLogRows(plan, entry, logSheet, logRow);
        if (own == nullptr) continue;
        ++row;
        Check(worksheet_write_number(own, row, 0, DateSerial(entry.date), dateFormat));
        Check(worksheet_write_number(own, row, 1, entry.sets, nullptr));
        for (std::size_t n = 0; n < numeric.size(); ++n) {
            double largest = 0;
            if (entry.values[numeric[n]] != nullptr && Largest(entry, numeric[n], largest)) {
                Check(worksheet_write_number(own, row, static_cast<lxw_col_t>(kSheetFixed + n), largest, nullptr));
            }
        }
    }
    if (own == nullptr) return;

    const auto lastColumn = static_cast<lxw_col_t>(kSheetFixed + numeric.size() - 1);
    worksheet_autofilter(own, 0, 0, row, lastColumn);
    worksheet_set_column(own, 0, 0, anyTimeOfDay ? 18 : 12, nullptr);
    worksheet_set_column(own, 1, 1, 6, nullptr);
    for (std::size_t n = 0; n < numeric.size(); ++n) {
        const std::size_t c = numeric[n];
        const auto at = static_cast<lxw_col_t>(kSheetFixed + n);
        worksheet_set_column(own, at, at, Width(std::max<std::size_t>(std::strlen(kColumns[c].header), plan.widths[c])),
                             nullptr);
    }
    // Printed, the table and its charts are one page wide.
    worksheet_set_landscape(own);
    worksheet_fit_to_pages(own, 1, 0);
    AddCharts(section, own, row);
}

void Writer::AddCharts(std::size_t section, lxw_worksheet* sheet, lxw_row_t rows) {
    const ExerciseLog::Exercise exercise = log.GetExercise(section);
    const ExercisePlan& plan = plans[section];
    std::size_t charts = 0;
    std::size_t numericIndex = 0;
    std::size_t numericCount = 0;
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (IsNumeric(kColumns[c].kind) && korvel::HasColumn(exercise.enabled, kColumns[c])) ++numericCount;
    }
    const auto chartColumn = static_cast<lxw_col_t>(kSheetFixed + numericCount + 1);
    for (std::size_t c = 0; c < kColumnCount && charts < kChartsPerExercise; ++c) {
        if (!IsNumeric(kColumns[c].kind) || !korvel::HasColumn(exercise.enabled, kColumns[c])) continue;
        const auto column = static_cast<lxw_col_t>(kSheetFixed + numericIndex++);
        lxw_chart* chart = workbook_add_chart(book, LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
        lxw_chart_series* series = chart != nullptr ? chart_add_series(chart, nullptr, nullptr) : nullptr;
        if (series == nullptr) {
            Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        // By sheet name and cells, which the library quotes itself: a formula string
        // would be split at a "!" inside the name.
        chart_series_set_categories(series, plan.sheet.c_str(), 1, 0, rows, 0);
        chart_series_set_values(series, plan.sheet.c_str(), 1, column, rows, column);
        const std::string title = plan.name + ": " + kColumns[c].header;
        chart_title_set_name(chart, title.c_str());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        chart_axis_set_num_format(chart->x_axis, "yyyy-mm-dd");
        chart_axis_set_name(chart->y_axis, kColumns[c].header);
        Check(worksheet_insert_chart(sheet, static_cast<lxw_row_t>(1 + charts * 16), chartColumn, chart));
        ++charts;
    }
}

void Writer::FinishSheets() {
    const double dateWidth = anyTimeOfDay ? 18 : 12;
    for (const LogSheet& sheet : logSheets) {
        worksheet_set_column(sheet.sheet, 0, 0, Width(nameWidth), nullptr);
        worksheet_set_column(sheet.sheet, 1, 1, dateWidth, nullptr);
        worksheet_set_column(sheet.sheet, 2, 2, 5, nullptr);
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (sheet.column[c] < 0) continue;
            const auto at = static_cast<lxw_col_t>(sheet.column[c]);
            worksheet_set_column(sheet.sheet, at, at,
                                 Width(std::max<std::size_t>(std::strlen(kColumns[c].header), logWidths[c])), nullptr);
        }
    }
}

bool Writer::Write(const std::string& path, std::string& error) {
    Plan();
    SplitLog();
    const std::size_t budget = options.openFileBudget != 0 ? options.openFileBudget : RaiseOpenFileLimit();
    NameSheets(budget);
    if (logSheets.size() + 1 > budget) {
        error = "the process may not open a file for each of the workbook's " + std::to_string(logSheets.size() + 1) +
                " sheets";
        return false;
    }

    // Each sheet gets a zeroed array of one pointer per column (128 KiB) of which a row
    // touches a page or two. Mapped, the rest is never resident; glibc would put it on
    // the heap once a larger block had been freed (its threshold grows then).
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    lxw_workbook_options bookOptions{};
    bookOptions.constant_memory = LXW_TRUE;
    bookOptions.use_zip64 = LXW_TRUE;
    book = workbook_new_opt(path.c_str(), &bookOptions);
    if (book == nullptr) {
        error = "the workbook cannot be started";
        return false;
    }
    if (options.created != 0) {
        lxw_doc_properties properties{};
        properties.created = options.created;
        if (!Check(workbook_set_properties(book, &properties))) {
            error = "the workbook's properties cannot be set";
            return false;
        }
    }
    headerFormat = workbook_add_format(book);
    format_set_bold(headerFormat);
    dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, anyTimeOfDay ? "yyyy-mm-dd hh:mm" : "yyyy-mm-dd");
    linkFormat = workbook_add_format(book);
    format_set_underline(linkFormat, LXW_UNDERLINE_SINGLE);
    format_set_font_color(linkFormat, LXW_COLOR_BLUE);

    bool made = workbook_add_worksheet(book, kSummaryName) != nullptr;
    for (LogSheet& sheet : logSheets) {
        sheet.sheet = workbook_add_worksheet(book, sheet.name.c_str());
        made = made && sheet.sheet != nullptr;
    }
    exerciseSheets.assign(plans.size(), nullptr);
    for (std::size_t section = 0; section < plans.size() && made; ++section) {
        if (plans[section].sheet.empty()) continue;
        exerciseSheets[section] = workbook_add_worksheet(book, plans[section].sheet.c_str());
        made = exerciseSheets[section] != nullptr;
    }
    if (!made) {
        error = "a sheet cannot be added to the workbook (out of memory or open files)";
        return false;
    }

    WriteSummary();
    for (LogSheet& sheet : logSheets) {
        std::vector<std::string> titles = {"Exercise", "Date", "Set"};
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (sheet.column[c] >= 0) titles.push_back(kColumns[c].header);
        }
        WriteHeader(sheet.sheet, titles);
    }
    std::size_t logSheet = 0;
    std::uint64_t logRow = 0;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (options.progress != nullptr) options.progress->Step("writing exercise", section + 1, plans.size());
        WriteExercise(section, logSheet, logRow);
    }
    // The last sheet's rows, and the full ones before it.
    for (std::size_t s = 0; s < logSheets.size(); ++s) {
        const std::uint64_t rows = s < logSheet ? rowsPerSheet : logRow;
        worksheet_autofilter(logSheets[s].sheet, 0, 0, static_cast<lxw_row_t>(rows), logSheets[s].columns - 1);
    }
    FinishSheets();

    if (options.progress != nullptr) options.progress->Show("compressing the workbook");
    errno = 0;
    const lxw_error closed = workbook_close(book);
    const int cause = errno;
    book = nullptr;
    if (failure != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        // The system's reason when a file operation failed (a full disk), else the library's.
        error = failure == LXW_NO_ERROR && cause != 0 ? std::strerror(cause) : lxw_strerror(failure != LXW_NO_ERROR ? failure : closed);
        return false;
    }
    return true;
}

}  // namespace

#ifdef _WIN32
std::size_t RaiseOpenFileLimit() {
    // msvcrt starts at 512 streams; 2048 is as far as it goes (a newer runtime takes
    // more). Standard input, output and error hold three.
    for (const int wanted : {8192, 2048}) {
        if (_setmaxstdio(wanted) == wanted) break;
    }
    const std::size_t limit = static_cast<std::size_t>(_getmaxstdio());
    const std::size_t used = 3 + kFilesKeptBack;
    return limit > used ? limit - used : 0;
}
#else
std::size_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    std::size_t open = 0;
    std::error_code failure;
    for (std::filesystem::directory_iterator it("/proc/self/fd", failure), end; !failure && it != end;
         it.increment(failure)) {
        ++open;
    }
    const std::size_t soft = limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t used = open + kFilesKeptBack;
    return soft > used ? soft - used : 0;
}
#endif

bool WriteWorkbook(const ExerciseLog& log, const std::string& path, const WorkbookOptions& options,
                   std::string& error) {
    // The library reports its failures on stderr itself, naming the temporary file;
    // the caller reports them once, as its own, with the cause.
#ifdef _WIN32
    // msvcrt's stderr cannot be pointed elsewhere: its descriptor is, for the while
    // (the progress line, drawn on the same descriptor, is hidden meanwhile).
    std::fflush(stderr);
    const int reports = _dup(2);
    const int quiet = _open("NUL", _O_WRONLY);
    if (reports >= 0 && quiet >= 0) _dup2(quiet, 2);
    bool written = false;
    {
        Writer writer(log, options);
        written = writer.Write(path, error);
    }
    std::fflush(stderr);
    if (reports >= 0 && quiet >= 0) _dup2(reports, 2);
    if (quiet >= 0) _close(quiet);
    if (reports >= 0) _close(reports);
#else
    std::FILE* const reports = stderr;
    std::FILE* const quiet = std::fopen("/dev/null", "w");
    if (quiet != nullptr) stderr = quiet;
    bool written = false;
    {
        Writer writer(log, options);
        written = writer.Write(path, error);
    }
    if (quiet != nullptr) {
        stderr = reports;
        std::fclose(quiet);
    }
#endif
    return written;
}

}  // namespace exports
