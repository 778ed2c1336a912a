#pragma once
// What the files of the workbook's writer share: its state, the formats and the plans
// of the first pass. A file per sheet of the workbook, and one for its charts:
//   Workbook.cpp          the first pass, then the workbook opened, its sheets added in
//                         their order, written and closed
//   WorkbookCells.cpp     what every sheet's cells share: texts, widths, the header row
//   WorkbookLog.cpp       the "Log" sheets
//   WorkbookExercise.cpp  the exercise sheets, and each exercise's bests
//   WorkbookCharts.cpp    the charts: which measures get one, their date axes, limits
//   WorkbookSummary.cpp   the "Summary", written last, when the bests are known
//   WorkbookWeeks.cpp     the "Weeks", each exercise's weeks added up as its sheet's
//                         pass goes, and the weekly table its weekly chart shows
// Internal to exports/: nothing outside includes it.
#include <xlsxwriter.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "training/ExerciseLog.h"
#include "training/Measures.h"
#include "workbook/Workbook.h"

namespace workbook {

using namespace training;  // NOLINT: the workbook's files read the log's meaning throughout

inline constexpr const char* kSummaryName = "Summary";
inline constexpr const char* kLogName = "Log";
inline constexpr const char* kWeeksName = "Weeks";
// Kept free for a sheet the workbook may hold later; no exercise sheet takes it.
inline constexpr const char* kReservedName = "History";
// The log's three fixed columns before the value columns.
inline constexpr lxw_col_t kLogFixed = 3;

inline constexpr double kMinWidth = 6;
inline constexpr double kMaxWidth = 60;

// A column's width for its longest text, with a margin.
inline double Width(std::size_t characters) {
    return std::clamp(static_cast<double>(characters) + 2, kMinWidth, kMaxWidth);
}

// The text of a cell: cut to what a cell holds (one character per Windows-1252 byte),
// then UTF-8 for display.
std::string CellText(std::string_view stored);

// The pieces of `text` in which no escape of a workbook's strings ("_xHHHH_") is whole.
// The format decodes escapes within each piece of a text (each run), so the pieces read
// back as the text itself, in every reader. One piece for a text without an escape.
std::vector<std::string> EscapeFreePieces(const std::string& text);

// A best of one measure of an exercise, for the Summary: when it was first reached,
// the set it came from (an estimate's or a top set's), and the best it replaced.
struct Best {
    Measure measure;
    double value = 0;
    std::uint32_t date = 0;
    std::string from;
    bool replaced = false;
    double before = 0;
    std::uint32_t beforeDate = 0;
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
    std::uint8_t widths[korvel::kColumnCount] = {};  // its sheet's text columns, in characters (found by the Log)
    std::vector<Best> bests;
    bool strength = false;
    bool setsVary = false;   // an entry of other than one set: its sheet shows Sets
    bool timeOfDay = false;  // an entry at another time than midnight: its dates show times
    bool repMaxHeld[kMaxEstimateReps] = {};
    double repMax[kMaxEstimateReps] = {};
    std::uint32_t repMaxDate[kMaxEstimateReps] = {};  // when each was first lifted
};

struct LogSheet {
    lxw_worksheet* sheet = nullptr;
    std::string name;
    std::uint8_t mask[4] = {};
    int column[korvel::kColumnCount];  // its column of each value column, or -1
    lxw_col_t columns = kLogFixed;
};

// A sheet whose rows chart over their dates: the dates in column 0 of rows 1 to `rows`.
struct ChartedSheet {
    lxw_worksheet* sheet;
    const std::string& name;   // the sheet's, for the series' ranges
    const std::string& label;  // what the charts' titles begin with
    lxw_row_t rows;
    std::uint32_t firstDate;
    std::uint32_t lastDate;
    lxw_col_t column;  // the charts go there, one under the other
};

// An ISO 8601 week, Monday to Sunday, by its Monday: days since 1 January 1904.
std::int64_t MondayOf(std::uint32_t seconds);
// "2021-W52": the year that holds the week's Thursday, and the week's number in it.
std::string WeekLabel(std::int64_t monday);
constexpr double MondaySerial(std::int64_t monday) { return 1462.0 + static_cast<double>(monday); }

// Where an exercise's sheet shows a measure's total of every week from its first to its
// last (those without one blank): the rows of the week labels in column 0 and the totals
// in the measure's own column.
struct WeeklyTable {
    lxw_row_t first = 0;
    lxw_row_t last = 0;
    lxw_col_t column = 0;
    bool negative = false;  // a total below zero (damage): the axis may not start at zero
};

// One chart's line: a measure, in its column of the sheet, with the entries that hold
// it; or, with `weekly`, the measure's weekly totals.
struct ChartLine {
    const Measure* measure;
    lxw_col_t column;
    std::uint32_t points = 0;
    const WeeklyTable* weekly = nullptr;
};

// The lines that a sheet of `measures` charts, the measure m in column `first` + m;
// `varies[m]`: whether it took two distinct values; `points[m]`: the entries with it.
std::vector<ChartLine> ChartLines(const std::vector<Measure>& measures, const std::vector<char>& varies,
                                  const std::vector<std::uint32_t>& points, lxw_col_t first);
// The measure whose chart shows weekly totals (a strength exercise's volume, a bodyweight
// one's total reps, an endurance one's distance), or -1.
int WeeklyMeasure(const std::vector<Measure>& measures);
// Weeks from the first to the last that a weekly chart shows at most; a longer span keeps
// its chart of entries.
inline constexpr std::int64_t kWeeklyChartWeeks = 520;

// Printed, a sheet is A4 landscape, one page wide, with the row `header` on every page
// from its own on.
void SetUpPrinting(lxw_worksheet* sheet, lxw_row_t header);

class Writer {
public:
    Writer(const ExerciseLog& log, const WorkbookOptions& options);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Write(const std::string& path, std::string& error);

