#include "workbook/WeeksSheet.h"

#include <cmath>
#include <string>

namespace workbook {
namespace {

using training::Measure;
using training::WeekRule;

// The titles of the table's first `count` measures of a week rule, joined by ", ".
std::string TitlesOf(WeekRule rule, std::size_t count) {
    std::string titles;
    for (const Measure& measure : training::kMeasures) {
        if (measure.weekRule != rule || count == 0) continue;
        titles += (titles.empty() ? "" : ", ") + std::string(measure.title);
        --count;
    }
    return titles;
}

// How a week's values are made, as the rows of the measure table say.
std::string RulesNote() {
    constexpr std::size_t kAll = training::kMeasureCount;
    return "Amounts (" + TitlesOf(WeekRule::kSum, 5) + ", ...) are the week's sums; " + TitlesOf(WeekRule::kHighest, 2) +
           " and the other highest measures the week's best; " + TitlesOf(WeekRule::kPace, kAll) +
           " the week's total time over its total distance (else its lowest pace); " +
           TitlesOf(WeekRule::kLowest, kAll) + " the week's lowest.";
}

}  // namespace

bool WeeksSheet::Add() {
    sheet = workbook_add_worksheet(book.Get(), kWeeksName);
    return sheet != nullptr;
}

void WeeksSheet::WriteHeader(const training::ExerciseLog& log, const Plan& plan) {
    bool used[training::kMeasureCount] = {};
    for (std::size_t section = 0; section < plan.exercises.size(); ++section) {
        if (plan.exercises[section].dataRows == 0) continue;
        for (const Measure* measure : training::MeasuresOf(log.GetExercise(section).enabled)) {
            if (measure->weekRule != WeekRule::kNone) used[training::IndexOf(*measure)] = true;
        }
    }
    std::vector<std::string> titles = {"Exercise", "Week (Monday to Sunday)", "Monday", "Entries", "Sets"};
    for (std::size_t t = 0; t < training::kMeasureCount; ++t) {
        columns[t] = used[t] ? static_cast<int>(titles.size()) : -1;
        if (used[t]) titles.emplace_back(training::kMeasures[t].title);
    }
    lastColumn = static_cast<lxw_col_t>(titles.size() - 1);
    book.WriteHeader(sheet, titles);
    widths.clear();
    for (const std::string& title : titles) widths.push_back(Width(std::max<std::size_t>(title.size(), 8)));
}

void WeeksSheet::AddRow(const ExercisePlan& exercise, const training::WeekTally& week,
                        const training::Measures& measures) {
    // A sheet holds so many rows; the weeks past them are counted for the note.
    if (rows >= rowsPerSheet) {
        ++leftOut;
        return;
    }
    const lxw_row_t row = ++rows;
    Formats& formats = book.Format();
    if (!exercise.Shown().empty()) book.WriteText(sheet, row, 0, exercise.Shown(), nullptr);
    const std::string label = training::WeekLabel(week.Monday());
    book.Check(worksheet_write_string(sheet, row, 1, label.c_str(), nullptr));
    book.Check(worksheet_write_number(sheet, row, 2, MondaySerial(week.Monday()), formats.day));
    book.Check(worksheet_write_number(sheet, row, 3, week.Entries(), nullptr));
    book.Check(worksheet_write_number(sheet, row, 4, static_cast<double>(week.Sets()), nullptr));
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const int column = columns[training::IndexOf(*measures[m])];
        double value = 0;
        if (column < 0 || !week.Value(m, value)) continue;
        book.Check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(column), value,
                                          formats.Value(*measures[m], value)));
    }
}

void WeeksSheet::Finish(std::size_t nameWidth) {
    worksheet_autofilter(sheet, 0, 0, rows, lastColumn);
    widths[0] = Width(nameWidth);
    widths[2] = DateWidth(false);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr);
    }
    // No room for notes beneath a full sheet: the Summary says it.
    if (leftOut > 0) return;
    const std::string notes[] = {
        "Weeks: ISO 8601 weeks, Monday to Sunday, each in the year that holds its Thursday (2021-W52 holds "
        "1 January 2022); an entry counts in the week of its date.",
        RulesNote()};
    lxw_row_t row = rows + 2;
    for (const std::string& note : notes) book.Check(worksheet_write_string(sheet, row++, 0, note.c_str(), nullptr));
}

ExerciseWeeks::ExerciseWeeks(WeeksSheet& weeks, const ExercisePlan& exercise, const training::Measures& measures,
                             int charted)
    : weeks(weeks), exercise(exercise), measures(measures), charted(charted), week(measures) {}

void ExerciseWeeks::Begin(const training::DecodedEntry& entry) {
    const std::int64_t monday = training::MondayOf(entry.date);
    if (!open || monday != week.Monday()) {
        if (open) Close();
        open = true;
        week.Start(monday);
    }
    week.Add(entry);
}

void ExerciseWeeks::Close() {
    if (charted >= 0) {
        double total = 0;
        totals.emplace_back(week.Monday(), week.Value(static_cast<std::size_t>(charted), total) ? total : std::nan(""));
    }
    weeks.AddRow(exercise, week, measures);
}

void ExerciseWeeks::Finish() {
    if (open) Close();
    open = false;
}

bool ExerciseWeeks::Charts() const {
    return totals.size() >= 2 && (totals.back().first - totals.front().first) / 7 < kWeeklyChartWeeks;
}

WeeklyTable ExerciseWeeks::WriteTable(Book& book, lxw_worksheet* sheet, lxw_row_t after, lxw_col_t column) const {
    const Measure& measure = *measures[static_cast<std::size_t>(charted)];
    Formats& formats = book.Format();
    lxw_row_t row = after + 2;
    const std::string title = std::string(measure.title) + " by week";
    book.Check(worksheet_write_string(sheet, row++, 0, title.c_str(), formats.title));
    book.Check(worksheet_write_string(sheet, row, 0, "Week", formats.header));
    book.Check(worksheet_write_string(sheet, row, column, measure.title, formats.header));
    WeeklyTable table;
    table.first = row + 1;
    table.column = column;
    // Every week from the first to the last: a week without training is a gap.
    std::size_t next = 0;
    for (std::int64_t monday = totals.front().first; monday <= totals.back().first; monday += 7) {
        ++row;
        const std::string label = training::WeekLabel(monday);
        book.Check(worksheet_write_string(sheet, row, 0, label.c_str(), nullptr));
        if (next < totals.size() && totals[next].first == monday) {
            const double value = totals[next++].second;
            table.negative = table.negative || value < 0;
            if (!std::isnan(value)) {
                book.Check(worksheet_write_number(sheet, row, column, value, formats.Value(measure, value)));
            }
        }
    }
    table.last = row;
    return table;
}

}  // namespace workbook
