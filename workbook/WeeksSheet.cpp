/*
 * Builds the week-by-week sheets: one table that sums all exercises over a continuous run of
 * weeks, and one per kind of exercise with a row for each exercise and week trained. Plan settles
 * which kinds and measures get a place and how many weeks the sums span, so it has to run before
 * Count, Add and the rows. ExerciseWeeks then gathers entries into a tally and hands each closed
 * week to WeeksSheets::AddRow, which writes it to the kind's sheet and adds it to the shared
 * totals. Finish comes after the last of those rows, because the totals' own rows can be written
 * only when the sums are complete.
 */
#include "workbook/WeeksSheet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "workbook/Charts.h"
#include "workbook/Printing.h"

namespace workbook {
namespace {

using training::ExerciseKind;
using training::Measure;
using training::WeekRule;

constexpr std::size_t kKinds = 4;  // ExerciseKind's
// Indexed by the numeric value of ExerciseKind, so the order here has to follow the enum's.
constexpr const char* kKindSheets[kKinds] = {"Strength weeks", "Bodyweight weeks", "Endurance weeks", "Other weeks"};
constexpr const char* kAllExercises = "All exercises";
constexpr std::uint32_t kDay = 86400;

constexpr const char* kIsoNote =
    "Weeks: ISO 8601 weeks, Monday to Sunday, each in the year that holds its Thursday (2021-W52 holds 1 January "
    "2022); an entry counts in the week of its date.";

// The titles of the table's first `count` measures of a week rule, joined by ", ".
std::string TitlesOf(WeekRule rule, std::size_t count) {
    std::string titles;
    for (const Measure& measure : training::kMeasures) {
        // Once count has run down to 0 the remaining measures are skipped, so the list holds the
        // first ones in table order.
        if (measure.weekRule != rule || count == 0) continue;
        titles += (titles.empty() ? "" : ", ") + std::string(measure.title);
        --count;
    }
    return titles;
}

// How a week's values are made, as the rows of the measure table say.
std::string RulesNote() {
    // No rule can have more measures than the whole table, so this count means "all of them".
    constexpr std::size_t kAll = training::kMeasureCount;
    return "Amounts (" + TitlesOf(WeekRule::kSum, 5) + ", ...) are the week's sums; " + TitlesOf(WeekRule::kHighest, 2) +
           " and the other highest measures the week's best; " + TitlesOf(WeekRule::kPace, kAll) +
           " the week's total time over its total distance (else its lowest pace); " +
           TitlesOf(WeekRule::kLowest, kAll) + " the week's lowest.";
}

// What the totals add up, as the rows say: "Volume over the strength exercises; Distance,
// Time and Calories over the endurance ones".
std::string TotalsNote() {
    std::string note;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        std::vector<std::string> titles;
        for (const Measure& measure : training::kMeasures) {
            if (measure.total && static_cast<std::size_t>(measure.exerciseKind) == kind) titles.emplace_back(measure.title);
        }
        // A kind without a totalled measure adds nothing, not even a separator.
        if (titles.empty()) continue;
        std::string list = titles[0];
        // With three titles, t = 1 is joined by ", " and t = 2, the last, by " and ": "Distance,
        // Time and Calories". A single title skips the loop.
        for (std::size_t t = 1; t < titles.size(); ++t) list += (t + 1 == titles.size() ? " and " : ", ") + titles[t];
        note += std::string(note.empty() ? "" : "; ") + list + " over the " +
                training::KindName(static_cast<ExerciseKind>(kind)) + " exercises";
    }
    return "Days: the days with an entry of any exercise. " + note +
           ", each in its exercise's units. A week without an entry shows zeros.";
}


}  // namespace

std::vector<std::string> WeeksSheetNames() {
    std::vector<std::string> names = {kWeeksName};
    names.insert(names.end(), std::begin(kKindSheets), std::end(kKindSheets));
    return names;
}

