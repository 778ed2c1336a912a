#include "workbook/ExerciseSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "training/Measures.h"
#include "workbook/Charts.h"
#include "workbook/Printing.h"

namespace workbook {
namespace {

using korvel::ColumnKind;
using korvel::kColumnCount;
using korvel::kColumns;
using training::Better;
using training::DecodedEntry;
using training::ExerciseLog;
using training::Measure;

// The width of a column that sets two tables apart.
constexpr double kApart = 3;
// The New Best column's width at most, in characters: a longer list (of more measures than
// an exercise sets records of but rarely) wraps in its cell.
constexpr std::size_t kNewBestWidth = 58;
// The narrowest a text column is made to fit a page, in characters: the widest header's
// ("Custom String 1") and a few words.
constexpr std::size_t kNarrowestText = 16;

// The weekly totals of the measure a weekly chart shows, every week from the exercise's
// first to its last (a week without training blank): found before the entries are
// written, since the sheet's rows go out in order, then written a row at a time beside
// them, under a header of the sheet's header row.
class WeeklyTotals {
public:
    // The totals of measure `m` of `measures` over the section's entries.
    void Find(const Sources& sources, std::size_t section, const training::Measures& measures, std::size_t m);
    // Two weeks or more, and not too many for a chart.
    bool Shown() const {
        return totals.size() >= 2 && (totals.back().first - totals.front().first) / 7 < kWeeklyChartWeeks;
    }
    std::size_t Weeks() const { return Shown() ? static_cast<std::size_t>((totals.back().first - totals.front().first) / 7 + 1) : 0; }
    // The week's label and total on row `row` (1 for the first week), where it has one,
    // in `column` and the next, and its chart's label in the one after.
    void WriteRow(Book& book, lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column) const;
    const Measure& Of() const { return *measure; }
    WeeklyTable Table(lxw_col_t column) const;

private:
    const Measure* measure = nullptr;
    std::vector<std::pair<std::int64_t, double>> totals;  // Monday, total (NaN: none)
};

void WeeklyTotals::Find(const Sources& sources, std::size_t section, const training::Measures& measures,
                        std::size_t m) {
    measure = measures[m];
    const training::Measures one = {measure};
    training::WeekTally week(one);
    const ExercisePlan& plan = sources.plan.exercises[section];
    const std::uint8_t* enabled = sources.log.GetExercise(section).enabled;
    DecodedEntry entry;
    const auto close = [&] {
        double total = 0;
        totals.emplace_back(week.Monday(), week.Value(0, total) ? total : std::nan(""));
    };
    for (std::size_t k = 0; k < plan.dataRows; ++k) {
        sources.log.Decode(sources.plan.byExercise[plan.firstInOrder + k], enabled, entry);
        const std::int64_t monday = training::MondayOf(entry.date);
        if (k == 0 || monday != week.Monday()) {
            if (k != 0) close();
            week.Start(monday);
        }
        double value = 0;
        if (training::Evaluate(*measure, entry, value)) week.Take(0, value);
    }
    if (plan.dataRows > 0) close();
}

void WeeklyTotals::WriteRow(Book& book, lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column) const {
    if (row < 1 || row > Weeks()) return;
    const std::int64_t monday = totals.front().first + 7 * static_cast<std::int64_t>(row - 1);
    const std::string label = training::WeekLabel(monday);
    book.Check(worksheet_write_string(sheet, row, column, label.c_str(), nullptr));
    const std::string chartLabel = WeekChartLabel(row - 1, Weeks(), monday);
    if (!chartLabel.empty()) book.Check(worksheet_write_string(sheet, row, column + 2, chartLabel.c_str(), nullptr));
    // The totals are in week order: the one of this week, if any, by a binary search.
    const auto at = std::lower_bound(totals.begin(), totals.end(), monday,
                                     [](const auto& total, std::int64_t week) { return total.first < week; });
    if (at != totals.end() && at->first == monday && !std::isnan(at->second)) {
        book.WriteMeasure(sheet, row, static_cast<lxw_col_t>(column + 1), *measure, at->second);
    }
}

WeeklyTable WeeklyTotals::Table(lxw_col_t column) const {
    WeeklyTable table;
    table.first = 1;
    table.last = static_cast<lxw_row_t>(Weeks());
    table.column = static_cast<lxw_col_t>(column + 1);
    table.labels = static_cast<lxw_col_t>(column + 2);
    for (const auto& total : totals) table.negative = table.negative || total.second < 0;
    return table;
}

// A measure over an exercise's entries so far: its first value, and its best as the
// Summary shows it (its measure set when it is kept).
struct Track {
    training::RunningBest running;
    double first = 0;
    Best best{};
};

class ExerciseSheet {
public:
    ExerciseSheet(Book& book, const Sources& sources, WeeksSheets& weeks, std::size_t section, lxw_worksheet* own);
    ExerciseFindings Write();

private:
    void WriteHeader();
    void WriteEntry(std::uint32_t listIndex);
    // Takes the entry's value of measure m; true when it beats every earlier entry's.
    bool Take(std::size_t m, double value);
    void NoteSet(std::size_t m);
    // The lines of the row's tallest wrapped text.
    std::size_t WriteTexts();
    void KeepBests();
    // The columns' widths before the rows, wrapped texts made to fit a page.
    void PlanColumns();
    // The columns' widths; the last column.
    lxw_col_t FinishColumns();
    // The next column's width.
    void SetColumn(double width);
    // "Volume (kg) by week".
    std::string WeeklyTitle() const { return book.Format().shown.Title(weekly.Of()) + " by week"; }
    void WriteCharts(lxw_col_t lastColumn);
    // The weekly totals' header, beside the entries' own.
    void WriteWeeklyHeader();

