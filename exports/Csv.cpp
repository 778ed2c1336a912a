/*
 * Turns an exercise log into CSV text with one row per set. WriteCsv takes the row order from the
 * log, merges the column masks of the exercises in it, and lays out the header and the rows from
 * that one mask, so cells stay under their titles. Each entry is decoded into a buffer shared by
 * the whole loop, its texts are converted, and then its rows go out. CsvOut remembers a failed
 * write, which ends the loop and is reported by Finish.
 */
#include "exports/Csv.h"

#include <vector>

#include "charset/Windows1252.h"
#include "exports/CsvOut.h"

namespace exports {

using training::DecodedEntry;
using training::ExerciseLog;
using training::LogRow;
using command_line::Progress;
namespace {

using korvel::ColumnKind;
using korvel::kColumnCount;
using korvel::kColumns;
using csv::CsvOut;
using csv::IsoDate;

// The value columns of every exercise that has rows.
void ColumnsOfRows(const ExerciseLog& log, const std::vector<LogRow>& order, std::uint8_t* mask) {
    // An exercise comes up once for each of its rows; repeating the OR changes nothing.
    for (const LogRow& at : order) {
        const std::uint8_t* enabled = log.GetExercise(at.section).enabled;
        for (int b = 0; b < 4; ++b) mask[b] |= enabled[b];
    }
}

void WriteHeader(CsvOut& out, const std::uint8_t* mask) {
    // Raw, because Text would quote the whole string for its commas and make one cell of it.
    out.Raw("Exercise,Date,Set");
    for (const korvel::Column& column : kColumns) {
        if (!korvel::HasColumn(mask, column)) continue;
        out.Separator();
        out.Text(column.header);
    }
    for (const char* title : {"Entry ID", "Exercise ID"}) {
        out.Separator();
        out.Text(title);
    }
    out.EndRow();
}

// Texts are converted once per entry, not once per set.
void ConvertTexts(const DecodedEntry& entry, std::string* texts) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        texts[c].clear();
        if (entry.values[c] != nullptr && kColumns[c].kind == ColumnKind::Text) {
            texts[c] = windows1252::ToUtf8(entry.Text(c), windows1252::Mode::kDisplay);
        }
    }
}

// Column c of the entry's row for `set`: a per-set value from that set.
void WriteValue(CsvOut& out, const DecodedEntry& entry, const std::string* texts, std::size_t c, std::uint32_t set) {
    // The caller has already written the separator, so returning here leaves an empty cell and the
    // later columns keep their places.
    if (entry.values[c] == nullptr) return;
    const ColumnKind kind = kColumns[c].kind;
    if (kind == ColumnKind::Text) {
        out.Text(texts[c]);
        return;
    }
    // An entry without sets still gets a row, but it has no set 0 to read from.
    if (korvel::IsPerSet(kind) && entry.sets == 0) return;
    // A value that is not per set is read at index 0 and so repeats on each row of the entry.
    const std::size_t i = korvel::IsPerSet(kind) ? set : 0;
    if (korvel::IsReal(kind)) {
        out.Real(entry.Real(c, i));
    } else {
        out.Integer(entry.Integer(c, i));
    }
}

// The entry's rows: one per set, one for an entry of none.
void WriteRows(CsvOut& out, const ExerciseLog& log, const LogRow& at, const DecodedEntry& entry,
               const std::string& name, const std::string* texts, const std::uint8_t* mask) {
    const std::string date = IsoDate(entry.date);
    // Three sets give three rows with Set 1, 2 and 3; no sets give one row with Set empty.
    const std::uint32_t rows = entry.sets == 0 ? 1 : entry.sets;
    for (std::uint32_t set = 0; set < rows; ++set) {
        out.Text(name);
        out.Separator();
        out.Raw(date);
        out.Separator();
        if (entry.sets > 0) out.Integer(static_cast<long>(set) + 1);
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (!korvel::HasColumn(mask, kColumns[c])) continue;
            out.Separator();
            WriteValue(out, entry, texts, c, set);
        }
        out.Separator();
        out.Integer(static_cast<long>(log.EntryId(at.entry)));
        out.Separator();
        out.Integer(static_cast<long>(log.ExerciseId(at.section)));
        out.EndRow();
    }
}

}  // namespace

std::string CsvCellText(const std::string& text, const CsvOptions& options) {
    // An empty text yields NUL, which matches none of the characters below, so it stays empty.
    const char first = text.empty() ? '\0' : text[0];
    const bool formula = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
    if (options.rawText || !formula) return text;
    // The stored text -5 becomes '-5. CsvOut::Text calls this before it looks for characters to
    // quote, so the apostrophe ends up inside the quotes.
    return "'" + text;
}

bool WriteCsv(const ExerciseLog& log, std::FILE* file, std::string& error, Progress* progress,
              const CsvOptions& options) {
    std::vector<LogRow> order;
    if (!log.DateOrder(order)) {
        error = "out of memory";
        return false;
    }
    // Must start at zero, since ColumnsOfRows only adds bits.
    std::uint8_t mask[4] = {};
    ColumnsOfRows(log, order, mask);
    CsvOut out(file, options);
    WriteHeader(out, mask);

    DecodedEntry entry;
    std::string texts[kColumnCount];
    std::string name;
    // The largest index stands for no section yet, so the first row converts its name.
    std::size_t named = static_cast<std::size_t>(-1);
    for (std::size_t n = 0; n < order.size() && !out.Failed(); ++n) {
        const LogRow& at = order[n];
        // Now and then: a report takes a lock.
        if (progress != nullptr && n % 4096 == 0) progress->Step("writing entry", n + 1, order.size());
        const ExerciseLog::Exercise exercise = log.GetExercise(at.section);
        // Consecutive rows of one exercise reuse the converted name.
        if (at.section != named) {
            name = windows1252::ToUtf8(exercise.name, windows1252::Mode::kDisplay);
            named = at.section;
        }
        log.Decode(at.entry, exercise.enabled, entry);
        ConvertTexts(entry, texts);
        WriteRows(out, log, at, entry, name, texts, mask);
    }
    // Finish flushes first, so a failure that shows only when buffered data is written out still
    // returns false.
    return out.Finish(error);
}

}  // namespace exports