// One kind's sheet: its exercises' weeks, streamed as their passes go.
class WeeksSheets::Kind {
public:
    Kind(Book& book, ExerciseKind kind, std::uint64_t rowsPerSheet) : book(book), kind(kind), rowsPerSheet(rowsPerSheet) {}
    void Use(const Measure& measure) { used[training::IndexOf(measure)] = true; }
    // Needs a started book. The sheet pointer stays null if the library cannot add it, and the
    // caller must then write no rows.
    bool Add() { return (sheet = workbook_add_worksheet(book.Get(), kKindSheets[static_cast<std::size_t>(kind)])) != nullptr; }
    void WriteHeader();
    void AddRow(const ExercisePlan& exercise, const training::WeekTally& week, const training::Measures& measures);
    void Finish(std::size_t nameWidth);
    std::uint64_t LeftOut() const { return leftOut; }

private:
    Book& book;
    const ExerciseKind kind;
    const std::uint64_t rowsPerSheet;
    lxw_worksheet* sheet = nullptr;
    bool used[training::kMeasureCount] = {};
    int columns[training::kMeasureCount] = {};  // each measure's column, or -1
    lxw_col_t lastColumn = 0;
    // Both the number of data rows and the index of the last one written, as the header takes row
    // 0.
    lxw_row_t rows = 0;
    std::uint64_t leftOut = 0;
    std::vector<double> widths;
};

// Turns the measures marked by Use into columns, so every Use must come before it. The five fixed
// titles fill columns 0 to 4; if table measures 0 and 3 are used, they get columns 5 and 6 and the
// others -1.
void WeeksSheets::Kind::WriteHeader() {
    std::vector<std::string> titles = {"Exercise", "Week", "Monday", "Entries", "Sets"};
    for (std::size_t t = 0; t < training::kMeasureCount; ++t) {
        columns[t] = used[t] ? static_cast<int>(titles.size()) : -1;
        if (used[t]) titles.push_back(book.Format().shown.Title(training::kMeasures[t]));
    }
    lastColumn = static_cast<lxw_col_t>(titles.size() - 1);
    book.WriteHeader(sheet, titles);
    // Short titles still get room for 8 characters, since the values beneath may be longer than
    // the title.
    for (const std::string& title : titles) widths.push_back(Width(std::max<std::size_t>(title.size(), 8)));
}

void WeeksSheets::Kind::AddRow(const ExercisePlan& exercise, const training::WeekTally& week,
                               const training::Measures& measures) {
    // A sheet holds so many rows; the weeks past them are counted for the note.
    if (rows >= rowsPerSheet) {
        // With rowsPerSheet 3, rows 1 to 3 are written; the fourth week finds rows at 3 and is
        // only counted.
        ++leftOut;
        return;
    }
    const lxw_row_t row = ++rows;
    if (!exercise.Shown().empty()) book.WriteText(sheet, row, 0, exercise.Shown(), nullptr);
    const std::string label = training::WeekLabel(week.Monday());
    book.Check(worksheet_write_string(sheet, row, 1, label.c_str(), nullptr));
    book.Check(worksheet_write_number(sheet, row, 2, MondaySerial(week.Monday()), book.Format().day));
    book.Check(worksheet_write_number(sheet, row, 3, week.Entries(), nullptr));
    book.Check(worksheet_write_number(sheet, row, 4, static_cast<double>(week.Sets()), nullptr));
    for (std::size_t m = 0; m < measures.size(); ++m) {
        // m is the position in this exercise's own list, whereas columns is indexed by position in
        // the whole measure table, hence IndexOf. A measure without a week rule was not marked by
        // Plan and has -1 here; a measure the week has no value for leaves its cell blank.
        const int column = columns[training::IndexOf(*measures[m])];
        double value = 0;
        if (column >= 0 && week.Value(m, value)) book.WriteMeasure(sheet, row, static_cast<lxw_col_t>(column), *measures[m], value);
    }
}

// Runs after the last AddRow, as the filter's range and the notes' place both depend on the final
// row count. The notes start at rows + 2, which leaves one blank row below the table.
void WeeksSheets::Kind::Finish(std::size_t nameWidth) {
    worksheet_autofilter(sheet, 0, 0, rows, lastColumn);
    widths[0] = Width(nameWidth);
    widths[2] = DateWidth(false);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr);
    }
    PrintFitted(sheet, widths, 2);
    // No room for notes beneath a full sheet: the Summary says it.
    if (leftOut == 0) book.WriteNotes(sheet, rows + 2, {kIsoNote, RulesNote()}, kNoteLine);
}

