/*
 * Fills the Summary sheet: a header, one row for each exercise plan, then notes set beneath a
 * blank row. The header is built first, because building it also works out the column layout that
 * the rows, the widths and the notes then read. That layout is as wide as the exercise with the
 * most bests, so an exercise with fewer leaves blanks and later columns stay aligned. The plans,
 * counts and formats come from the Writer, which must hold them before the Summary is written.
 */
#include "exports/SheetNames.h"
#include "exports/WorkbookWriter.h"

namespace exports::workbook {
namespace {

// The Summary's columns past the four of every exercise: a (Best, Value, On) triple for
// as many bests as an exercise has at most, then a strength exercise's rep maxima.
struct SummaryColumns {
    // The largest number of bests in one plan; each takes three columns.
    std::size_t bests = 0;
    // First rep maximum column. Without a strength exercise it equals count, and no such columns
    // exist.
    lxw_col_t reps = 0;
    lxw_col_t count = 0;
};

// The first of the three columns of best b, counted from 0: best 0 starts at column 4, best 1 at
// column 7.
constexpr lxw_col_t BestColumn(std::size_t b) { return static_cast<lxw_col_t>(4 + 3 * b); }

// Returns the header texts and fills columns on the way, so it must run before anything that
// places cells by them.
std::vector<std::string> SummaryTitles(const Writer& writer, SummaryColumns& columns) {
    for (const ExercisePlan& plan : writer.plans) columns.bests = std::max(columns.bests, plan.bests.size());
    std::vector<std::string> titles = {"Exercise", "Entries", "First date", "Last date"};
    for (std::size_t b = 0; b < columns.bests; ++b) {
        titles.push_back("Best");
        titles.push_back("Value");
        titles.push_back("On");
    }
    // Taken from the titles so far, so header and cells cannot drift apart: with two bests, 4 + 3
    // * 2 puts the first rep maximum in column 10.
    columns.reps = static_cast<lxw_col_t>(titles.size());
    if (writer.anyStrength) {
        for (int r = 1; r <= kMaxEstimateReps; ++r) titles.push_back(std::to_string(r) + (r == 1 ? " rep" : " reps"));
    }
    columns.count = static_cast<lxw_col_t>(titles.size());
    return titles;
}

// The name, a link to its sheet where it has one.
void WriteName(Writer& writer, lxw_worksheet* sheet, lxw_row_t row, const ExercisePlan& plan) {
    if (!plan.sheet.empty()) {
        const std::string target = "internal:" + QuotedSheetName(plan.sheet) + "!A1";
        // A link needs a text: an exercise without a name shows its sheet's name.
        const std::string& text = plan.name.empty() ? plan.sheet : plan.name;
        writer.Check(worksheet_write_url_opt(sheet, row, 0, target.c_str(), writer.linkFormat, text.c_str(), nullptr));
        // The link stays; its text is written again in runs when it must be.
        if (EscapeFreePieces(text).size() > 1) writer.WriteText(sheet, row, 0, text, writer.linkFormat);
    } else if (!plan.name.empty()) {
        // With neither a sheet nor a name the cell stays blank.
        writer.WriteText(sheet, row, 0, plan.name, nullptr);
    }
}

void WriteRow(Writer& writer, lxw_worksheet* sheet, lxw_row_t row, const ExercisePlan& plan,
              const SummaryColumns& columns) {
    WriteName(writer, sheet, row, plan);
    writer.Check(worksheet_write_number(sheet, row, 1, plan.dataRows, nullptr));
    // An exercise without entries has no dates to show; both cells stay blank.
    if (plan.dataRows > 0) {
        writer.Check(worksheet_write_number(sheet, row, 2, DateSerial(plan.firstDate), writer.dateFormat));
        writer.Check(worksheet_write_number(sheet, row, 3, DateSerial(plan.lastDate), writer.dateFormat));
    }
    for (std::size_t b = 0; b < plan.bests.size(); ++b) {
        const lxw_col_t at = BestColumn(b);
        writer.Check(worksheet_write_string(sheet, row, at, plan.bests[b].title.c_str(), nullptr));
        writer.Check(worksheet_write_number(sheet, row, at + 1, plan.bests[b].value, nullptr));
        writer.Check(worksheet_write_number(sheet, row, at + 2, DateSerial(plan.bests[b].date), writer.dateFormat));
    }
    // Index r stands for r + 1 reps, so index 0 falls under "1 rep". A rep count never lifted
    // stays blank instead of showing 0.
    for (int r = 0; r < kMaxEstimateReps; ++r) {
        if (plan.repMaxHeld[r]) {
            writer.Check(worksheet_write_number(sheet, row, columns.reps + r, plan.repMax[r], nullptr));
        }
    }
}

void SetWidths(const Writer& writer, lxw_worksheet* sheet, const SummaryColumns& columns) {
    const double dateWidth = writer.DateWidth();
    worksheet_set_column(sheet, 0, 0, Width(writer.nameWidth), nullptr);
    worksheet_set_column(sheet, 1, 1, 9, nullptr);
    worksheet_set_column(sheet, 2, 3, dateWidth, nullptr);
    for (std::size_t b = 0; b < columns.bests; ++b) {
        const lxw_col_t at = BestColumn(b);
        worksheet_set_column(sheet, at, at, 16, nullptr);
        worksheet_set_column(sheet, at + 1, at + 1, 10, nullptr);
        worksheet_set_column(sheet, at + 2, at + 2, dateWidth, nullptr);
    }
    // The last column is inclusive, hence the - 1.
    if (writer.anyStrength) worksheet_set_column(sheet, columns.reps, columns.reps + kMaxEstimateReps - 1, 8, nullptr);
}

// Why exercises have no sheet: the workbook's limit, or the process's open files.
std::string LeftOutNote(const Writer& writer) {
    const std::size_t leftOut = writer.leftOut;
    return std::to_string(leftOut) +
           (leftOut == 1 ? " exercise has no sheet of its own" : " exercises have no sheet of their own") +
           (writer.leftOutForLimit
                ? ": at most " + std::to_string(kExerciseSheetsMax) + " exercises, those with the most entries, get one."
                : std::string(": the process may not open a file for every sheet.")) +
           " The Log holds all their rows.";
}

// Beneath the rows: how the bests are made, and what was cut or left out.
std::vector<std::string> Notes(const Writer& writer, const SummaryColumns& columns) {
    std::vector<std::string> notes;
    if (columns.bests > 0) {
        notes.push_back("Best, Value, On: each measure's best (the highest; the lowest for Pace and Min HR Resting) and "
                        "the date it was first reached. The exercise sheets mark in New Best each entry that beat a best "
                        "of the entries before it.");
    }
    if (writer.anyStrength) {
        notes.push_back(kOneRepMaxNote);
        notes.push_back("1 rep to 10 reps: the heaviest weight lifted for exactly that many reps in a set.");
    }
    const std::vector<LogSheet>& logSheets = writer.logSheets;
    // The first Log sheet needs no mention. Two sheets name just the second; three name the second
    // "to" the third.
    if (logSheets.size() > 1) {
        notes.push_back("The Log rows continue on " + logSheets[1].name +
                        (logSheets.size() > 2 ? " to " + logSheets.back().name : std::string()) + ": a sheet holds " +
                        std::to_string(writer.rowsPerSheet) + " rows beneath its header.");
    }
    const std::size_t cut = writer.cutTexts;
    if (cut > 0) {
        notes.push_back(std::to_string(cut) + (cut == 1 ? " text was" : " texts were") +
                        " longer than a cell holds and cut at " + std::to_string(kCellTextMax) + " characters.");
    }
    if (writer.leftOut > 0) notes.push_back(LeftOutNote(writer));
    return notes;
}

}  // namespace

void Writer::WriteSummary() {
    // Looked up, not added: the sheet must already be in the book under this name, or the library
    // returns null.
    lxw_worksheet* sheet = workbook_get_worksheet_by_name(book, kSummaryName);
    SummaryColumns columns;
    WriteHeader(sheet, SummaryTitles(*this, columns));
    lxw_row_t row = 1;
    for (const ExercisePlan& plan : plans) WriteRow(*this, sheet, row++, plan, columns);
    // The filter ends at the last exercise, so sorting leaves the notes alone. With three
    // exercises it covers rows 0 to 3, row 4 stays blank and the notes start at row 5.
    worksheet_autofilter(sheet, 0, 0, row - 1, static_cast<lxw_col_t>(columns.count - 1));
    SetWidths(*this, sheet, columns);
    // Built after the rows, so that texts cut while writing them are in the count.
    const std::vector<std::string> notes = Notes(*this, columns);
    row += notes.empty() ? 0 : 1;
    for (const std::string& note : notes) Check(worksheet_write_string(sheet, row++, 0, note.c_str(), nullptr));
}

}  // namespace exports::workbook