    // The first failure of the library's calls is the one reported.
    bool Check(lxw_error result) {
        // LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED cannot happen: texts are cut first.
        if (result != LXW_NO_ERROR && failure == LXW_NO_ERROR) failure = result;
        return result == LXW_NO_ERROR;
    }
    // A text cell: as one string, or where the text holds what reads as an escape,
    // as runs of one format none of which holds a whole escape.
    void WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                   lxw_format* format);
    // The header row, frozen, and the sheet set up for printing.
    void WriteHeader(lxw_worksheet* sheet, const std::vector<std::string>& titles);
    // One format per number format, made at its first use; null for the general one.
    lxw_format* NumberFormat(const char* format);
    // A measure's value as DisplayFormat shows it.
    lxw_format* ValueFormat(const Measure& measure, double value) {
        const char* format = DisplayFormat(measure, value);
        // The formats are a few constants: most cells find theirs by address.
        if (format == lastFormatText) return lastFormat;
        lastFormatText = format;
        return lastFormat = NumberFormat(format);
    }
    double DateWidth() const { return DateWidth(anyTimeOfDay); }
    static double DateWidth(bool timeOfDay) { return timeOfDay ? 18 : 12; }
    lxw_format* DateFormatOf(bool timeOfDay) const { return timeOfDay ? dateFormat : dayFormat; }

    // Each sheet's own, in its file. A sheet's rows go out in order (constant memory):
    // each writes its sheet's rows whole, in one pass.
    void SplitLog();  // the Log's sheets and their columns, before any sheet is added
    void WriteLogHeaders();
    void WriteLog();
    void FinishLog();  // the Log's widths, known once every row is written
    void WriteExercise(std::size_t section);
    void AddCharts(const ChartedSheet& at, const std::vector<ChartLine>& lines);
    void WriteSummary();
    void WriteWeeksHeader();
    void FinishWeeks();
    // The Weeks sheet's column of each of AllMeasureTitles(), or -1.
    int WeeksColumn(const std::string& title) const;

