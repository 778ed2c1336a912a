// The Summary: tables one under another, none wider than kSummaryColumns, so that it
// reads at 100% and prints one page wide at a size one can read:
//   Exercises   one row per exercise: its link, kind, entries, first and last date
//   Rep maxima  per strength exercise the heaviest weight for 1 to 10 reps, and when
//   Bests       one row per exercise and measure that sets records, with the sheet's
//               filter; last, since it is the longest and its header is the one
//               repeated on every page it prints on
// and the notes on how the measures are made beneath.
#include <algorithm>
#include <array>
#include <cstring>

#include "workbook/SheetNames.h"
#include "workbook/WorkbookWriter.h"

namespace workbook {
namespace {

constexpr lxw_col_t kSummaryColumns = 12;
// A note's line, cut at a space: it stays within the tables' width on paper.
constexpr std::size_t kNoteLine = 110;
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

private:
    std::array<double, kSummaryColumns> of{};
};

class Summary {
public:
    Summary(Writer& writer, lxw_worksheet* sheet) : writer(writer), sheet(sheet) {}
    void Write();

private:
    // `numbers`: the columns whose cells are numbers or dates, whose titles stand over
    // them on the right; `apart`: the texts beside them, set apart from them.
    void Titles(const char* table, const std::vector<std::string>& titles, std::uint32_t numbers,
                std::uint32_t apart = 0);
    void WriteName(const ExercisePlan& plan);
    void WriteDate(lxw_col_t column, std::uint32_t date) {
        writer.Check(worksheet_write_number(sheet, row, column, DateSerial(date), writer.dayFormat));
    }
    void WriteExercises();
    void WriteRepMaxima();
    void WriteBests();
    void WriteNotes();

    Writer& writer;
    lxw_worksheet* const sheet;
    lxw_row_t row = 0;
    Widths widths;
};

void Summary::Write() {
    WriteExercises();
    if (writer.anyStrength) WriteRepMaxima();
    WriteBests();
    WriteNotes();
    widths.Set(sheet);
}

// A table's name, then its header row.
void Summary::Titles(const char* table, const std::vector<std::string>& titles, std::uint32_t numbers,
                     std::uint32_t apart) {
    writer.Check(worksheet_write_string(sheet, row++, 0, table, writer.titleFormat));
    for (std::size_t c = 0; c < titles.size(); ++c) {
        lxw_format* format = (numbers >> c & 1U) != 0 ? writer.numberHeaderFormat
                             : (apart >> c & 1U) != 0 ? writer.apartHeaderFormat
                                                      : writer.headerFormat;
        writer.Check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), titles[c].c_str(), format));
        widths.NeedText(static_cast<lxw_col_t>(c), titles[c].size());
    }
}

// The name, a link to its sheet where it has one.
void Summary::WriteName(const ExercisePlan& plan) {
    if (!plan.sheet.empty()) {
        const std::string target = "internal:" + QuotedSheetName(plan.sheet) + "!A1";
        // A link needs a text: an exercise without a name shows its sheet's name.
        const std::string& text = plan.name.empty() ? plan.sheet : plan.name;
        writer.Check(worksheet_write_url_opt(sheet, row, 0, target.c_str(), writer.linkFormat, text.c_str(), nullptr));
        // The link stays; its text is written again in runs when it must be.
        if (EscapeFreePieces(text).size() > 1) writer.WriteText(sheet, row, 0, text, writer.linkFormat);
    } else if (!plan.name.empty()) {
        writer.WriteText(sheet, row, 0, plan.name, nullptr);
    }
}

void Summary::WriteExercises() {
    Titles("Exercises", {"Exercise", "Kind", "Entries", "First date", "Last date"}, 0b11100);
    for (std::size_t section = 0; section < writer.plans.size(); ++section) {
        const ExercisePlan& plan = writer.plans[section];
        ++row;
        WriteName(plan);
        const char* kind = KindOf(writer.log.GetExercise(section).enabled);
        writer.Check(worksheet_write_string(sheet, row, 1, kind, nullptr));
        widths.NeedText(1, std::strlen(kind));
        writer.Check(worksheet_write_number(sheet, row, 2, plan.dataRows, nullptr));
        if (plan.dataRows > 0) {
            WriteDate(3, plan.firstDate);
            WriteDate(4, plan.lastDate);
        }
    }
    widths.Need(0, Width(std::min(writer.nameWidth, kNameWidthMax)));
    widths.Need(3, kDayWidth);
    widths.Need(4, kDayWidth);
    row += 2;
}