// The Weeks sheet: every week across all exercises, written once the exercises' passes
// have added theirs up.
class WeeksSheets::Totals {
public:
    explicit Totals(Book& book) : book(book) {}
    void Use(const Measure& measure) { used[training::IndexOf(measure)] = true; }
    void Span(std::int64_t first, std::int64_t last);
    bool Add() { return (sheet = workbook_add_worksheet(book.Get(), kWeeksName)) != nullptr; }
    // One exercise's week: its entries and sets, and each totalled measure's value.
    void Take(const training::WeekTally& week, const training::Measures& measures, ExerciseKind kind);
    void Finish(const workbook::Plan& plan);

private:
    // Each week's days with an entry, from the Log's order.
    void CountDays(const workbook::Plan& plan);
    // The weeks' rows, and their charts' labels in the column `labels`.
    void WriteRows(lxw_col_t labels);
    void WriteCharts(lxw_col_t lastColumn);

    Book& book;
    lxw_worksheet* sheet = nullptr;
    bool used[training::kMeasureCount] = {};
    // A day number, not a timestamp: a week's index is its Monday less this one, divided by 7.
    std::int64_t firstMonday = 0;
    std::vector<double> sums;  // week by week, kMeasureCount each
    std::vector<std::uint64_t> counts;  // week by week: days, entries, sets
    std::vector<double> widths;
    // The used measures with their columns, in table order; filled by Finish and read by WriteRows
    // and WriteCharts.
    std::vector<std::pair<const Measure*, lxw_col_t>> columns;
    lxw_row_t rows = 0;
};

// Sizes the sums for both end weeks and all between them. Mondays 14 days apart give 14 / 7 + 1 =
// 3 weeks. Take and CountDays index these vectors without a check, so the span has to cover the
// dates of all entries.
void WeeksSheets::Totals::Span(std::int64_t first, std::int64_t last) {
    firstMonday = first;
    const auto weeks = static_cast<std::size_t>((last - first) / 7 + 1);
    sums.assign(weeks * training::kMeasureCount, 0);
    counts.assign(weeks * 3, 0);
}

// Adds entries and sets to slots 1 and 2 of the week; for week index 2 these are counts[7] and
// counts[8]. Slot 0, the days, is left to CountDays: two exercises done on one day would otherwise
// count it twice.
void WeeksSheets::Totals::Take(const training::WeekTally& week, const training::Measures& measures, ExerciseKind kind) {
    const auto at = static_cast<std::size_t>((week.Monday() - firstMonday) / 7);
    counts[at * 3 + 1] += week.Entries();
    counts[at * 3 + 2] += week.Sets();
    for (std::size_t m = 0; m < measures.size(); ++m) {
        double value = 0;
        // The same test as in Plan: a totalled measure counts only for exercises of its own kind,
        // so what is summed here has a column on the sheet.
        if (!measures[m]->total || measures[m]->exerciseKind != kind || !week.Value(m, value)) continue;
        sums[at * training::kMeasureCount + training::IndexOf(*measures[m])] += value;
    }
}

void WeeksSheets::Totals::CountDays(const workbook::Plan& plan) {
    std::int64_t lastDay = -1;
    for (const training::LogRow& at : plan.byTime) {
        const auto week = static_cast<std::size_t>((training::MondayOf(at.date) - firstMonday) / 7);
        // Dates are in seconds, so 86399 falls on day 0 and 86400 on day 1. A day is compared with
        // the previous entry's alone, which is enough only because byTime is in date order.
        const std::int64_t day = at.date / kDay;
        counts[week * 3] += day != lastDay ? 1 : 0;  // in date order: each day once
        lastDay = day;
    }
}

// Fixes the columns first, then writes header, rows and notes downwards, and the charts last
// because they need the final row count. The first used measure lands in column 5.
void WeeksSheets::Totals::Finish(const workbook::Plan& plan) {
    std::vector<std::string> titles = {"Week", "Monday", "Days", "Entries", "Sets"};
    for (std::size_t t = 0; t < training::kMeasureCount; ++t) {
        if (!used[t]) continue;
        columns.emplace_back(&training::kMeasures[t], static_cast<lxw_col_t>(titles.size()));
        titles.push_back(book.Format().shown.Title(training::kMeasures[t]));
    }
    book.WriteHeader(sheet, titles);
    for (const std::string& title : titles) widths.push_back(Width(std::max<std::size_t>(title.size(), 8)));
    widths[1] = DateWidth(false);
    const auto lastColumn = static_cast<lxw_col_t>(titles.size() - 1);
    // Without entries Span was not called and there are no weeks; the sheet then keeps its header
    // and notes alone.
    if (!plan.byTime.empty()) {
        CountDays(plan);
        WriteRows(static_cast<lxw_col_t>(lastColumn + 1));
    }
    worksheet_autofilter(sheet, 0, 0, rows, lastColumn);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr);
    }
    book.WriteNotes(sheet, rows + 2, {kIsoNote, TotalsNote()}, kNoteLine);
    WriteCharts(lastColumn);
}

