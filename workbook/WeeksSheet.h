#pragma once
// Training by the week, ISO 8601 weeks from Monday to Sunday:
//   "Weeks"             every week from the first entry's to the last's across all
//                       exercises: the days trained, entries and sets, and the totals of
//                       the measures the table totals (the volume of strength exercises,
//                       the distance, time and calories of endurance ones), with weekly
//                       column charts of the total volume and distance
//   "Strength weeks",   one sheet per kind of exercise that the log holds: a row per
//   ...                 exercise and week in which it has an entry, with its kind's
//                       measures alone, each exercise's weeks in week order, the
//                       exercises in the Summary's order
// and, beside an exercise's entries, the weekly totals its weekly chart shows.
#include <xlsxwriter.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// The sheets' names, the Weeks first, then one per kind whether the log has it or not:
// no exercise's sheet takes one of them.
std::vector<std::string> WeeksSheetNames();

// Where a sheet shows a measure's total of every week from the first to the last (those
// without one blank, or zero): the rows, the totals' column, and the hidden column of
// the chart's labels (WeekChartLabel).
struct WeeklyTable {
    lxw_row_t first = 0;
    lxw_row_t last = 0;
    lxw_col_t labels = 0;
    lxw_col_t column = 0;
    bool negative = false;  // a total below zero (damage): the axis may not start at zero
};

class WeeksSheets {
public:
    WeeksSheets(Book& book, std::uint64_t rowsPerSheet);
    ~WeeksSheets();
    WeeksSheets(const WeeksSheets&) = delete;
    WeeksSheets& operator=(const WeeksSheets&) = delete;

    // Which kinds of exercise have entries, and each kind's measures.
    void Plan(const training::ExerciseLog& log, const workbook::Plan& plan);
    // The sheets this workbook adds: the Weeks and one per kind the log has.
    std::size_t Count() const;
    bool Add();
    void WriteHeaders();
    // One exercise's week, on its kind's sheet (past the sheet's rows counted instead),
    // and its totals.
    void AddRow(const ExercisePlan& exercise, training::ExerciseKind kind, const training::WeekTally& week,
                const training::Measures& measures);
    // The Weeks sheet, now that every exercise's weeks are in; the kinds' widths and notes.
    void Finish(const workbook::Plan& plan);
    // The weeks past a sheet's rows, left out.
    std::uint64_t LeftOut() const;

private:
    class Kind;
    class Totals;
    Book& book;
    const std::uint64_t rowsPerSheet;
    std::vector<std::unique_ptr<Kind>> kinds;  // by ExerciseKind; null where the log has none of it
    std::unique_ptr<Totals> totals;
};

// One exercise's weeks, added up entry by entry in date order as its sheet's pass goes:
// a row of its kind's weeks per week, and its part of the totals.
class ExerciseWeeks {
public:
    ExerciseWeeks(WeeksSheets& weeks, const ExercisePlan& exercise, training::ExerciseKind kind,
                  const training::Measures& measures);
    // An entry begins; one of a later week closes the week before.
    void Begin(const training::DecodedEntry& entry);
    // The entry's value of measure m.
    void Take(std::size_t m, double value) { week.Take(m, value); }
    void Finish();

private:
    WeeksSheets& weeks;
    const ExercisePlan& exercise;
    const training::ExerciseKind kind;
    const training::Measures& measures;
    training::WeekTally week;
    bool open = false;
};

}  // namespace workbook