void Summary::WriteRepMaxima() {
    std::vector<std::string> titles = {"Exercise", ""};
    for (int r = 1; r <= kMaxEstimateReps; ++r) titles.push_back(std::to_string(r) + (r == 1 ? " rep" : " reps"));
    Titles("Rep maxima", titles, 0b111111111100);
    for (const ExercisePlan& plan : writer.plans) {
        if (!plan.strength || std::none_of(plan.repMaxHeld, plan.repMaxHeld + kMaxEstimateReps, [](bool b) { return b; })) {
            continue;
        }
        ++row;
        WriteName(plan);
        writer.Check(worksheet_write_string(sheet, row, 1, "Weight", nullptr));
        for (int r = 0; r < kMaxEstimateReps; ++r) {
            if (!plan.repMaxHeld[r]) continue;
            const double weight = plan.repMax[r];
            writer.Check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(2 + r), weight,
                                                writer.NumberFormat(AsEnteredFormat(weight))));
        }
        ++row;
        writer.Check(worksheet_write_string(sheet, row, 1, "On", nullptr));
        for (int r = 0; r < kMaxEstimateReps; ++r) {
            if (plan.repMaxHeld[r]) WriteDate(static_cast<lxw_col_t>(2 + r), plan.repMaxDate[r]);
        }
    }
    for (lxw_col_t c = 2; c < kSummaryColumns; ++c) widths.Need(c, kDayWidth);
    row += 2;
}

void Summary::WriteBests() {
    Titles("Bests", {"Exercise", "Measure", "Best", "Best is", "Reached on", "From set", "Previous best",
                     "Previous on"}, 0b11010100, 0b101000);
    const lxw_row_t header = row;
    for (const ExercisePlan& plan : writer.plans) {
        for (const Best& best : plan.bests) {
            ++row;
            // As the Exercises table names it: an exercise without a name by its sheet's.
            const std::string& name = plan.name.empty() ? plan.sheet : plan.name;
            if (!name.empty()) writer.WriteText(sheet, row, 0, name, nullptr);
            writer.Check(worksheet_write_string(sheet, row, 1, best.measure.title.c_str(), nullptr));
            widths.NeedText(1, best.measure.title.size());
            writer.Check(worksheet_write_number(sheet, row, 2, best.value, writer.ValueFormat(best.measure, best.value)));
            // Texts beside numbers stand apart from them.
            writer.Check(worksheet_write_string(sheet, row, 3, best.measure.direction, writer.recordFormat));
            WriteDate(4, best.date);
            if (!best.from.empty()) {
                writer.Check(worksheet_write_string(sheet, row, 5, best.from.c_str(), writer.recordFormat));
                widths.NeedText(5, best.from.size());
            }
            if (best.replaced) {
                writer.Check(
                    worksheet_write_number(sheet, row, 6, best.before, writer.ValueFormat(best.measure, best.before)));
                WriteDate(7, best.beforeDate);
            }
        }
    }
    widths.Need(4, kDayWidth);
    widths.Need(7, kDayWidth);
    worksheet_autofilter(sheet, header, 0, row, 7);
    SetUpPrinting(sheet, header);
    row += 2;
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

// How the bests are made, and what was cut or left out.
std::vector<std::string> Notes(const Writer& writer) {
    std::vector<std::string> notes;
    notes.emplace_back("Bests: each measure's best and the date it was first reached; Best is says which way is better "
                       "(for Pace the lowest, the fastest; for Min HR Resting the lowest). From set: the set an estimate "
                       "or a top set came from. Previous best: the best it beat, and when that was reached. The exercise "
                       "sheets mark in New Best each entry that beat a best of the entries before it.");
    if (writer.anyStrength) {
        notes.emplace_back(kOneRepMaxNote);
        notes.emplace_back("Rep maxima: the heaviest weight lifted for exactly 1 to 10 reps in a set, and the date it "
                           "was first lifted.");
    }
    const std::vector<LogSheet>& logSheets = writer.logSheets;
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
    if (writer.weeksLeftOut > 0) {
        notes.push_back("The Weeks sheet holds its first " + std::to_string(writer.rowsPerSheet) + " rows; " +
                        std::to_string(writer.weeksLeftOut) +
                        (writer.weeksLeftOut == 1 ? " week" : " weeks") +
                        " of the exercises after them are left out (a sheet holds no more).");
    }
    return notes;
}

// A note in lines of at most kNoteLine characters, cut at spaces.
std::vector<std::string> LinesOf(const std::string& note) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (note.size() - begin > kNoteLine) {
        std::size_t cut = note.rfind(' ', begin + kNoteLine);
        if (cut == std::string::npos || cut <= begin) cut = begin + kNoteLine;
        lines.push_back(note.substr(begin, cut - begin));
        begin = note[cut] == ' ' ? cut + 1 : cut;
    }
    lines.push_back(note.substr(begin));
    return lines;
}

void Summary::WriteNotes() {
    for (const std::string& note : Notes(writer)) {
        for (const std::string& line : LinesOf(note)) {
            writer.Check(worksheet_write_string(sheet, row++, 0, line.c_str(), nullptr));
        }
    }
}

}  // namespace

void Writer::WriteSummary() { Summary(*this, workbook_get_worksheet_by_name(book, kSummaryName)).Write(); }

}  // namespace workbook