void WeeksSheets::Totals::WriteRows(lxw_col_t labels) {
    const std::size_t weeks = counts.size() / 3;
    for (std::size_t week = 0; week < weeks; ++week) {
        // Weeks without an entry get a row too, with zeros, so that the rows run without gaps from
        // the first week to the last.
        const lxw_row_t row = ++rows;
        const std::int64_t monday = firstMonday + static_cast<std::int64_t>(week) * 7;
        const std::string label = training::WeekLabel(monday);
        book.Check(worksheet_write_string(sheet, row, 0, label.c_str(), nullptr));
        book.Check(worksheet_write_number(sheet, row, 1, MondaySerial(monday), book.Format().day));
        const std::string chartLabel = WeekChartLabel(week, weeks, monday);
        // The label goes right of the table, and the weeks whose label is empty get no cell there.
        if (!chartLabel.empty()) book.Check(worksheet_write_string(sheet, row, labels, chartLabel.c_str(), nullptr));
        // Slots 0, 1 and 2 go to columns 2, 3 and 4: Days, Entries, Sets.
        for (lxw_col_t c = 0; c < 3; ++c) {
            book.Check(worksheet_write_number(sheet, row, 2 + c, static_cast<double>(counts[week * 3 + c]), nullptr));
        }
        for (const auto& [measure, column] : columns) {
            const double value = sums[week * training::kMeasureCount + training::IndexOf(*measure)];
            // A sum that has overflowed to infinity, or is not a number, cannot stand in a number
            // cell; the cell stays blank.
            if (std::isfinite(value)) book.WriteMeasure(sheet, row, column, *measure, value);
        }
    }
}

void WeeksSheets::Totals::WriteCharts(lxw_col_t lastColumn) {
    std::vector<WeeklyTable> tables;
    std::vector<ChartLine> lines;
    // One week alone shows no course over time, and a span above kWeeklyChartWeeks is not charted
    // here. The table itself is written either way.
    const bool charted = rows >= 2 && rows <= kWeeklyChartWeeks;
    for (const auto& [measure, column] : columns) {
        if (!charted || measure->chart != training::Chart::kWeekly) continue;
        WeeklyTable table;
        table.first = 1;
        table.last = rows;
        table.column = column;
        table.labels = static_cast<lxw_col_t>(lastColumn + 1);
        tables.push_back(table);
        lines.push_back(ChartLine{measure, column, rows});
    }
    // The pointers are set only now because push_back may move the tables while the vector grows.
    // Both vectors were filled in step, so index n matches, and neither may change until AddCharts
    // is done.
    for (std::size_t n = 0; n < lines.size(); ++n) lines[n].weekly = &tables[n];
    const std::string name = kWeeksName;
    const std::string label = kAllExercises;
    HideWeekChartLabels(sheet, static_cast<lxw_col_t>(lastColumn + 1));
    const ChartedSheet at{sheet, name, label, rows, 0, 0, static_cast<lxw_col_t>(lastColumn + 3)};
    AddCharts(book, at, lines);
    PrintBesideCharts(sheet, widths, static_cast<lxw_col_t>(lastColumn + 2));
}

// Only references are kept and no sheet is made, so this may run before the book is started; the
// kinds begin as null pointers.
WeeksSheets::WeeksSheets(Book& book, std::uint64_t rowsPerSheet)
    : book(book), rowsPerSheet(rowsPerSheet), kinds(kKinds), totals(std::make_unique<Totals>(book)) {}

// Defined here, where Kind and Totals are complete types; the header only declares them, and
// unique_ptr cannot delete an incomplete type.
WeeksSheets::~WeeksSheets() = default;

