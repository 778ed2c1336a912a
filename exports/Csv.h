#pragma once
// The workbook's "Log" rows as CSV (RFC 4180): UTF-8 without a byte-order mark, a
// header row, CRLF after every row, a field quoted when it holds a comma, a quote, CR
// or LF. Columns: Exercise, Date, Set, then each value column that an exercise with
// rows enables, in column order, then Entry ID and Exercise ID (the handheld's record
// IDs, as stored: a file that repeats one repeats it here). Rows in the Log's order
// (ExerciseLog::DateOrder). Dates are ISO 8601 YYYY-MM-DDTHH:MM:SS on every row; reals
// the shortest text that reads back to the same double (NaN and the infinities empty);
// texts whole, however long.
#include <cstdio>
#include <string>

#include "training/ExerciseLog.h"
#include "training/Units.h"
#include "cli/Progress.h"

namespace exports {

// A text cell that begins with '=', '+', '-', '@', a tab or a carriage return is what a
// spreadsheet's import takes for a formula: a backup handed on could carry one. Such a
// text gets a leading apostrophe unless `rawText` asks for the texts exactly as stored
// (for analysis tools). Numbers and dates are never touched.
struct CsvOptions {
    bool rawText = false;
    // The measures CSV's titles name the units the user declared (values as stored).
    training::Units units;
};

// Writes the CSV to `out`, telling `progress` (when not null) of each exercise; false,
// with `error` (the system's reason), when a write failed.
bool WriteCsv(const training::ExerciseLog& log, std::FILE* out, std::string& error, command_line::Progress* progress = nullptr,
              const CsvOptions& options = {});

// The measures CSV, in the same form: one row per entry in the Log's order, with
// Exercise, Date, then each measure (exports/Measures.h) that an exercise with rows has,
// in EveryMeasure's order (empty where the entry's exercise has none or the entry holds
// none), New Best (the bests the entry beat, as its exercise sheet marks them), Entry ID
// and Exercise ID. The measures are computed, so their texts are the shortest that read
// back to the computed double.
bool WriteMeasuresCsv(const training::ExerciseLog& log, std::FILE* out, std::string& error, command_line::Progress* progress = nullptr,
                      const CsvOptions& options = {});

// `text` as a text cell of the CSV is written: with the apostrophe above, unless raw.
std::string CsvCellText(const std::string& text, const CsvOptions& options);

}  // namespace exports
