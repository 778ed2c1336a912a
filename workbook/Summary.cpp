// The Summary: tables one under another, none wider than kSummaryColumns, so that it
// reads at 100% and prints one page wide at a size one can read:
//   Exercises   one row per exercise: its link, kind, entries, first and last date
//   Rep maxima  per strength exercise the heaviest weight for 1 to 10 reps, and when
//   Bests       one row per exercise and measure that sets records, with the sheet's
//               filter; last, since it is the longest and its header is the one
//               repeated on every page it prints on
// and the notes on how the measures are made beneath.
#include "workbook/Summary.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "workbook/Printing.h"
#include "workbook/SheetNames.h"
#include "workbook/Workbook.h"

namespace workbook {
namespace {

using training::Better;
using training::Measure;

constexpr lxw_col_t kSummaryColumns = 12;
constexpr int kMaxReps = training::kMaxEstimateReps;
constexpr double kWidestNoteLine = 160;
// A note's line, cut at a space: it stays within the tables' width on paper.
constexpr std::size_t kNameWidthMax = 36;
constexpr double kDayWidth = 12;

// Each column's width: the widest that any table asks of it.
class Widths {
public:
    Widths() { of.fill(kMinWidth); }
    void Need(lxw_col_t column, double width) { of[column] = std::max(of[column], width); }
    void NeedText(lxw_col_t column, std::size_t characters) { Need(column, Width(characters)); }
    void Set(lxw_worksheet* sheet) const {
        for (lxw_col_t c = 0; c < kSummaryColumns; ++c) worksheet_set_column(sheet, c, c, of[c], nullptr);
    }
    std::vector<double> All() const { return {of.begin(), of.end()}; }

private:
    std::array<double, kSummaryColumns> of{};
};

class Summary {
public:
    Summary(Book& book, const Sources& sources, const std::vector<ExerciseFindings>& found, std::uint64_t weeksLeftOut,
            lxw_worksheet* sheet)
        : book(book), formats(book.Format()), sources(sources), plan(sources.plan), found(found),
          weeksLeftOut(weeksLeftOut), sheet(sheet) {}
    void Write();

private:
    // `numbers`: the columns whose cells are numbers or dates, whose titles stand over
    // them on the right; `apart`: the texts beside them, set apart from them.
    void Titles(const char* table, const std::vector<std::string>& titles, std::uint32_t numbers,
                std::uint32_t apart = 0);
    void WriteName(const ExercisePlan& exercise);
    void WriteDate(lxw_col_t column, std::uint32_t date) {
        book.Check(worksheet_write_number(sheet, row, column, DateSerial(date), formats.day));
    }
    void WriteExercises();
    void WriteRepMaxima();
    void WriteBests();
    void WriteNotes();
    bool AnyStrength() const {
        return std::any_of(found.begin(), found.end(), [](const ExerciseFindings& own) { return own.strength; });
    }
    std::string LeftOutNote() const;
    // "Weight x reps", with the weight's unit where the user declared it.
    std::string WeightLabel() const {
        const char* unit = training::NameOf(formats.shown.units.weight);
        return *unit == '\0' ? std::string("Weight x reps") : std::string("Weight (") + unit + ") x reps";
    }
    std::vector<std::string> Notes() const;

    Book& book;
    Formats& formats;
    const Sources& sources;
    const Plan& plan;
    const std::vector<ExerciseFindings>& found;  // by section
    const std::uint64_t weeksLeftOut;
    lxw_worksheet* const sheet;
    lxw_row_t row = 0;
    Widths widths;
    lxw_row_t bestsHeader = 0;
};

// The Bests last: the longest table, whose header is the one repeated on every page it
// prints on; the notes before it, so that no page holds that header above notes alone.
void Summary::Write() {
    WriteExercises();
    if (AnyStrength()) WriteRepMaxima();
    WriteNotes();
    WriteBests();
    widths.Set(sheet);
    PrintOnOnePage(sheet, widths.All(), row, bestsHeader);
}

// A table's name, then its header row.
void Summary::Titles(const char* table, const std::vector<std::string>& titles, std::uint32_t numbers,
                     std::uint32_t apart) {
    book.Check(worksheet_write_string(sheet, row++, 0, table, formats.title));
    for (std::size_t c = 0; c < titles.size(); ++c) {
        lxw_format* format = (numbers >> c & 1U) != 0 ? formats.numberHeader
                             : (apart >> c & 1U) != 0 ? formats.apartHeader
                                                      : formats.header;
        book.Check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), titles[c].c_str(), format));
        widths.NeedText(static_cast<lxw_col_t>(c), titles[c].size());
    }
}

