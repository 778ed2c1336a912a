#include "exports/Workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "charset/Windows1252.h"
#include "exports/Measures.h"
#include "exports/SheetNames.h"
#include "pdb/HandheldClock.h"
#include "platform/System.h"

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

// Printed, every sheet is A4 landscape, one page wide, its header on every page.
constexpr std::uint8_t kPaperA4 = 9;
// An exercise sheet's charts: this wide (1.5 x 480 pixels), 16 rows apart.
constexpr double kChartScale = 1.5;
constexpr lxw_row_t kChartRows = 16;
// Entries between two reports of progress.
constexpr std::size_t kProgressEntries = 4096;
// The date axis of a chart holds at most this many major units.
constexpr double kMaxMajorUnits = 8;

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

void SetUpPrinting(lxw_worksheet* sheet) {
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, kPaperA4);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
}

// A best of one measure of an exercise, for the Summary.
struct Best {
    std::string title;
    double value;
    std::uint32_t date;
};

// What the first pass finds out about one exercise section, and its sheet's pass
// about its bests.
struct ExercisePlan {
    std::uint32_t dataRows = 0;  // entries with a data row
    std::uint64_t logRows = 0;
    std::uint32_t firstDate = 0;
    std::uint32_t lastDate = 0;
    std::size_t firstInOrder = 0;            // its entries in date order: byExercise[firstInOrder, + dataRows)
    std::string sheet;                       // its own sheet, or empty
    std::string name;                        // for cells
    std::uint8_t widths[kColumnCount] = {};  // its sheet's text columns, in characters (found by the Log)
    std::vector<Best> bests;
    bool strength = false;
    bool setsVary = false;  // an entry of other than one set: its sheet shows Sets
    bool repMaxHeld[kMaxEstimateReps] = {};
    double repMax[kMaxEstimateReps] = {};
};

struct LogSheet {
    lxw_worksheet* sheet = nullptr;
    std::string name;
    std::uint8_t mask[4] = {};
    int column[kColumnCount];  // its column of each value column, or -1
    lxw_col_t columns = kLogFixed;
};

// A chart's date axis: at most kMaxMajorUnits major units from `min` to `max`,
// labelled in days, months or years as the span asks; named only by the year(s) that
// labels of days leave out.
struct DateAxis {
    double min;
    double max;
    double unit;
    const char* format;
    std::string name;
};

int YearOf(double serial) {
    const date::year_month_day day{date::sys_days{date::days{static_cast<long>(std::floor(serial)) - 25569}}};
    return static_cast<int>(day.year());
}

double SerialOf(int year, unsigned month, unsigned day) {
    const date::sys_days days{date::year{year} / date::month{month} / date::day{day}};
    return static_cast<double>(days.time_since_epoch().count()) + 25569;
}

