#pragma once
// The files korvel-export writes, each into its target through a replacement (a complete
// new file in the old one's place, never a half-written one) or to standard output where
// the target is empty.
#include <cstdint>
#include <string>

#include "cli/Progress.h"
#include "exports/Csv.h"
#include "training/ExerciseLog.h"
#include "training/Units.h"

namespace exports {

// The workbook of `log` into `target`; `clock` (seconds since 1904, 0: now) its creation
// time, `units` those the user declared.
bool WriteWorkbookTo(const training::ExerciseLog& log, const std::string& target, std::uint64_t clock,
                     const training::Units& units, command_line::Progress& progress, std::string& error);

// The CSV that `write` writes (WriteCsv, WriteMeasuresCsv) into `target`.
bool WriteCsvTo(const training::ExerciseLog& log, const std::string& target, const CsvOptions& options,
                command_line::Progress& progress, std::string& error, decltype(&WriteCsv) write);

// The HotSync's export of the image at `imagePath` into `target`. The image is read
// again, by the emulated handheld, as a HotSync reads it.
bool WriteHotSyncExportTo(const std::string& imagePath, const std::string& target, std::string& error);

}  // namespace exports