// The name, a link to its sheet where it has one.
void Summary::WriteName(const ExercisePlan& exercise) {
    if (!exercise.sheet.empty()) {
        const std::string target = "internal:" + QuotedSheetName(exercise.sheet) + "!A1";
        // A link needs a text: an exercise without a name shows its sheet's name.
        const std::string& text = exercise.Shown();
        book.Check(worksheet_write_url_opt(sheet, row, 0, target.c_str(), formats.link, text.c_str(), nullptr));
        // The link stays; its text is written again in runs when it must be.
        if (EscapeFreePieces(text).size() > 1) book.WriteText(sheet, row, 0, text, formats.link);
    } else if (!exercise.name.empty()) {
        book.WriteText(sheet, row, 0, exercise.name, nullptr);
    }
}

void Summary::WriteExercises() {
    Titles("Exercises", {"Exercise", "Kind", "Entries", "First date", "Last date"}, 0b11100);
    for (std::size_t section = 0; section < plan.exercises.size(); ++section) {
        const ExercisePlan& exercise = plan.exercises[section];
        ++row;
        WriteName(exercise);
        const char* kind = training::KindName(training::KindOf(sources.log.GetExercise(section).enabled));
        book.Check(worksheet_write_string(sheet, row, 1, kind, nullptr));
        widths.NeedText(1, std::strlen(kind));
        book.Check(worksheet_write_number(sheet, row, 2, exercise.dataRows, nullptr));
        if (exercise.dataRows > 0) {
            WriteDate(3, exercise.firstDate);
            WriteDate(4, exercise.lastDate);
        }
    }
    widths.Need(0, Width(std::min(plan.nameWidth, kNameWidthMax)));
    widths.Need(3, kDayWidth);
    widths.Need(4, kDayWidth);
    row += 2;
}

void Summary::WriteRepMaxima() {
    std::vector<std::string> titles = {"Exercise", ""};
    for (int r = 1; r <= kMaxReps; ++r) titles.push_back(std::to_string(r) + (r == 1 ? " rep" : " reps"));
    Titles("Rep maxima", titles, 0b111111111100);
    for (std::size_t section = 0; section < plan.exercises.size(); ++section) {
        const training::RepMaxima& maxima = found[section].repMaxima;
        if (!found[section].strength || !maxima.held[0]) continue;  // held for 1 wherever held at all
        ++row;
        WriteName(plan.exercises[section]);
        book.Check(worksheet_write_string(sheet, row, 1, WeightLabel().c_str(), nullptr));
        for (int r = 0; r < kMaxReps; ++r) {
            if (!maxima.held[r]) continue;
            // The weight, shown with the reps of its set ("112.5 x 5"): a number still.
            const double weight = maxima.weight[r];
            const char* asEntered = AsEnteredFormat(weight);
            const std::string format = std::string(asEntered != nullptr ? asEntered : "General") + "\" x " +
                                       std::to_string(maxima.reps[r]) + "\"";
            book.Check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(2 + r), weight,
                                              formats.Number(format.c_str())));
            widths.NeedText(static_cast<lxw_col_t>(2 + r), (DisplayText(weight) + " x 10").size());
        }
        ++row;
        book.Check(worksheet_write_string(sheet, row, 1, "On", nullptr));
        for (int r = 0; r < kMaxReps; ++r) {
            if (maxima.held[r]) WriteDate(static_cast<lxw_col_t>(2 + r), maxima.date[r]);
        }
    }
    for (lxw_col_t c = 2; c < kSummaryColumns; ++c) widths.Need(c, kDayWidth);
    row += 2;
}

void Summary::WriteBests() {
    Titles("Bests", {"Exercise", "Measure", "Best", "Best is", "Reached on", "From set", "Previous best",
                     "Previous on"}, 0b11010100, 0b101000);
    const lxw_row_t header = row;
    for (std::size_t section = 0; section < plan.exercises.size(); ++section) {
        // As the Exercises table names it: an exercise without a name by its sheet's.
        const std::string& name = plan.exercises[section].Shown();
        for (const Best& best : found[section].bests) {
            const Measure& measure = *best.measure;
            ++row;
            if (!name.empty()) book.WriteText(sheet, row, 0, name, nullptr);
            const std::string title = formats.shown.Title(measure);
            book.Check(worksheet_write_string(sheet, row, 1, title.c_str(), nullptr));
            widths.NeedText(1, title.size());
            book.WriteMeasure(sheet, row, 2, measure, best.value);
            // Texts beside numbers stand apart from them.
            book.Check(worksheet_write_string(sheet, row, 3, measure.direction, formats.record));
            WriteDate(4, best.date);
            if (!best.from.empty()) {
                book.Check(worksheet_write_string(sheet, row, 5, best.from.c_str(), formats.record));
                widths.NeedText(5, best.from.size());
            }
            if (best.replaced) {
                book.WriteMeasure(sheet, row, 6, measure, best.before);
                WriteDate(7, best.beforeDate);
            }
        }
    }
    widths.Need(4, kDayWidth);
    widths.Need(7, kDayWidth);
    worksheet_autofilter(sheet, header, 0, row, 7);
    bestsHeader = header;
    ++row;
}

