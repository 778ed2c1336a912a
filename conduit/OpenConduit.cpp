// One HotSync of the conduit: read "Korvel Data" from the handheld, export it as the
// spreadsheet, back it up as a .pdb file, and say in the HotSync log what happened.
//
// The host learns nothing from the result (always 0 once the run starts), so the log
// is the user's only report, and it never calls a failure a success. A good file is
// never replaced by a worse one: when the records could not all be read (the database
// did not open, the action reads none, the reading stopped early) the previous export
// stays, and every file that could not be written is named in the log. A database of
// the log's name that the handheld's list does not show as the exercise log is neither
// exported nor backed up: its one entry says why.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "korvel/LogDatabase.h"
#include "abi/ConduitExports.h"
#include "korvel/HotSyncTexts.h"
#include "logging/SyncLogger.h"
#include "conduit/WorkbookStep.h"
#include "databases/HandheldDatabase.h"
#include "output/ExportFile.h"
#include "platform/Platform.h"

namespace {

constexpr const char* kProgressText = "Exporting Korvel data to file...";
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

// A file's path as the desktop file store builds it, for naming it in the log; the
// bare name when there is no path to build.
std::string PathInUserDirectory(const SyncProperties& properties, const char* subdirectory, const char* name) {
    char path[DesktopFile::kPathSize];
    if (!DesktopFile::ComposePath(&properties, subdirectory, name, path, sizeof path)) return name;
    return path;
}

std::string ExportFailedEntry(const SyncProperties& properties) {
    return "Korvel data export failed: " + PathInUserDirectory(properties, "", korvel::kExportFileName) +
           " could not be written.";
}

// Writes the export, or logs why the previous one was left as it was: exactly one
// entry, the success entry only when the new file replaced the old one; true then.
bool WriteExport(ExportFile& exportFile, const HandheldDatabase& handheld, std::int32_t syncTypeBefore,
                 const SyncLogger& logger, const SyncProperties& properties) {
    if (handheld.GetListing() == HandheldDatabase::Listing::kForeign) {
        logger.LogMessage(ForeignEntry(handheld.GetListedEntry()).c_str());
        return false;
    }
    // Without its record count the database cannot say how much of it was read; nor
    // can a database the list could not vouch for.
    const HandheldDatabase::Reading reading = handheld.GetReading();
    if (reading == HandheldDatabase::Reading::kNotRead) {
        logger.LogMessage((kNotOpened + KeptSuffix()).c_str());
        return false;
    }
    if (syncTypeBefore == kSyncDesktopOverwrites) {
        logger.LogMessage((kDesktopOverwrites + KeptSuffix()).c_str());
        return false;
    }
    if (reading == HandheldDatabase::Reading::kShort) {
        const std::string text = "Korvel data not exported: only " +
                                 std::to_string(exportFile.GetRecords().Count()) + " of " +
                                 std::to_string(handheld.GetReportedRecordCount()) + " records could be read." +
                                 KeptSuffix();
        logger.LogMessage(text.c_str());
        return false;
    }
    const bool written = exportFile.WriteExport();
    logger.LogMessage(written ? korvel::kExportedEntry : ExportFailedEntry(properties).c_str());
    return written;
}

void RunHotSync(ProgressCallback progress, SyncProperties& properties) {
    HandheldDatabase handheld;
    ExportFile exportFile;
    SyncLogger logger;
    logger.SetProgressCallback(progress);
    if (properties.syncType == kSyncDoNothing) return;

    logger.ReportProgress(kProgressText);

    handheld.SetCreator(korvel::kCreator);
    handheld.SetType(korvel::kType);
    handheld.SetDatabaseName(korvel::kDatabaseName);
    handheld.SetSyncProperties(&properties);
    // The open failure is the user's to see; it comes before the export's entry.
    handheld.SetLogger(&logger);
    const std::int32_t syncTypeBefore = properties.syncType;
    handheld.ReadAllRecords();
    // The backup opens nothing the reading could not: one report of a failed open is enough.
    handheld.SetLogger(nullptr);

    exportFile.SetSyncProperties(&properties);
    exportFile.SetFileName(korvel::kExportFileName);
    exportFile.TakeRecords(handheld.GetRecords());
    const bool exported = WriteExport(exportFile, handheld, syncTypeBefore, logger, properties);
    // The backup reads the handheld again: the records need not be held beside its copies.
    exportFile.ClearRecords();

    // What is not known to be the log is not backed up as the log either; the entry
    // above has said why.
    const HandheldDatabase::Listing listing = handheld.GetListing();
    const bool opened = handheld.GetHandle() != 0;
    const bool backupTried = listing != HandheldDatabase::Listing::kForeign &&
                             listing != HandheldDatabase::Listing::kUnconfirmed;
    const bool backupFailed =
        backupTried && handheld.BackupToPdb(korvel::kBackupFileName, korvel::kBackupSubdirectory) != 0;
    if (backupFailed && opened) {
        const std::string text =
            "Korvel backup failed: " +
            PathInUserDirectory(properties, korvel::kBackupSubdirectory, korvel::kBackupFileName) +
            " was left as it was.";
        logger.LogMessage(text.c_str());
    }

    handheld.Close();
    handheld.ClearRecords();
    // The workbook comes from the backup just written, after an export that was: the
    // three files then hold one database, whatever the handheld holds by now.
    if (exported && backupTried && !backupFailed && opened) {
        workbook_step::WriteWorkbook(properties, logger);
    }
}

}  // namespace

extern "C" std::int32_t KORVEL_CDECL OpenConduit(ProgressCallback progress, SyncProperties* properties) {
    if (progress == nullptr) return kConduitRefused;
    // A host that passes no record has given no action and no directory to work in.
    if (properties == nullptr) return kConduitRefused;
    RunHotSync(progress, *properties);
    return kConduitOk;
}
