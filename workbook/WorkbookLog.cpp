/*
 * Writes the training entries in time order, one row per set, going on to a further sheet whenever
 * one is full. SplitLog comes first: it works out from the row counts how many sheets there are
 * and which value columns each one shows. WriteLogHeaders fills row 0, WriteLog then decodes the
 * entries and puts out their rows, and FinishLog sets the widths gathered on the way. The planned
 * split and the written rows have to agree, since the cursor walks through the sheets that
 * SplitLog laid out.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include "workbook/WorkbookWriter.h"

namespace workbook {
namespace {

using korvel::ColumnKind;
using korvel::kColumnCount;
using korvel::kColumns;

// Entries between two reports of progress.
constexpr std::size_t kProgressEntries = 4096;

std::size_t RealWidth(double value) {
    char text[32];
    // The shortest form that reads back as the same double: 4 characters for 82.5, and at most 24
    // for any double, so the buffer is large enough.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return static_cast<std::size_t>(result.ptr - text);
}

std::size_t IntegerWidth(long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return static_cast<std::size_t>(result.ptr - text);
}

// A width in characters as it is kept: at most 255.
void Widen(std::uint8_t& kept, std::size_t width) {
    // Without the cap a width of 300 would wrap to 44 in the byte. Width() stops at kMaxWidth
    // anyway.
    kept = static_cast<std::uint8_t>(std::max<std::size_t>(kept, std::min<std::size_t>(width, 255)));
}

// Where the Log's rows go on: its sheet, and the last row written there.
struct LogCursor {
    std::size_t sheet = 0;
    // Row 0 is the header, so 0 also means that the sheet has no data row yet.
    std::uint64_t row = 0;
};

// The columns' widths, and the texts cut, as the rows are written: the widths go out
// with the sheets at the end.
void NoteWidths(Writer& writer, ExercisePlan& plan, const DecodedEntry& entry) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (entry.values[c] == nullptr) continue;
        std::size_t width = 0;
        if (kColumns[c].kind == ColumnKind::Text) {
            // Counted here, once per entry and text column, because WriteRows repeats the same
            // text for every set.
            if (entry.textLength[c] > kCellTextMax) ++writer.cutTexts;
            width = entry.textLength[c];
            Widen(plan.widths[c], width);
        } else {
            const bool real = korvel::IsReal(kColumns[c].kind);
            for (std::size_t i = 0; i < entry.Count(c); ++i) {
                width = std::max(width, real ? RealWidth(entry.Real(c, i)) : IntegerWidth(entry.Integer(c, i)));
            }
        }
        Widen(writer.logWidths[c], width);
    }
}

// One row per set (one for an entry of none), each with the entry's single values.
void WriteRows(Writer& writer, const ExercisePlan& plan, const DecodedEntry& entry, LogCursor& at) {
    // Texts are converted once per entry, not once per set.
    std::string texts[kColumnCount];
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (entry.values[c] != nullptr && kColumns[c].kind == ColumnKind::Text) texts[c] = CellText(entry.Text(c));
    }
    const std::uint32_t rows = entry.sets == 0 ? 1 : entry.sets;
    const double date = DateSerial(entry.date);
    for (std::uint32_t set = 0; set < rows; ++set) {
        // Checked before a row is written, so the cursor moves on only when there is a row to
        // place. At 1000 rows per sheet the 1001st becomes row 1 of the next sheet.
        if (at.row == writer.rowsPerSheet) {
            ++at.sheet;
            at.row = 0;
        }
        LogSheet& target = writer.logSheets[at.sheet];
        const auto row = static_cast<lxw_row_t>(++at.row);
        if (!plan.name.empty()) writer.WriteText(target.sheet, row, 0, plan.name, nullptr);
        writer.Check(worksheet_write_number(target.sheet, row, 1, date, writer.dateFormat));
        if (entry.sets > 0) writer.Check(worksheet_write_number(target.sheet, row, 2, set + 1, nullptr));
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (entry.values[c] == nullptr || target.column[c] < 0) continue;
            const auto column = static_cast<lxw_col_t>(target.column[c]);
            const ColumnKind kind = kColumns[c].kind;
            if (kind == ColumnKind::Text) {
                if (!texts[c].empty()) writer.WriteText(target.sheet, row, column, texts[c], nullptr);
                continue;
            }
            // An entry without sets has no element to read in a per-set column; its one row
            // carries just the single values.
            if (korvel::IsPerSet(kind) && entry.sets == 0) continue;
            const std::size_t i = korvel::IsPerSet(kind) ? set : 0;
            const double value = korvel::IsReal(kind) ? entry.Real(c, i) : entry.Integer(c, i);
            // A number cell cannot hold infinity or NaN, so such a value leaves its cell blank.
            if (std::isfinite(value)) writer.Check(worksheet_write_number(target.sheet, row, column, value, nullptr));
        }
    }
}

}  // namespace

void Writer::SplitLog() {
    const std::uint64_t perSheet = rowsPerSheet;
    // Rounded up: 2500 rows at 1000 per sheet need 3 sheets. An empty log still gets one sheet for
    // the header.
    const std::uint64_t sheets = totalLogRows == 0 ? 1 : (totalLogRows + perSheet - 1) / perSheet;
    logSheets.resize(static_cast<std::size_t>(sheets));
    for (std::size_t s = 0; s < logSheets.size(); ++s) {
        logSheets[s].name = s == 0 ? std::string(kLogName) : std::string(kLogName) + " " + std::to_string(s + 1);
    }
    // Each sheet shows the columns that the exercises with rows on it enable.
    std::uint64_t before = 0;
    for (const LogRow& at : byTime) {
        const std::uint64_t rows = log.LogRowsOf(at.entry);
        const std::uint8_t* enabled = log.GetExercise(at.section).enabled;
        // An entry's rows may straddle sheets: 20 rows after 990 others, at 1000 per sheet, mark
        // sheets 0 and 1. LogRowsOf has to give at least 1 and the same count as WriteRows puts
        // out, or masks and rows drift apart.
        for (std::uint64_t s = before / perSheet; s <= (before + rows - 1) / perSheet; ++s) {
            for (int b = 0; b < 4; ++b) logSheets[static_cast<std::size_t>(s)].mask[b] |= enabled[b];
        }
        before += rows;
    }
    for (LogSheet& sheet : logSheets) {
        sheet.columns = kLogFixed;
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            sheet.column[c] = korvel::HasColumn(sheet.mask, kColumns[c]) ? static_cast<int>(sheet.columns++) : -1;
        }
    }
}

void Writer::WriteLogHeaders() {
    for (LogSheet& sheet : logSheets) {
        std::vector<std::string> titles = {"Exercise", "Date", "Set"};
        // The same order as the numbering in SplitLog, so each title lands in its column[c] after
        // the three fixed ones.
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (sheet.column[c] >= 0) titles.push_back(kColumns[c].header);
        }
        WriteHeader(sheet.sheet, titles);
    }
}

void Writer::WriteLog() {
    DecodedEntry entry;
    LogCursor at;
    for (std::size_t n = 0; n < byTime.size(); ++n) {
        if (options.progress != nullptr && n % kProgressEntries == 0) {
            options.progress->Step("writing the log, entry", n + 1, byTime.size());
        }
        ExercisePlan& plan = plans[byTime[n].section];
        log.Decode(byTime[n].entry, log.GetExercise(byTime[n].section).enabled, entry);
        NoteWidths(*this, plan, entry);
        WriteRows(*this, plan, entry, at);
    }
    // The last sheet's rows, and the full ones before it.
    for (std::size_t s = 0; s < logSheets.size(); ++s) {
        // With an empty log at.row is still 0, and the filter covers the header alone.
        const std::uint64_t rows = s < at.sheet ? rowsPerSheet : at.row;
        worksheet_autofilter(logSheets[s].sheet, 0, 0, static_cast<lxw_row_t>(rows), logSheets[s].columns - 1);
    }
}

void Writer::FinishLog() {
    for (const LogSheet& sheet : logSheets) {
        worksheet_set_column(sheet.sheet, 0, 0, Width(nameWidth), nullptr);
        worksheet_set_column(sheet.sheet, 1, 1, DateWidth(), nullptr);
        worksheet_set_column(sheet.sheet, 2, 2, 5, nullptr);
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (sheet.column[c] < 0) continue;
            const auto at = static_cast<lxw_col_t>(sheet.column[c]);
            // The Log sheets share logWidths, so a column is equally wide on each sheet that shows
            // it, wherever its longest value stands.
            worksheet_set_column(sheet.sheet, at, at,
                                 Width(std::max<std::size_t>(std::strlen(kColumns[c].header), logWidths[c])), nullptr);
        }
    }
}

}  // namespace workbook
