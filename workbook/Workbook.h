#pragma once
// The exercise log as a typed workbook (.xlsx), written with libxlsxwriter in its
// constant-memory mode, a file of this folder per sheet:
//   "Summary"  the exercises with their links, kinds and dates, the rep maxima and the
//              bests; below, how they are made and what was cut or left out (Summary.cpp)
//   "Weeks"    one row per exercise and ISO week, each measure added up (WeeksSheet.cpp)
//   "Log"      one row per set of every entry, in date order ("Log 2", ... past a
//              sheet's rows) (LogSheets.cpp)
//   one sheet per exercise with entries: one row per entry in date order with its
//              measures (training/MeasureTable.h), the bests it set, its texts, and
//              charts over time of up to three measures chosen by meaning
//              (ExerciseSheet.cpp, Charts.cpp)
// Every sheet prints landscape on A4, one page wide, its header row on every page.
// Dates are date cells, numbers numeric cells, texts text cells (UTF-8 from
// Windows-1252); nothing is shown as "X".
#include <cstdint>
#include <ctime>
#include <string>

#include "cli/Progress.h"
#include "training/ExerciseLog.h"
#include "training/Units.h"

namespace workbook {

// The rows beneath the header of a sheet: a sheet holds 1,048,576 rows.
constexpr std::uint64_t kSheetDataRows = 1048575;
// The characters a cell holds; longer texts are cut there.
constexpr std::size_t kCellTextMax = 32767;
// The exercises that get a sheet of their own, at most: those with the most entries (a
// workbook of many thousands of sheets is one that readers cannot load, and its writer's
// memory grows with every sheet). The others keep their rows on the Log and their line
// on the Summary.
constexpr std::size_t kExerciseSheetsMax = 1000;

struct WorkbookOptions {
    // Log rows per "Log" sheet beneath its header; smaller only in tests.
    std::uint64_t logRowsPerSheet = kSheetDataRows;
    // How many files the process may still open; 0: found from the process's limit.
    std::size_t openFileBudget = 0;
    // Told of each exercise written and of the file's compression; may be null.
    command_line::Progress* progress = nullptr;
    // The workbook's creation time (Unix seconds); 0: now.
    std::time_t created = 0;
    // The units the user declared for the values as entered.
    training::Units units;
};

// Writes the workbook to `path` (created or truncated). False, with `error`, when it
// could not be written completely.
bool WriteWorkbook(const training::ExerciseLog& log, const std::string& path, const WorkbookOptions& options, std::string& error);

// Raises the process's limit of open files as far as it goes (constant-memory mode holds
// one open file per sheet): the soft limit to the hard one, or on Windows the C
// runtime's own limit of streams (_setmaxstdio); the files the process may still
// open, with a few kept back.
std::size_t RaiseOpenFileLimit();

}  // namespace workbook
