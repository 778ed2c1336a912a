#include "workbook/ExerciseSheet.h"

#include <cstring>

#include "training/Measures.h"
#include "workbook/Charts.h"

namespace workbook {
namespace {

using korvel::ColumnKind;
using korvel::kColumnCount;
using korvel::kColumns;
using training::Better;
using training::DecodedEntry;
using training::ExerciseLog;
using training::Measure;

// A measure over an exercise's entries so far: its first value, and its best as the
// Summary shows it (its measure set when it is kept).
struct Track {
    training::RunningBest running;
    double first = 0;
    Best best{};
};

class ExerciseSheet {
public:
    ExerciseSheet(Book& book, const Sources& sources, WeeksSheet& weeks, std::size_t section, lxw_worksheet* own);
    ExerciseFindings Write();

private:
    void WriteHeader();
    void WriteEntry(std::uint32_t listIndex);
    // Takes the entry's value of measure m; true when it beats every earlier entry's.
    bool Take(std::size_t m, double value);
    void NoteSet(std::size_t m);
    void WriteTexts();
    void KeepBests();
    // The columns' widths and the filter; the last column.
    lxw_col_t FinishColumns();
    void WriteCharts(lxw_col_t lastColumn);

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
    ExerciseFindings found;
    DecodedEntry entry;
    std::string records;
    std::size_t recordsWidth = 8;
    lxw_row_t row = 0;
};

ExerciseSheet::ExerciseSheet(Book& book, const Sources& sources, WeeksSheet& weeks, std::size_t section,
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
      weeks(weeks, plan, measures, own != nullptr ? WeeklyMeasure(measures) : -1) {
    found.strength = training::IsStrength(exercise.enabled);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (kColumns[c].kind == ColumnKind::Text && korvel::HasColumn(exercise.enabled, kColumns[c])) texts.push_back(c);
    }
}

ExerciseFindings ExerciseSheet::Write() {
    if (own != nullptr) WriteHeader();
    for (std::size_t k = 0; k < plan.dataRows; ++k) WriteEntry(sources.plan.byExercise[plan.firstInOrder + k]);
    weeks.Finish();
    KeepBests();
    if (own != nullptr) WriteCharts(FinishColumns());
    return std::move(found);
}

void ExerciseSheet::WriteCharts(lxw_col_t lastColumn) {
    const ChartedSheet charted{own, plan.sheet, plan.name, row, plan.firstDate, plan.lastDate,
                               static_cast<lxw_col_t>(lastColumn + 2)};
    std::vector<ChartLine> lines = ChartLines(measures, varies, points, fixed);
    // The weekly chart's table, beneath the entries.
    WeeklyTable table;
    const int weekly = WeeklyMeasure(measures);
    for (ChartLine& line : lines) {
        if (weekly < 0 || line.measure != measures[static_cast<std::size_t>(weekly)] || !weeks.Charts()) continue;
        table = weeks.WriteTable(book, own, row, line.column);
        line.weekly = &table;
    }
    AddCharts(book, charted, lines);
}

void ExerciseSheet::WriteHeader() {
    std::vector<std::string> titles = {"Date"};
    if (plan.setsVary) titles.emplace_back("Sets");
    for (const Measure* measure : measures) titles.emplace_back(measure->title);
    titles.emplace_back("New Best");
    for (std::size_t c : texts) titles.emplace_back(kColumns[c].header);
    book.WriteHeader(own, titles);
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
        if (own != nullptr) {
            book.Check(worksheet_write_number(own, row, static_cast<lxw_col_t>(fixed + m), value,
                                              book.Format().Value(*measures[m], value)));
        }
        if (Take(m, value)) records += (records.empty() ? "" : ", ") + std::string(measures[m]->bestTitle);
    }
    if (found.strength) {
        const unsigned rose = training::RaiseRepMaxima(entry, found.repMax, found.repMaxHeld);
        for (int r = 0; r < training::kMaxEstimateReps; ++r) {
            if ((rose >> r & 1U) != 0) found.repMaxDate[r] = entry.date;
        }
    }
    if (own == nullptr) return;
    if (!records.empty()) book.Check(worksheet_write_string(own, row, recordColumn, records.c_str(), book.Format().record));
    recordsWidth = std::max(recordsWidth, records.size());
    WriteTexts();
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

void ExerciseSheet::WriteTexts() {
    for (std::size_t t = 0; t < texts.size(); ++t) {
        if (entry.values[texts[t]] == nullptr || entry.textLength[texts[t]] == 0) continue;
        const std::string text = CellText(entry.Text(texts[t]));
        book.WriteText(own, row, static_cast<lxw_col_t>(firstText + t), text, nullptr);
    }
}

void ExerciseSheet::KeepBests() {
    for (std::size_t m = 0; m < measures.size(); ++m) {
        if (tracks[m].running.held && measures[m]->better != Better::kNone) {
            found.bests.push_back(tracks[m].best);
            found.bests.back().measure = measures[m];
        }
    }
}

lxw_col_t ExerciseSheet::FinishColumns() {
    const auto lastColumn = static_cast<lxw_col_t>(firstText + texts.size() - 1);
    worksheet_autofilter(own, 0, 0, row, lastColumn);
    worksheet_set_column(own, 0, 0, DateWidth(plan.timeOfDay), nullptr);
    if (plan.setsVary) worksheet_set_column(own, 1, 1, 6, nullptr);
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const auto at = static_cast<lxw_col_t>(fixed + m);
        worksheet_set_column(own, at, at, Width(std::max<std::size_t>(std::strlen(measures[m]->title), 8)), nullptr);
    }
    worksheet_set_column(own, recordColumn, recordColumn, Width(recordsWidth), nullptr);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto at = static_cast<lxw_col_t>(firstText + t);
        const std::size_t header = std::strlen(kColumns[texts[t]].header);
        const std::size_t longest = sources.logSheets.TextWidth(section, texts[t]);
        worksheet_set_column(own, at, at, Width(std::max<std::size_t>(header, longest)), nullptr);
    }
    return lastColumn;
}

}  // namespace

ExerciseFindings WriteExercise(Book& book, const Sources& sources, WeeksSheet& weeks, std::size_t section,
                               lxw_worksheet* own) {
    return ExerciseSheet(book, sources, weeks, section, own).Write();
}

}  // namespace workbook