    // The state they all read, and the first pass's findings they add to.
    const ExerciseLog& log;
    const WorkbookOptions& options;
    const std::uint64_t rowsPerSheet;
    lxw_workbook* book = nullptr;
    lxw_format* headerFormat = nullptr;
    lxw_format* titleFormat = nullptr;  // a table's name on the Summary
    lxw_format* numberHeaderFormat = nullptr;  // over a column of numbers, on the right
    lxw_format* apartHeaderFormat = nullptr;   // over texts set apart from numbers before them
    lxw_format* dateFormat = nullptr;  // the Log's: with the time where any entry has one
    lxw_format* dayFormat = nullptr;   // dates alone
    lxw_format* linkFormat = nullptr;
    lxw_format* recordFormat = nullptr;
    std::vector<std::pair<std::string, lxw_format*>> numberFormats;
    const char* lastFormatText = nullptr;
    lxw_format* lastFormat = nullptr;
    lxw_error failure = LXW_NO_ERROR;

    std::vector<ExercisePlan> plans;
    std::vector<LogRow> byTime;             // the Log's order
    std::vector<std::uint32_t> byExercise;  // each section's entries in date order
    std::vector<LogSheet> logSheets;
    std::vector<lxw_worksheet*> exerciseSheets;
    lxw_worksheet* weeksSheet = nullptr;
    std::vector<int> weeksColumns;  // per AllMeasureTitles()
    lxw_col_t weeksLastColumn = 0;
    lxw_row_t weeksRows = 0;
    std::uint64_t weeksLeftOut = 0;  // weeks past the sheet's rows
    std::vector<double> weeksWidths;
    bool anyTimeOfDay = false;
    bool anyStrength = false;
    std::uint64_t totalLogRows = 0;
    std::size_t cutTexts = 0;
    std::size_t leftOut = 0;       // exercises with entries but no sheet
    bool leftOutForLimit = false;  // for the workbook's limit of exercise sheets, not for open files
    std::uint8_t logWidths[korvel::kColumnCount] = {};
    std::size_t nameWidth = 8;

private:
    bool Plan();
    void NameSheets(std::size_t budget);
    bool Start(const std::string& path, std::string& error);
    void AddFormats();
    bool AddSheets();
    void WriteSheets();
    bool Close(std::string& error);
};

// One exercise's weeks, added up entry by entry in date order as its sheet's pass goes:
// a row of the Weeks sheet per week, and the weekly totals of the measure `charted`
// (-1: none) for its weekly chart.
class ExerciseWeeks {
public:
    ExerciseWeeks(Writer& writer, const ExercisePlan& plan, const std::vector<Measure>& measures, int charted);
    // An entry begins; one of a later week closes the week before.
    void Begin(const DecodedEntry& entry);
    // The entry's value of measure m.
    void Take(std::size_t m, double value);
    void Finish();
    // Whether the weekly chart is drawn: two weeks or more, and not too many.
    bool Charts() const;
    // The weekly table, two rows below the row `after`, its totals in `column`.
    WeeklyTable WriteTable(lxw_worksheet* sheet, lxw_row_t after, lxw_col_t column) const;

private:
    void Close();

    Writer& writer;
    const ExercisePlan& plan;
    const std::vector<Measure>& measures;
    const int charted;
    std::vector<int> columns;  // each measure's on the Weeks sheet, or -1
    bool pace = false;
    bool open = false;
    std::int64_t monday = 0;
    std::uint32_t entries = 0;
    std::uint64_t sets = 0;
    std::vector<double> values;
    std::vector<char> held;
    double time = 0;
    double distance = 0;
    std::vector<std::pair<std::int64_t, double>> totals;  // Monday, total (NaN: none)
};

}  // namespace workbook
