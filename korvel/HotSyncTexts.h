#pragma once
// The fixed names and log text of a HotSync run, shared by the run and by the hosts
// that tell from its log whether it succeeded. The database's own name is
// korvel::kDatabaseName.

namespace korvel {

constexpr const char* kExportFileName = "KorvelExport.xls";
constexpr const char* kBackupFileName = "Korvel_DB.pdb";
constexpr const char* kBackupSubdirectory = "Backup";
constexpr const char* kExportedEntry = "Korvel data exported successfully.";
// The workbook that the HotSync has korvel-export make from its backup, beside the
// export.
constexpr const char* kWorkbookFileName = "KorvelLog.xlsx";
// What an entry of a file that another program holds open ends with: the file stays
// as it was, and the user can do something about it.
constexpr const char* kInUseSentence = "It is open in another program: close it there and HotSync again.";

}  // namespace korvel