DateAxis AxisFor(double first, double last) {
    const double start = std::floor(first);
    auto fits = [&](double from, double unit) { return std::ceil((last - from) / unit) <= kMaxMajorUnits; };
    auto axis = [&](double from, double unit, const char* format, std::string name) {
        const double units = std::max(1.0, std::ceil((last - from) / unit));
        return DateAxis{from, from + units * unit, unit, format, std::move(name)};
    };
    for (double days : {1.0, 2.0, 3.0, 7.0, 14.0}) {
        if (!fits(start, days)) continue;
        const int a = YearOf(first);
        const int b = YearOf(last);
        return axis(start, days, "d mmm", a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b));
    }
    // Months and years differ in length: a tick on the 4th of the month (the 4th of
    // January) stays in its month (year) however many average lengths it is away.
    const date::year_month_day day{date::sys_days{date::days{static_cast<long>(start) - 25569}}};
    const int year = static_cast<int>(day.year());
    const unsigned month = static_cast<unsigned>(day.month());
    double monthStart = SerialOf(year, month, 4);
    if (monthStart > first) monthStart = month == 1 ? SerialOf(year - 1, 12, 4) : SerialOf(year, month - 1, 4);
    constexpr double kMonth = 365.2425 / 12;
    for (double months : {1.0, 2.0, 3.0, 6.0}) {
        if (fits(monthStart, months * kMonth)) return axis(monthStart, months * kMonth, "mmm yyyy", "");
    }
    double yearStart = SerialOf(year, 1, 4);
    if (yearStart > first) yearStart = SerialOf(year - 1, 1, 4);
    for (double years = 1;; years *= years == 1 ? 2 : (years == 2 ? 2.5 : 2)) {
        if (fits(yearStart, years * 365.2425)) return axis(yearStart, years * 365.2425, "yyyy", "");
    }
}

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
    bool Plan();
    void SplitLog();
    void NameSheets(std::size_t budget);
    bool Check(lxw_error result);
    // A text cell: as one string, or where the text holds what reads as an escape,
    // as runs of one format none of which holds a whole escape.
    void WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                   lxw_format* format);
    void WriteSummary();
    void WriteHeader(lxw_worksheet* sheet, const std::vector<std::string>& titles);
    void WriteLog();
    void WriteLogRows(const ExercisePlan& plan, const DecodedEntry& entry, std::size_t& logSheet,
                      std::uint64_t& logRow);
    void WriteExercise(std::size_t section);
    void AddCharts(const ExercisePlan& plan, lxw_worksheet* sheet, lxw_row_t rows,
                   const std::vector<const Measure*>& charted, const std::vector<lxw_col_t>& columns,
                   lxw_col_t chartColumn);
    void FinishSheets();
    lxw_format* NumberFormat(const char* format);

    const ExerciseLog& log;
    const WorkbookOptions& options;
    const std::uint64_t rowsPerSheet;
    lxw_workbook* book = nullptr;
    lxw_format* headerFormat = nullptr;
    lxw_format* dateFormat = nullptr;
    lxw_format* linkFormat = nullptr;
    lxw_format* recordFormat = nullptr;
    std::vector<std::pair<std::string, lxw_format*>> numberFormats;
    lxw_error failure = LXW_NO_ERROR;

    std::vector<ExercisePlan> plans;
    std::vector<LogRow> byTime;               // the Log's order
    std::vector<std::uint32_t> byExercise;    // each section's entries in date order
    std::vector<LogSheet> logSheets;
    std::vector<lxw_worksheet*> exerciseSheets;
    std::uint64_t logRowsWritten = 0;
    std::size_t lastLogSheet = 0;
    bool anyTimeOfDay = false;
    bool anyStrength = false;
    std::uint64_t totalLogRows = 0;
    std::size_t cutTexts = 0;
    std::size_t leftOut = 0;  // exercises with entries but no sheet
    bool leftOutForLimit = false;  // for the workbook's limit of exercise sheets, not for open files
    std::uint8_t logWidths[kColumnCount] = {};
    std::size_t nameWidth = 8;
};

bool Writer::Plan() {
    if (!log.DateOrder(byTime)) return false;
    plans.resize(log.ExerciseCount());
    for (const LogRow& at : byTime) {
        ExercisePlan& plan = plans[at.section];
        if (plan.dataRows == 0) plan.firstDate = at.date;  // in date order
        plan.lastDate = at.date;
        ++plan.dataRows;
        plan.logRows += log.LogRowsOf(at.entry);
        plan.setsVary = plan.setsVary || log.SetsOf(at.entry) != 1;
        anyTimeOfDay = anyTimeOfDay || HasTimeOfDay(at.date);
    }
    std::size_t next = 0;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        const ExerciseLog::Exercise exercise = log.GetExercise(section);
        ExercisePlan& plan = plans[section];
        if (exercise.name.size() > kCellTextMax) ++cutTexts;
        plan.name = CellText(exercise.name);
        plan.firstInOrder = next;
        next += plan.dataRows;
        nameWidth = std::max(nameWidth, std::min<std::size_t>(exercise.name.size(), 255));
        totalLogRows += plan.logRows;
    }
    // Each section's entries in the Log's order, which is date order.
    try {
        byExercise.resize(next);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<std::size_t> fill(plans.size());
    for (std::size_t section = 0; section < plans.size(); ++section) fill[section] = plans[section].firstInOrder;
    for (const LogRow& at : byTime) byExercise[fill[at.section]++] = at.entry;
    return true;
}

