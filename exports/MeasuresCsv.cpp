/*
 * Writes one CSV row per log entry, with measures computed from the entry's values. A MeasuresCsv
 * serves a single Write call: it fetches the row order, lets PlanColumns settle the columns, then
 * writes the header and the rows. Running bests are kept per exercise from row to row, so the rows
 * must be handled in the log's order. A second Write on the same object would append the columns
 * again and start from the old bests.
 */
#include <algorithm>
#include <vector>

#include "charset/Windows1252.h"
#include "exports/Csv.h"
#include "exports/CsvOut.h"
#include "training/MeasureTable.h"
#include "training/Measures.h"

namespace exports {

using training::DecodedEntry;
using training::ExerciseLog;
using training::LogRow;
using training::Measure;
using training::RunningBest;
using command_line::Progress;
namespace {

using csv::CsvOut;

// One exercise's measures, where each stands among the file's columns, and their bests
// so far.
struct ExerciseMeasures {
    std::string name;  // UTF-8
    training::Measures measures;
    // Runs parallel to measures and bests: index m means the same measure in all three, and
    // columns[m] is its place in the file.
    std::vector<std::size_t> columns;
    std::vector<RunningBest> bests;
};

class MeasuresCsv {
public:
    MeasuresCsv(const ExerciseLog& log, std::FILE* file, const CsvOptions& options)
        : log(log), units(options.units), out(file, options) {}
    bool Write(std::string& error, Progress* progress);

private:
    void PlanColumns(const std::vector<LogRow>& order);
    void WriteHeader();
    void WriteRow(const LogRow& at);

    const ExerciseLog& log;
    const training::Units units;
    // Keeps a reference to the caller's options, which must outlive this object.
    CsvOut out;
    std::vector<ExerciseMeasures> exercises;  // by section; those without rows left empty
    std::vector<const Measure*> columns;  // the file's measure columns
    // The row being written: each column's value, and whether it has one.
    std::vector<double> values;
    // All zero between rows: WriteRow sets a flag for each value it has and clears it once the
    // cell is written.
    std::vector<char> held;
    DecodedEntry entry;
    std::string marks;
};

// The measures of every exercise with rows, in the measure table's order.
void MeasuresCsv::PlanColumns(const std::vector<LogRow>& order) {
    // Sized for every exercise, so that a row's section can index it directly.
    exercises.resize(log.ExerciseCount());
    std::vector<char> withRows(log.ExerciseCount());
    for (const LogRow& at : order) withRows[at.section] = 1;
    bool present[training::kMeasureCount] = {};
    for (std::size_t section = 0; section < exercises.size(); ++section) {
        if (withRows[section] == 0) continue;
        const ExerciseLog::Exercise exercise = log.GetExercise(section);
        ExerciseMeasures& own = exercises[section];
        own.name = windows1252::ToUtf8(exercise.name, windows1252::Mode::kDisplay);
        own.measures = training::MeasuresOf(exercise.enabled);
        own.bests.resize(own.measures.size());
        for (const Measure* measure : own.measures) present[training::IndexOf(*measure)] = true;
    }
    // Maps a measure's table index to its file column. If only the measures at 0, 2 and 5 are
    // present, they get columns 0, 1 and 2. Absent measures keep 0, which is not read, because the
    // loop below looks up present ones only.
    std::size_t columnOf[training::kMeasureCount] = {};
    for (const Measure* measure : training::EveryMeasure()) {
        if (!present[training::IndexOf(*measure)]) continue;
        columnOf[training::IndexOf(*measure)] = columns.size();
        columns.push_back(measure);
    }
    for (ExerciseMeasures& own : exercises) {
        // An exercise without rows has no measures here, so it adds nothing.
        for (const Measure* measure : own.measures) own.columns.push_back(columnOf[training::IndexOf(*measure)]);
    }
    values.resize(columns.size());
    held.resize(columns.size());
}

void MeasuresCsv::WriteHeader() {
    out.Raw("Exercise,Date");
    for (const Measure* measure : columns) {
        out.Separator();
        const std::string unit = training::StoredUnitOf(*measure, units);
        // With a unit, a title such as Volume becomes Volume (kg); with an empty unit it stands
        // alone.
        out.Text(unit.empty() ? std::string(measure->title) : std::string(measure->title) + " (" + unit + ")");
    }
    out.Raw(",New Best,Entry ID,Exercise ID");
    out.EndRow();
}

void MeasuresCsv::WriteRow(const LogRow& at) {
    ExerciseMeasures& own = exercises[at.section];
    log.Decode(at.entry, log.GetExercise(at.section).enabled, entry);
    marks.clear();
    for (std::size_t m = 0; m < own.measures.size(); ++m) {
        double value = 0;
        // A measure that cannot be evaluated leaves its cell empty and its best untouched.
        if (!training::Evaluate(*own.measures[m], entry, value)) continue;
        values[own.columns[m]] = value;
        held[own.columns[m]] = 1;
        // The best carries over from the exercise's earlier rows, so the order of rows decides
        // which entries are marked.
        if (own.bests[m].Take(own.measures[m]->better, value)) {
            // Two marks A and B are joined as A, B, and Text then quotes them for the comma, so
            // they stay in one cell.
            marks += (marks.empty() ? "" : ", ") + std::string(own.measures[m]->bestTitle);
        }
    }
    out.Text(own.name);
    out.Separator();
    out.Raw(csv::IsoDate(entry.date));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        out.Separator();
        // The flag tells a computed 0, written as 0, from a measure the entry lacks, written as an
        // empty cell.
        if (held[c] != 0) out.Real(values[c]);
        // Without this, a later row of an exercise lacking the measure would repeat this row's
        // value.
        held[c] = 0;
    }
    out.Separator();
    if (!marks.empty()) out.Text(marks);
    out.Separator();
    out.Integer(static_cast<long>(log.EntryId(at.entry)));
    out.Separator();
    out.Integer(static_cast<long>(log.ExerciseId(at.section)));
    out.EndRow();
}

bool MeasuresCsv::Write(std::string& error, Progress* progress) {
    std::vector<LogRow> order;
    if (!log.DateOrder(order)) {
        error = "out of memory";
        return false;
    }
    PlanColumns(order);
    WriteHeader();
    // Stops at the first row after a failed write; Finish then gives the reason.
    for (std::size_t n = 0; n < order.size() && !out.Failed(); ++n) {
        // Now and then: a report takes a lock.
        if (progress != nullptr && n % 4096 == 0) progress->Step("writing entry", n + 1, order.size());
        WriteRow(order[n]);
    }
    return out.Finish(error);
}

}  // namespace

bool WriteMeasuresCsv(const ExerciseLog& log, std::FILE* file, std::string& error, Progress* progress,
                      const CsvOptions& options) {
    return MeasuresCsv(log, file, options).Write(error, progress);
}

}  // namespace exports
