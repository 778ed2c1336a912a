#include "exports/Writers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "abi/HostRecords.h"
#include "cli/OutputFile.h"
#include "conduit/ReadAndExport.h"
#include "databases/HandheldDatabase.h"
#include "exports/ExportCommand.h"
#include "korvel/HotSyncTexts.h"
#include "platform/AnsiPath.h"
#include "platform/Platform.h"
#include "platform/System.h"
#include "workbook/Workbook.h"

namespace exports {
namespace {

namespace fs = std::filesystem;
using command_line::Progress;
using command_line::ReplacingFile;
using platform::FromPath;
using platform::ToPath;
using training::ExerciseLog;

// Rows per "Log" sheet, for tests only: a smaller number shows the split without a
// million rows.
constexpr const char* kSheetRowsVariable = "KORVEL_EXPORT_SHEET_ROWS";

std::string Reason(int number) { return std::strerror(number); }

// A private directory that goes with everything in it.
class TemporaryDirectory {
public:
    ~TemporaryDirectory() {
        if (path.empty()) return;
        std::error_code ignored;
        fs::remove_all(ToPath(path), ignored);
    }
    bool Create(std::string& error) {
        std::error_code failure;
        fs::path base = fs::temp_directory_path(failure);
        if (failure) base = "/tmp";
        path = platform::MakeTemporaryDirectory(FromPath(base), "korvel-export");
        if (!path.empty()) return true;
        error = "a temporary directory could not be made in " + FromPath(base) + ": " + Reason(errno);
        return false;
    }
    std::string path;
};

bool CopyInto(const std::string& from, std::FILE* to, std::string& error, const std::string& toName) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        error = from + " could not be read: " + Reason(errno);
        return false;
    }
    char buffer[65536];
    std::size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, to) == n;
    ok = ok && std::ferror(in) == 0 && std::fflush(to) == 0;
    std::fclose(in);
    if (!ok) error = toName + " could not be written: " + Reason(errno);
    return ok;
}

// The HotSync's export of the image, made as the HotSync makes it: the conduit's own
// reader over the emulated handheld, and ExportFile, into `directory`.
bool WriteHotSyncExport(const std::string& imagePath, const std::string& directory, std::string& error) {
    SyncProperties properties{};
    if (directory.size() >= sizeof properties.userDirectory) {
        error = "the temporary directory " + directory + " is too long for the export";
        return false;
    }
    properties.syncType = kSyncSynchronize;
    std::memcpy(properties.userDirectory, directory.c_str(), directory.size() + 1);
    platform::SetVariable("KORVEL_HANDHELD", imagePath);

    HandheldDatabase handheld;
    ExportFile exportFile;
    const conduit::ExportRun run = conduit::ReadAndExport(handheld, exportFile, properties, nullptr);
    switch (run.outcome) {
    case conduit::ExportOutcome::kWritten:
        break;
    case conduit::ExportOutcome::kShort:
        error = imagePath + ": only " + std::to_string(run.recordsRead) + " of " +
                std::to_string(handheld.GetReportedRecordCount()) + " records could be read";
        break;
    case conduit::ExportOutcome::kNotWritten:
        error = "the export could not be written in " + directory;
        break;
    case conduit::ExportOutcome::kForeign:
    case conduit::ExportOutcome::kNotRead:
    case conduit::ExportOutcome::kDesktopOverwrites:  // not the synchronising action asked for here
        error = imagePath + ": the handheld database could not be read";
        break;
    }
    handheld.Close();
    handheld.ClearRecords();
    return run.outcome == conduit::ExportOutcome::kWritten;
}

// Seconds from 1 January 1904 (the handheld's epoch) to 1 January 1970.
constexpr std::uint64_t kHandheldToUnix = 2082844800;

workbook::WorkbookOptions OptionsFromEnvironment(std::uint64_t clock) {
    workbook::WorkbookOptions options;
    // A workbook cannot say it was made before 1970 (0 would be "now"): the first second.
    if (clock != 0) options.created = static_cast<std::time_t>(clock > kHandheldToUnix ? clock - kHandheldToUnix : 1);
    const char* rows = std::getenv(kSheetRowsVariable);
    if (rows != nullptr && rows[0] != '\0') {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(rows, &end, 10);
        if (*end == '\0' && value >= 1 && value <= workbook::kSheetDataRows) options.logRowsPerSheet = value;
    }
    return options;
}

}  // namespace

bool WriteWorkbookTo(const ExerciseLog& log, const std::string& target, std::uint64_t clock,
                     const training::Units& units, Progress& progress, std::string& error) {
    ReplacingFile file;
    if (!file.Create(target, error)) return false;
    // The library writes a file by its name, which the replacement's own open temporary
    // file does not share on Windows: it writes one in a private directory, copied in.
    TemporaryDirectory directory;
    if (!directory.Create(error)) return false;
    const std::string made = directory.path + kPathSeparator + kWorkbookFileName;
    std::string why;
    workbook::WorkbookOptions options = OptionsFromEnvironment(clock);
    options.progress = &progress;
    options.units = units;
    if (!workbook::WriteWorkbook(log, made, options, why)) {
        error = target + " could not be written: " + why;
        return false;
    }
    return CopyInto(made, file.Stream(), error, target) && file.Commit(error);
}

bool WriteCsvTo(const ExerciseLog& log, const std::string& target, const CsvOptions& options, Progress& progress,
                std::string& error, decltype(&WriteCsv) write) {
    std::string why;
    if (target.empty()) {
        if (write(log, stdout, why, &progress, options)) return true;
        error = "standard output could not be written: " + why;
        return false;
    }
    ReplacingFile file;
    if (!file.Create(target, error)) return false;
    if (!write(log, file.Stream(), why, &progress, options)) {
        error = target + " could not be written: " + why;
        return false;
    }
    return file.Commit(error);
}

// The export is made in a private directory, since the desktop file store takes only
// short paths.
bool WriteHotSyncExportTo(const std::string& imagePath, const std::string& target, std::string& error) {
    TemporaryDirectory directory;
    if (!directory.Create(error) || !WriteHotSyncExport(imagePath, directory.path, error)) return false;
    const std::string made = directory.path + kPathSeparator + korvel::kExportFileName;
    if (target.empty()) return CopyInto(made, stdout, error, "standard output");
    ReplacingFile file;
    if (!file.Create(target, error)) return false;
    return CopyInto(made, file.Stream(), error, target) && file.Commit(error);
}

}  // namespace exports