void Writer::SplitLog() {
    const std::uint64_t perSheet = rowsPerSheet;
    const std::uint64_t sheets = totalLogRows == 0 ? 1 : (totalLogRows + perSheet - 1) / perSheet;
    logSheets.resize(static_cast<std::size_t>(sheets));
    for (std::size_t s = 0; s < logSheets.size(); ++s) {
        logSheets[s].name = s == 0 ? std::string(kLogName) : std::string(kLogName) + " " + std::to_string(s + 1);
    }
    // Each sheet shows the columns that the exercises with rows on it enable.
    std::uint64_t before = 0;
    for (const LogRow& at : byTime) {
        const std::uint64_t rows = log.LogRowsOf(at.entry);
        const std::uint8_t* enabled = log.GetExercise(at.section).enabled;
        for (std::uint64_t s = before / perSheet; s <= (before + rows - 1) / perSheet; ++s) {
            for (int b = 0; b < 4; ++b) logSheets[static_cast<std::size_t>(s)].mask[b] |= enabled[b];
        }
        before += rows;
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

lxw_format* Writer::NumberFormat(const char* format) {
    if (format == nullptr) return nullptr;
    for (const auto& [text, made] : numberFormats) {
        if (text == format) return made;
    }
    lxw_format* made = workbook_add_format(book);
    format_set_num_format(made, format);
    numberFormats.emplace_back(format, made);
    return made;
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
    SetUpPrinting(sheet);
}

void Writer::WriteSummary() {
    lxw_worksheet* sheet = workbook_get_worksheet_by_name(book, kSummaryName);
    std::size_t bestColumns = 0;
    for (const ExercisePlan& plan : plans) bestColumns = std::max(bestColumns, plan.bests.size());
    std::vector<std::string> titles = {"Exercise", "Entries", "First date", "Last date"};
    for (std::size_t b = 0; b < bestColumns; ++b) {
        titles.push_back("Best");
        titles.push_back("Value");
        titles.push_back("On");
    }
    const auto repColumn = static_cast<lxw_col_t>(titles.size());
    if (anyStrength) {
        for (int r = 1; r <= kMaxEstimateReps; ++r) titles.push_back(std::to_string(r) + (r == 1 ? " rep" : " reps"));
    }
    WriteHeader(sheet, titles);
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
        for (std::size_t b = 0; b < plan.bests.size(); ++b) {
            const auto at = static_cast<lxw_col_t>(4 + 3 * b);
            Check(worksheet_write_string(sheet, row, at, plan.bests[b].title.c_str(), nullptr));
            Check(worksheet_write_number(sheet, row, at + 1, plan.bests[b].value, nullptr));
            Check(worksheet_write_number(sheet, row, at + 2, DateSerial(plan.bests[b].date), dateFormat));
        }
        for (int r = 0; r < kMaxEstimateReps; ++r) {
            if (plan.repMaxHeld[r]) Check(worksheet_write_number(sheet, row, repColumn + r, plan.repMax[r], nullptr));
        }
        ++row;
    }
    worksheet_autofilter(sheet, 0, 0, row - 1, static_cast<lxw_col_t>(titles.size() - 1));
    const double dateWidth = anyTimeOfDay ? 18 : 12;
    worksheet_set_column(sheet, 0, 0, Width(nameWidth), nullptr);
    worksheet_set_column(sheet, 1, 1, 9, nullptr);
    worksheet_set_column(sheet, 2, 3, dateWidth, nullptr);
    for (std::size_t b = 0; b < bestColumns; ++b) {
        const auto at = static_cast<lxw_col_t>(4 + 3 * b);
        worksheet_set_column(sheet, at, at, 16, nullptr);
        worksheet_set_column(sheet, at + 1, at + 1, 10, nullptr);
        worksheet_set_column(sheet, at + 2, at + 2, dateWidth, nullptr);
    }
    if (anyStrength) worksheet_set_column(sheet, repColumn, repColumn + kMaxEstimateReps - 1, 8, nullptr);

    std::vector<std::string> notes;
    if (bestColumns > 0) {
        notes.push_back("Best, Value, On: each measure's best (the highest; the lowest for Pace and Min HR Resting) and "
                    "the date it was first reached. The exercise sheets mark in New Best each entry that beat a best "
                    "of the entries before it.");
    }
    if (anyStrength) {
        notes.push_back(kOneRepMaxNote);
        notes.push_back("1 rep to 10 reps: the heaviest weight lifted for exactly that many reps in a set.");
    }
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

void Writer::WriteLog() {
    DecodedEntry entry;
    std::size_t logSheet = 0;
    std::uint64_t logRow = 0;
    for (std::size_t n = 0; n < byTime.size(); ++n) {
        const LogRow& at = byTime[n];
        if (options.progress != nullptr && n % kProgressEntries == 0) {
            options.progress->Step("writing the log, entry", n + 1, byTime.size());
        }
        ExercisePlan& plan = plans[at.section];
        log.Decode(at.entry, log.GetExercise(at.section).enabled, entry);
        // The columns' widths, and the texts cut, as the rows are written: the widths
        // go out with the sheets at the end.
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (entry.values[c] == nullptr) continue;
            std::size_t width = 0;
            if (kColumns[c].kind == ColumnKind::Text) {
                if (entry.textLength[c] > kCellTextMax) ++cutTexts;
                width = entry.textLength[c];
                plan.widths[c] =
                    static_cast<std::uint8_t>(std::max<std::size_t>(plan.widths[c], std::min<std::size_t>(width, 255)));
            } else {
                const bool real = korvel::IsReal(kColumns[c].kind);
                for (std::size_t i = 0; i < entry.Count(c); ++i) {
                    width = std::max(width, real ? RealWidth(entry.Real(c, i)) : IntegerWidth(entry.Integer(c, i)));
                }
            }
            logWidths[c] = static_cast<std::uint8_t>(std::max<std::size_t>(logWidths[c], std::min<std::size_t>(width, 255)));
        }
        WriteLogRows(plan, entry, logSheet, logRow);
    }
    lastLogSheet = logSheet;
    logRowsWritten = logRow;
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

void Writer::WriteExercise(std::size_t section) {
    const ExerciseLog::Exercise exercise = log.GetExercise(section);
    ExercisePlan& plan = plans[section];
    if (plan.dataRows == 0) return;
    lxw_worksheet* own = plan.sheet.empty() ? nullptr : exerciseSheets[section];
    const std::vector<Measure> measures = MeasuresOf(exercise.enabled);
    plan.strength = IsStrength(exercise.enabled);
    anyStrength = anyStrength || plan.strength;
    std::vector<std::size_t> texts;  // its enabled text columns, shown beside each entry
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (kColumns[c].kind == ColumnKind::Text && korvel::HasColumn(exercise.enabled, kColumns[c])) texts.push_back(c);
    }
    // Date, and Sets unless every entry is of one set (a column of ones tells nothing).
    const lxw_col_t fixed = plan.setsVary ? 2 : 1;
    const auto recordColumn = static_cast<lxw_col_t>(fixed + measures.size());
    const auto firstText = static_cast<lxw_col_t>(recordColumn + 1);
    std::vector<lxw_format*> formats;
    for (const Measure& measure : measures) formats.push_back(NumberFormat(measure.numberFormat));
    if (own != nullptr) {
        std::vector<std::string> titles = {"Date"};
        if (plan.setsVary) titles.emplace_back("Sets");
        for (const Measure& measure : measures) titles.push_back(measure.title);
        titles.emplace_back("New Best");
        for (std::size_t c : texts) titles.emplace_back(kColumns[c].header);
        WriteHeader(own, titles);
    }

    // Per measure: the best so far and when it was reached, and whether it took two
    // distinct values (one alone is no line worth a chart).
    const std::size_t count = measures.size();
    std::vector<double> best(count), first(count);
    std::vector<std::uint32_t> bestDate(count);
    std::vector<char> held(count), varies(count);
    DecodedEntry entry;
    std::string records;
    std::size_t recordsWidth = 8;
    lxw_row_t row = 0;
    for (std::size_t k = 0; k < plan.dataRows; ++k) {
        log.Decode(byExercise[plan.firstInOrder + k], exercise.enabled, entry);
        ++row;
        records.clear();
        if (own != nullptr) {
            Check(worksheet_write_number(own, row, 0, DateSerial(entry.date), dateFormat));
            if (plan.setsVary) Check(worksheet_write_number(own, row, 1, entry.sets, nullptr));
        }
        for (std::size_t m = 0; m < count; ++m) {
            double value = 0;
            if (!Evaluate(measures[m], entry, value)) continue;
            if (own != nullptr) {
                Check(worksheet_write_number(own, row, static_cast<lxw_col_t>(fixed + m), value, formats[m]));
            }
            if (!held[m]) {
                held[m] = 1;
                first[m] = best[m] = value;
                bestDate[m] = entry.date;
                continue;
            }
            varies[m] = varies[m] || value != first[m];
            const Better better = measures[m].better;
            if ((better == Better::kHigher && value > best[m]) || (better == Better::kLower && value < best[m])) {
                best[m] = value;
                bestDate[m] = entry.date;
                records += (records.empty() ? "" : ", ") + measures[m].title;
            }
        }
        if (plan.strength) RaiseRepMaxima(entry, plan.repMax, plan.repMaxHeld);
        if (own == nullptr) continue;
        if (!records.empty()) Check(worksheet_write_string(own, row, recordColumn, records.c_str(), recordFormat));
        recordsWidth = std::max(recordsWidth, records.size());
        for (std::size_t t = 0; t < texts.size(); ++t) {
            if (entry.values[texts[t]] == nullptr || entry.textLength[texts[t]] == 0) continue;
            const std::string text = CellText(entry.Text(texts[t]));
            WriteText(own, row, static_cast<lxw_col_t>(firstText + t), text, nullptr);
        }
    }
    for (std::size_t m = 0; m < count; ++m) {
        if (held[m] && measures[m].better != Better::kNone) {
            plan.bests.push_back(Best{measures[m].title, best[m], bestDate[m]});
        }
    }
    if (own == nullptr) return;

    const auto lastColumn = static_cast<lxw_col_t>(firstText + texts.size() - 1);
    worksheet_autofilter(own, 0, 0, row, lastColumn);
    worksheet_set_column(own, 0, 0, anyTimeOfDay ? 18 : 12, nullptr);
    if (plan.setsVary) worksheet_set_column(own, 1, 1, 6, nullptr);
    for (std::size_t m = 0; m < count; ++m) {
        const auto at = static_cast<lxw_col_t>(fixed + m);
        worksheet_set_column(own, at, at, Width(std::max<std::size_t>(measures[m].title.size(), 8)), nullptr);
    }
    worksheet_set_column(own, recordColumn, recordColumn, Width(recordsWidth), nullptr);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto at = static_cast<lxw_col_t>(firstText + t);
        worksheet_set_column(own, at, at,
                             Width(std::max<std::size_t>(std::strlen(kColumns[texts[t]].header), plan.widths[texts[t]])),
                             nullptr);
    }
    std::vector<const Measure*> charted;
    std::vector<lxw_col_t> chartedColumns;
    for (std::size_t m = 0; m < count && charted.size() < kChartsPerExercise; ++m) {
        if (!measures[m].charted || !varies[m]) continue;
        charted.push_back(&measures[m]);
        chartedColumns.push_back(static_cast<lxw_col_t>(fixed + m));
    }
    AddCharts(plan, own, row, charted, chartedColumns, static_cast<lxw_col_t>(lastColumn + 2));
}