    Book& book;
    const Sources& sources;
    const std::size_t section;
    const ExerciseLog::Exercise exercise;
    const ExercisePlan& plan;
    lxw_worksheet* const own;  // null: the pass finds the bests alone
    const training::Measures measures;
    std::vector<std::size_t> texts;  // its enabled text columns, shown beside each entry
    // Date, and Sets unless every entry is of one set (a column of ones tells nothing).
    const lxw_col_t fixed;
    const lxw_col_t recordColumn;
    const lxw_col_t firstText;
    lxw_format* const dateFormat;
    std::vector<Track> tracks;
    // Whether each measure took two distinct values: one alone is no line worth a chart.
    std::vector<char> varies;
    std::vector<std::uint32_t> points;  // the entries that hold each measure
    ExerciseWeeks weeks;
    WeeklyTotals weekly;  // of the measure its weekly chart shows, where it has one
    lxw_col_t weeklyColumn = 0;  // the weeks' labels, their totals in the next
    ExerciseFindings found;
    DecodedEntry entry;
    std::string records;
    std::size_t recordsWidth = 8;
    std::vector<double> planned;  // the entries' columns, New Best at its widest
    std::vector<double> widths;   // of the columns so far
    lxw_row_t row = 0;
};

ExerciseSheet::ExerciseSheet(Book& book, const Sources& sources, WeeksSheets& weeks, std::size_t section,
                             lxw_worksheet* own)
    : book(book),
      sources(sources),
      section(section),
      exercise(sources.log.GetExercise(section)),
      plan(sources.plan.exercises[section]),
      own(own),
      measures(training::MeasuresOf(exercise.enabled)),
      fixed(plan.setsVary ? 2 : 1),
      recordColumn(static_cast<lxw_col_t>(fixed + measures.size())),
      firstText(static_cast<lxw_col_t>(recordColumn + 1)),
      dateFormat(book.Format().DateOf(plan.timeOfDay)),
      tracks(measures.size()),
      varies(measures.size()),
      points(measures.size()),
      weeks(weeks, plan, training::KindOf(exercise.enabled), measures) {
    found.strength = training::IsStrength(exercise.enabled);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (kColumns[c].kind == ColumnKind::Text && korvel::HasColumn(exercise.enabled, kColumns[c])) texts.push_back(c);
    }
}

ExerciseFindings ExerciseSheet::Write() {
    const int m = WeeklyMeasure(measures);
    if (own != nullptr && m >= 0) weekly.Find(sources, section, measures, static_cast<std::size_t>(m));
    // The weeks' table after the texts and a column apart.
    weeklyColumn = static_cast<lxw_col_t>(firstText + texts.size() + 1);
    if (own != nullptr) {
        PlanColumns();
        WriteHeader();
    }
    for (std::size_t k = 0; k < plan.dataRows; ++k) WriteEntry(sources.plan.byExercise[plan.firstInOrder + k]);
    if (own != nullptr) {
        for (lxw_row_t more = row + 1; more <= weekly.Weeks(); ++more) weekly.WriteRow(book, own, more, weeklyColumn);
    }
    weeks.Finish();
    KeepBests();
    if (own != nullptr) WriteCharts(FinishColumns());
    return std::move(found);
}

void ExerciseSheet::WriteCharts(lxw_col_t lastColumn) {
    if (weekly.Shown()) {
        SetColumn(kApart);
        SetColumn(Width(8));
        SetColumn(Width(std::max<std::size_t>(WeeklyTitle().size(), 8)));
        HideWeekChartLabels(own, static_cast<lxw_col_t>(weeklyColumn + 2));
        lastColumn = static_cast<lxw_col_t>(weeklyColumn + 2);
    }
    const ChartedSheet charted{own, plan.sheet, plan.Shown(), row, plan.firstDate, plan.lastDate,
                               static_cast<lxw_col_t>(lastColumn + 2)};
    std::vector<ChartLine> lines = ChartLines(measures, varies, points, fixed);
    const WeeklyTable table = weekly.Table(weeklyColumn);
    for (ChartLine& line : lines) {
        if (weekly.Shown() && line.measure == &weekly.Of()) line.weekly = &table;
    }
    AddCharts(book, charted, lines);
    // The column between the tables and the charts begins the charts' page.
    PrintBesideCharts(own, widths, static_cast<lxw_col_t>(lastColumn + 1), weekly.Shown() ? weeklyColumn : 0);
}

void ExerciseSheet::WriteWeeklyHeader() {
    if (!weekly.Shown()) return;
    Formats& formats = book.Format();
    book.Check(worksheet_write_string(own, 0, weeklyColumn, "Week", formats.header));
    book.Check(worksheet_write_string(own, 0, static_cast<lxw_col_t>(weeklyColumn + 1), WeeklyTitle().c_str(),
                                      formats.numberHeader));
}

void ExerciseSheet::WriteHeader() {
    std::vector<std::string> titles = {"Date"};
    if (plan.setsVary) titles.emplace_back("Sets");
    for (const Measure* measure : measures) titles.push_back(book.Format().shown.Title(*measure));
    titles.emplace_back("New Best");
    for (std::size_t c : texts) titles.emplace_back(kColumns[c].header);
    book.WriteHeader(own, titles);
    // Now, while its last row is yet to come: the weekly totals beside may run further.
    worksheet_autofilter(own, 0, 0, plan.dataRows, static_cast<lxw_col_t>(titles.size() - 1));
    WriteWeeklyHeader();
}

void ExerciseSheet::WriteEntry(std::uint32_t listIndex) {
    sources.log.Decode(listIndex, exercise.enabled, entry);
    weeks.Begin(entry);
    ++row;
    records.clear();
    if (own != nullptr) {
        book.Check(worksheet_write_number(own, row, 0, DateSerial(entry.date), dateFormat));
        if (plan.setsVary) book.Check(worksheet_write_number(own, row, 1, entry.sets, nullptr));
    }
    for (std::size_t m = 0; m < measures.size(); ++m) {
        double value = 0;
        if (!training::Evaluate(*measures[m], entry, value)) continue;
        ++points[m];
        weeks.Take(m, value);
        if (own != nullptr) book.WriteMeasure(own, row, static_cast<lxw_col_t>(fixed + m), *measures[m], value);
        // The measure's own title, as its column's: short enough to be read whole.
        if (Take(m, value)) records += (records.empty() ? "" : ", ") + std::string(measures[m]->title);
    }
    if (found.strength) found.repMaxima.Take(entry);
    if (own == nullptr) return;
    if (!records.empty()) book.Check(worksheet_write_string(own, row, recordColumn, records.c_str(), book.Format().record));
    recordsWidth = std::max(recordsWidth, records.size());
    const std::size_t lines = std::max(WrappedLines(records, planned[recordColumn]), WriteTexts());
    if (lines > 1) book.Check(worksheet_set_row(own, row, RowPoints(lines), nullptr));
    weekly.WriteRow(book, own, row, weeklyColumn);
}

// A record as RunningBest takes it; the first value is also the one a measure must
// differ from to vary.
bool ExerciseSheet::Take(std::size_t m, double value) {
    Track& track = tracks[m];
    const bool first = !track.running.held;
    const double before = track.running.best;
    const bool record = track.running.Take(measures[m]->better, value);
    if (first) track.first = value;
    varies[m] = varies[m] || value != track.first;
    if (!first && !record) return false;
    Best& best = track.best;
    if (record) {
        best.replaced = true;
        best.before = before;
        best.beforeDate = best.date;
    }
    best.value = value;
    best.date = entry.date;
    NoteSet(m);
    return record;
}

// The set a best came from, where it came from one: "100 x 5".
void ExerciseSheet::NoteSet(std::size_t m) {
    double weight = 0;
    int reps = 0;
    std::string& from = tracks[m].best.from;
    from.clear();
    if (measures[m]->better != Better::kNone && training::SetBehind(*measures[m], entry, weight, reps)) {
        from = DisplayText(weight) + " x " + std::to_string(reps);
    }
}

std::size_t ExerciseSheet::WriteTexts() {
    std::size_t lines = 1;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        if (entry.values[texts[t]] == nullptr || entry.textLength[texts[t]] == 0) continue;
        const std::string text = CellText(entry.Text(texts[t]));
        const auto column = static_cast<lxw_col_t>(firstText + t);
        book.WriteText(own, row, column, text, book.Format().text);
        lines = std::max(lines, WrappedLines(text, planned[column]));
    }
    return lines;
}

