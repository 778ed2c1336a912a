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
#include <string>

#include "abi/ConduitExports.h"
#include "conduit/ReadAndExport.h"
#include "conduit/WorkbookStep.h"
#include "databases/HandheldDatabase.h"
#include "korvel/HotSyncTexts.h"
#include "logging/SyncLogger.h"

namespace {

constexpr const char* kProgressText = "Exporting Korvel data to file...";

void RunHotSync(ProgressCallback progress, SyncProperties& properties) {
    HandheldDatabase handheld;
    ExportFile exportFile;
    SyncLogger logger;
    logger.SetProgressCallback(progress);
    if (properties.syncType == kSyncDoNothing) return;

    logger.ReportProgress(kProgressText);
    const bool exported = conduit::ReadAndExport(handheld, exportFile, properties, &logger).outcome ==
                          conduit::ExportOutcome::kWritten;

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
            conduit::PathInUserDirectory(properties, korvel::kBackupSubdirectory, korvel::kBackupFileName) +
            " was left as it was." +
            (handheld.BackupWasInUse() ? std::string(" ") + korvel::kInUseSentence : std::string());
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