void Writer::AddCharts(const ExercisePlan& plan, lxw_worksheet* sheet, lxw_row_t rows,
                       const std::vector<const Measure*>& charted, const std::vector<lxw_col_t>& columns,
                       lxw_col_t chartColumn) {
    if (charted.empty()) return;
    const DateAxis axis = AxisFor(DateSerial(plan.firstDate), DateSerial(plan.lastDate));
    for (std::size_t n = 0; n < charted.size(); ++n) {
        const Measure& measure = *charted[n];
        lxw_chart* chart = workbook_add_chart(book, LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
        lxw_chart_series* series = chart != nullptr ? chart_add_series(chart, nullptr, nullptr) : nullptr;
        if (series == nullptr) {
            Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        // By sheet name and cells, which the library quotes itself: a formula string
        // would be split at a "!" inside the name.
        chart_series_set_categories(series, plan.sheet.c_str(), 1, 0, rows, 0);
        chart_series_set_values(series, plan.sheet.c_str(), 1, columns[n], rows, columns[n]);
        // An entry without the measure leaves a blank the line passes over.
        chart_show_blanks_as(chart, LXW_CHART_BLANKS_AS_CONNECTED);
        std::string title = plan.name + ": " + measure.title;
        if (measure.kind == MeasureKind::kPace) {
            title += " (lower is faster)";
        } else if (measure.better == Better::kLower) {
            title += " (lower is better)";
        }
        chart_title_set_name(chart, title.c_str());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        chart_axis_set_num_format(chart->x_axis, axis.format);
        chart_axis_set_min(chart->x_axis, axis.min);
        chart_axis_set_max(chart->x_axis, axis.max);
        chart_axis_set_major_unit(chart->x_axis, axis.unit);
        if (!axis.name.empty()) chart_axis_set_name(chart->x_axis, axis.name.c_str());
        chart_axis_set_name(chart->y_axis, measure.title.c_str());
        lxw_chart_options placing{};
        placing.x_scale = kChartScale;
        placing.y_scale = 1;
        Check(worksheet_insert_chart_opt(sheet, static_cast<lxw_row_t>(1 + n * kChartRows), chartColumn, chart,
                                         &placing));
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
    if (!Plan()) {
        error = "out of memory";
        return false;
    }
    SplitLog();
    const std::size_t budget = options.openFileBudget != 0 ? options.openFileBudget : RaiseOpenFileLimit();
    NameSheets(budget);
    if (logSheets.size() + 1 > budget) {
        error = "the process may not open a file for each of the workbook's " + std::to_string(logSheets.size() + 1) +
                " sheets";
        return false;
    }

    // Each sheet gets a zeroed array of one pointer per column (128 KiB) of which a row
    // touches a page or two. Mapped, the rest is never resident.
    platform::MapBlocksFrom(128 * 1024);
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
    recordFormat = workbook_add_format(book);
    format_set_indent(recordFormat, 1);  // apart from the number before it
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

    for (LogSheet& sheet : logSheets) {
        std::vector<std::string> titles = {"Exercise", "Date", "Set"};
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (sheet.column[c] >= 0) titles.push_back(kColumns[c].header);
        }
        WriteHeader(sheet.sheet, titles);
    }
    WriteLog();
    // The last sheet's rows, and the full ones before it.
    for (std::size_t s = 0; s < logSheets.size(); ++s) {
        const std::uint64_t rows = s < lastLogSheet ? rowsPerSheet : logRowsWritten;
        worksheet_autofilter(logSheets[s].sheet, 0, 0, static_cast<lxw_row_t>(rows), logSheets[s].columns - 1);
    }
    // Every sheet keeps a file of its own: the Summary, which shows the bests, comes last.
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (options.progress != nullptr) options.progress->Step("writing exercise", section + 1, plans.size());
        WriteExercise(section);
    }
    WriteSummary();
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

std::size_t RaiseOpenFileLimit() { return platform::RaiseOpenFileLimit(kFilesKeptBack); }

bool WriteWorkbook(const ExerciseLog& log, const std::string& path, const WorkbookOptions& options,
                   std::string& error) {
    // The library reports its failures on stderr itself, naming the temporary file;
    // the caller reports them once, as its own, with the cause.
    platform::QuietStandardError quiet;
    Writer writer(log, options);
    return writer.Write(path, error);
}

}  // namespace exports
