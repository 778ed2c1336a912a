#pragma once
// The HotSync's first two steps: every record of "Korvel Data" read from the handheld,
// then the export written from them. The HotSync takes them with its logger;
// korvel-export's xls format takes them without one, so that its file is the HotSync's
// byte for byte.
#include <cstddef>
#include <string>

#include "abi/HostRecords.h"
#include "databases/HandheldDatabase.h"
#include "logging/SyncLogger.h"
#include "output/ExportFile.h"

namespace conduit {

// What became of the export. Every outcome but kWritten leaves the previous export as
// it was.
enum class ExportOutcome {
    kWritten,
    kForeign,            // the database of the log's name is not the exercise log
    kNotRead,            // it did not open, or could not say what it holds
    kDesktopOverwrites,  // the action exports nothing
    kShort,              // fewer records were read than it holds
    kNotWritten,         // the file could not be written
};

struct ExportRun {
    ExportOutcome outcome = ExportOutcome::kNotRead;
    std::size_t recordsRead = 0;
};

// Reads the log through `handheld` and writes it through `exportFile` (both named and
// given `properties` here) when every record was read and the action asks for it; the
// handheld stays open, for the backup, and the records are released. With a `logger`,
// the failed open is reported and the export gets exactly one entry, the success entry
// only when the new file replaced the old one.
//
// The caller keeps `exportFile` until the backup is written: the heap it leaves is what
// the backup's copies take, where a heap given back and grown again would fault in
// fresh pages (a third more page faults on a log of 65,000 records).
ExportRun ReadAndExport(HandheldDatabase& handheld, ExportFile& exportFile, SyncProperties& properties,
                        SyncLogger* logger);

// A file's path as the desktop file store builds it, for naming it in the log; the
// bare name when there is no path to build.
std::string PathInUserDirectory(const SyncProperties& properties, const char* subdirectory, const char* name);

}  // namespace conduit
