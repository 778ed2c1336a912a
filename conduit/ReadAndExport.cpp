#include "conduit/ReadAndExport.h"

#include <cstdint>

#include "korvel/HotSyncTexts.h"
#include "korvel/LogDatabase.h"

namespace conduit {
namespace {

constexpr const char* kNotOpened = "Korvel data not exported: the handheld database could not be read.";
constexpr const char* kDesktopOverwrites = "Korvel data not exported: Desktop overwrites handheld was chosen.";

// What every "not exported" entry ends with.
std::string KeptSuffix() { return std::string(" ") + korvel::kExportFileName + " was left as it was."; }

// Why the database of the log's name is not the log, for the log entry.
std::string ForeignEntry(const DatabaseListEntry& entry) {
    const std::uint16_t attributes = entry.attributes;
    const std::string what = (attributes & korvel::kResourceDatabase) != 0
                                 ? std::string("a resource database")
                                 : "creator " + korvel::CodeText(entry.creator) + ", type " +
                                       korvel::CodeText(entry.type);
    return std::string("Korvel data not exported: the database ") + korvel::kDatabaseName +
           " on the handheld is not the exercise log (" + what + ")." + KeptSuffix();
}

std::string ExportFailedEntry(const SyncProperties& properties, bool inUse) {
    return "Korvel data export failed: " + PathInUserDirectory(properties, "", korvel::kExportFileName) +
           " could not be written." + (inUse ? std::string(" ") + korvel::kInUseSentence : std::string());
}

// Whether the export may be written after this reading. Without its record count the
// database cannot say how much of it was read; nor can a database the list could not
// vouch for.
ExportOutcome Judge(const HandheldDatabase& handheld, std::int32_t syncTypeBefore) {
    if (handheld.GetListing() == HandheldDatabase::Listing::kForeign) return ExportOutcome::kForeign;
    const HandheldDatabase::Reading reading = handheld.GetReading();
    if (reading == HandheldDatabase::Reading::kNotRead) return ExportOutcome::kNotRead;
    if (syncTypeBefore == kSyncDesktopOverwrites) return ExportOutcome::kDesktopOverwrites;
    if (reading == HandheldDatabase::Reading::kShort) return ExportOutcome::kShort;
    return ExportOutcome::kWritten;
}

// The export's one entry.
std::string Entry(const ExportRun& run, const HandheldDatabase& handheld, const ExportFile& exportFile,
                  const SyncProperties& properties) {
    switch (run.outcome) {
    case ExportOutcome::kWritten:
        return korvel::kExportedEntry;
    case ExportOutcome::kForeign:
        return ForeignEntry(handheld.GetListedEntry());
    case ExportOutcome::kNotRead:
        return kNotOpened + KeptSuffix();
    case ExportOutcome::kDesktopOverwrites:
        return kDesktopOverwrites + KeptSuffix();
    case ExportOutcome::kShort:
        return "Korvel data not exported: only " + std::to_string(run.recordsRead) + " of " +
               std::to_string(handheld.GetReportedRecordCount()) + " records could be read." + KeptSuffix();
    case ExportOutcome::kNotWritten:
        break;
    }
    return ExportFailedEntry(properties, exportFile.WasInUse());
}

}  // namespace

ExportRun ReadAndExport(HandheldDatabase& handheld, ExportFile& exportFile, SyncProperties& properties,
                        SyncLogger* logger) {
    handheld.SetCreator(korvel::kCreator);
    handheld.SetType(korvel::kType);
    handheld.SetDatabaseName(korvel::kDatabaseName);
    handheld.SetSyncProperties(&properties);
    // The open failure is the user's to see; it comes before the export's entry.
    handheld.SetLogger(logger);
    const std::int32_t syncTypeBefore = properties.syncType;
    handheld.ReadAllRecords();
    // The backup opens nothing the reading could not: one report of a failed open is enough.
    handheld.SetLogger(nullptr);

    exportFile.SetSyncProperties(&properties);
    exportFile.SetFileName(korvel::kExportFileName);
    exportFile.TakeRecords(handheld.GetRecords());
    ExportRun run;
    run.recordsRead = exportFile.GetRecords().Count();
    run.outcome = Judge(handheld, syncTypeBefore);
    if (run.outcome == ExportOutcome::kWritten && !exportFile.WriteExport()) run.outcome = ExportOutcome::kNotWritten;
    if (logger != nullptr) logger->LogMessage(Entry(run, handheld, exportFile, properties).c_str());
    // The backup reads the handheld again: the records need not be held beside its copies.
    exportFile.ClearRecords();
    return run;
}

std::string PathInUserDirectory(const SyncProperties& properties, const char* subdirectory, const char* name) {
    char path[DesktopFile::kPathSize];
    if (!DesktopFile::ComposePath(&properties, subdirectory, name, path, sizeof path)) return name;
    return path;
}

}  // namespace conduit