void WeeksSheets::Plan(const training::ExerciseLog& log, const workbook::Plan& plan) {
    for (std::size_t section = 0; section < plan.exercises.size(); ++section) {
        if (plan.exercises[section].dataRows == 0) continue;
        const std::uint8_t* enabled = log.GetExercise(section).enabled;
        const ExerciseKind kind = training::KindOf(enabled);
        std::unique_ptr<Kind>& sheet = kinds[static_cast<std::size_t>(kind)];
        // The first exercise of a kind that has rows creates its sheet's object; later ones add
        // their measures to it, so the columns are the union over the kind's exercises.
        if (sheet == nullptr) sheet = std::make_unique<Kind>(book, kind, rowsPerSheet);
        for (const Measure* measure : training::MeasuresOf(enabled)) {
            if (measure->weekRule != WeekRule::kNone) sheet->Use(*measure);
            if (measure->total && measure->exerciseKind == kind) totals->Use(*measure);
        }
    }
    if (!plan.byTime.empty()) {
        // The first and last entries bound the span, which holds only while byTime is sorted by
        // date.
        totals->Span(training::MondayOf(plan.byTime.front().date), training::MondayOf(plan.byTime.back().date));
    }
}

// Meaningful after Plan: a log with strength and endurance exercises gives 1 + 2 = 3. The workbook
// subtracts it from its open-file budget.
std::size_t WeeksSheets::Count() const {
    return 1 + static_cast<std::size_t>(std::count_if(kinds.begin(), kinds.end(), [](const auto& k) { return k != nullptr; }));
}

bool WeeksSheets::Add() {
    bool made = totals->Add();
    for (const std::unique_ptr<Kind>& kind : kinds) {
        // Add stands left of && so that it is called even after an earlier failure; one failure
        // still makes the result false.
        if (kind != nullptr) made = kind->Add() && made;
    }
    return made;
}

// The Weeks sheet is not among them: Totals writes its header in Finish, just ahead of its rows.
void WeeksSheets::WriteHeaders() {
    for (const std::unique_ptr<Kind>& kind : kinds) {
        if (kind != nullptr) kind->WriteHeader();
    }
}

void WeeksSheets::AddRow(const ExercisePlan& exercise, ExerciseKind kind, const training::WeekTally& week,
                         const training::Measures& measures) {
    // The kind must be one for which Plan created an object; the pointer is not checked. The
    // totals take the week even when the kind's sheet is full, so rows left out there still count
    // in the Weeks sheet.
    kinds[static_cast<std::size_t>(kind)]->AddRow(exercise, week, measures);
    totals->Take(week, measures, kind);
}

void WeeksSheets::Finish(const workbook::Plan& plan) {
    totals->Finish(plan);
    for (const std::unique_ptr<Kind>& kind : kinds) {
        if (kind != nullptr) kind->Finish(plan.nameWidth);
    }
}

std::uint64_t WeeksSheets::LeftOut() const {
    std::uint64_t leftOut = 0;
    for (const std::unique_ptr<Kind>& kind : kinds) leftOut += kind != nullptr ? kind->LeftOut() : 0;
    return leftOut;
}

// The plan's exercise and the measures are kept by reference and must outlive this object.
ExerciseWeeks::ExerciseWeeks(WeeksSheets& weeks, const ExercisePlan& exercise, ExerciseKind kind,
                             const training::Measures& measures)
    : weeks(weeks), exercise(exercise), kind(kind), measures(measures), week(measures) {}

void ExerciseWeeks::Begin(const training::DecodedEntry& entry) {
    const std::int64_t monday = training::MondayOf(entry.date);
    // Entries of Sunday 2 January and Monday 3 January 2022 have the Mondays 27 December and 3
    // January, so the second writes out the row for 2021-W52. The row has to go out before Start
    // turns the tally to the new week. Entries out of date order would give a week more than one
    // row.
    if (!open || monday != week.Monday()) {
        if (open) weeks.AddRow(exercise, kind, week, measures);
        open = true;
        week.Start(monday);
    }
    week.Add(entry);
}

// The last week has no later entry to close it, so this must be called after the final one.
// Clearing open keeps a second call from writing the row again, and an exercise without entries
// writes none.
void ExerciseWeeks::Finish() {
    if (open) weeks.AddRow(exercise, kind, week, measures);
    open = false;
}

}  // namespace workbook
