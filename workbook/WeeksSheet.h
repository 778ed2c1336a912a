#pragma once
// Training by the week: the "Weeks" sheet, one row per exercise and ISO 8601 week in
// which it has an entry, each exercise's weeks in week order, the exercises in the
// Summary's order (so that an exercise's weeks are one range, for its charts); and on an
// exercise's sheet the weekly table its weekly chart shows.
#include <xlsxwriter.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "training/ExerciseLog.h"
#include "training/MeasureTable.h"
#include "training/Weeks.h"
#include "workbook/Book.h"
#include "workbook/Plan.h"

namespace workbook {

inline constexpr const char* kWeeksName = "Weeks";
// Weeks from the first to the last that a weekly chart shows at most; a longer span keeps
// its chart of entries.
inline constexpr std::int64_t kWeeklyChartWeeks = 520;

class WeeksSheet {
public:
    WeeksSheet(Book& book, std::uint64_t rowsPerSheet) : book(book), rowsPerSheet(rowsPerSheet) {}
    bool Add();
    // The header: a column for each measure of the table that an exercise with rows has
    // and that adds up by the week.
    void WriteHeader(const training::ExerciseLog& log, const Plan& plan);
    // One exercise's week: its row, past the sheet's rows counted instead.
    void AddRow(const ExercisePlan& exercise, const training::WeekTally& week, const training::Measures& measures);
    // The filter, the widths and the notes beneath.
    void Finish(std::size_t nameWidth);
    // The weeks past the sheet's rows, left out.
    std::uint64_t LeftOut() const { return leftOut; }

private:
    Book& book;
    const std::uint64_t rowsPerSheet;
    lxw_worksheet* sheet = nullptr;
    int columns[training::kMeasureCount] = {};  // each measure's column, or -1
    lxw_col_t lastColumn = 0;
    lxw_row_t rows = 0;
    std::uint64_t leftOut = 0;
    std::vector<double> widths;
};

// Where an exercise's sheet shows a measure's total of every week from its first to its
// last (those without one blank): the rows of the week labels in column 0 and the totals
// in the measure's own column.
struct WeeklyTable {
    lxw_row_t first = 0;
    lxw_row_t last = 0;
    lxw_col_t column = 0;
    bool negative = false;  // a total below zero (damage): the axis may not start at zero
};

// One exercise's weeks, added up entry by entry in date order as its sheet's pass goes:
// a row of the Weeks sheet per week, and the weekly totals of the measure `charted`
// (-1: none) for its weekly chart.
class ExerciseWeeks {
public:
    ExerciseWeeks(WeeksSheet& weeks, const ExercisePlan& exercise, const training::Measures& measures, int charted);
    // An entry begins; one of a later week closes the week before.
    void Begin(const training::DecodedEntry& entry);
    // The entry's value of measure m.
    void Take(std::size_t m, double value) { week.Take(m, value); }
    void Finish();
    // Whether the weekly chart is drawn: two weeks or more, and not too many.
    bool Charts() const;
    // The weekly table, two rows below the row `after`, its totals in `column`.
    WeeklyTable WriteTable(Book& book, lxw_worksheet* sheet, lxw_row_t after, lxw_col_t column) const;

private:
    void Close();

    WeeksSheet& weeks;
    const ExercisePlan& exercise;
    const training::Measures& measures;
    const int charted;
    training::WeekTally week;
    bool open = false;
    std::vector<std::pair<std::int64_t, double>> totals;  // Monday, total (NaN: none)
};

}  // namespace workbook