void ExerciseSheet::KeepBests() {
    for (std::size_t m = 0; m < measures.size(); ++m) {
        if (tracks[m].running.held && measures[m]->better != Better::kNone) {
            found.bests.push_back(tracks[m].best);
            found.bests.back().measure = measures[m];
        }
    }
}

void ExerciseSheet::SetColumn(double width) {
    const auto at = static_cast<lxw_col_t>(widths.size());
    worksheet_set_column(own, at, at, width, nullptr);
    widths.push_back(width);
}

// New Best as wide as a list of every measure that sets records: the rows' heights are
// set as they go, before the longest list is known. It is narrowed to that at the end,
// which no wrapped list is longer than.
void ExerciseSheet::PlanColumns() {
    planned = {DateWidth(plan.timeOfDay)};
    if (plan.setsVary) planned.push_back(6);
    std::size_t everyRecord = 0;
    for (const Measure* measure : measures) {
        planned.push_back(Width(std::max<std::size_t>(book.Format().shown.Title(*measure).size(), 8)));
        if (measure->better != Better::kNone) everyRecord += (everyRecord == 0 ? 0 : 2) + std::strlen(measure->title);
    }
    std::vector<std::size_t> wrapped{planned.size()};
    planned.push_back(Width(std::clamp<std::size_t>(everyRecord, 8, kNewBestWidth)));
    for (const std::size_t column : texts) {
        const std::size_t header = std::strlen(kColumns[column].header);
        wrapped.push_back(planned.size());
        planned.push_back(Width(std::max<std::size_t>(header, sources.logSheets.TextWidth(section, column))));
    }
    NarrowToPage(planned, wrapped, Width(kNarrowestText));
}

lxw_col_t ExerciseSheet::FinishColumns() {
    planned[recordColumn] = std::min(planned[recordColumn], Width(std::min(recordsWidth, kNewBestWidth)));
    for (const double width : planned) SetColumn(width);
    return static_cast<lxw_col_t>(firstText + texts.size() - 1);
}

}  // namespace

ExerciseFindings WriteExercise(Book& book, const Sources& sources, WeeksSheets& weeks, std::size_t section,
                               lxw_worksheet* own) {
    return ExerciseSheet(book, sources, weeks, section, own).Write();
}

}  // namespace workbook