// Which way is better where lower is, as the measure table says: "for Pace the lowest,
// the fastest; for Min HR Resting the lowest".
std::string LowerIsBetter() {
    std::string text;
    for (const Measure& measure : training::kMeasures) {
        if (measure.better != Better::kLower) continue;
        text += (text.empty() ? "for " : "; for ") + std::string(measure.title) + " the lowest";
        if (std::strcmp(measure.direction, "lowest") != 0) text += ", the " + std::string(measure.direction);
    }
    return text;
}

// How the strength measures are made, from their rows.
std::string StrengthNote() {
    std::string text;
    for (const Measure& measure : training::kMeasures) {
        if (measure.exerciseKind != training::ExerciseKind::kStrength || measure.note == nullptr) continue;
        text += (text.empty() ? "" : " ") + std::string(measure.note);
    }
    return text;
}

// Why exercises have no sheet: the workbook's limit, or the process's open files.
std::string Summary::LeftOutNote() const {
    const std::size_t leftOut = plan.leftOut;
    return std::to_string(leftOut) +
           (leftOut == 1 ? " exercise has no sheet of its own" : " exercises have no sheet of their own") +
           (plan.leftOutForLimit
                ? ": at most " + std::to_string(kExerciseSheetsMax) + " exercises, those with the most entries, get one."
                : std::string(": the process may not open a file for every sheet.")) +
           " The Log holds all their rows.";
}

// How the bests are made, and what was cut or left out.
std::vector<std::string> Summary::Notes() const {
    std::vector<std::string> notes;
    notes.push_back("Bests: each measure's best and the date it was first reached; Best is says which way is better (" +
                    LowerIsBetter() +
                    "). From set: the set an estimate or a top set came from. Previous best: the best it beat, and "
                    "when that was reached. The exercise sheets mark in New Best each entry that beat a best of the "
                    "entries before it.");
    if (AnyStrength()) {
        notes.push_back(StrengthNote());
        notes.emplace_back("Rep maxima: for each N from 1 to 10, the heaviest weight lifted for N reps or more in a "
                           "set, the set it came from and the date it was first lifted; a weight lifted for 5 reps "
                           "counts for 1 to 5, so a maximum is never below one of more reps.");
    }
    const std::vector<std::string> logSheets = sources.logSheets.Names();
    const std::uint64_t rowsPerSheet = sources.logSheets.RowsPerSheet();
    if (logSheets.size() > 1) {
        notes.push_back("The Log rows continue on " + logSheets[1] +
                        (logSheets.size() > 2 ? " to " + logSheets.back() : std::string()) + ": a sheet holds " +
                        std::to_string(rowsPerSheet) + " rows beneath its header.");
    }
    const std::size_t cut = plan.cutNames + sources.logSheets.CutTexts();
    if (cut > 0) {
        notes.push_back(std::to_string(cut) + (cut == 1 ? " text was" : " texts were") +
                        " longer than a cell holds and cut at " + std::to_string(kCellTextMax) + " characters.");
    }
    if (plan.leftOut > 0) notes.push_back(LeftOutNote());
    if (weeksLeftOut > 0) {
        notes.push_back("Each sheet of weeks holds its first " + std::to_string(rowsPerSheet) + " rows; " +
                        std::to_string(weeksLeftOut) + (weeksLeftOut == 1 ? " week" : " weeks") +
                        " of the exercises after them are left out (a sheet holds no more).");
    }
    return notes;
}

void Summary::WriteNotes() {
    // As wide as the tables above them, so that they take few rows and stay on the page.
    double tables = 0;
    for (const double width : widths.All()) tables += width;
    const auto line = static_cast<std::size_t>(std::clamp(tables, static_cast<double>(kNoteLine), kWidestNoteLine));
    row = book.WriteNotes(sheet, row, Notes(), line) + 1;
}

}  // namespace

void WriteSummary(Book& book, const Sources& sources, const std::vector<ExerciseFindings>& found,
                  std::uint64_t weeksLeftOut, lxw_worksheet* sheet) {
    Summary(book, sources, found, weeksLeftOut, sheet).Write();
}

}  // namespace workbook
