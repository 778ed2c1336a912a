#include "exports/ExportCommand.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "korvel/LogDatabase.h"
#include "abi/HostRecords.h"
#include "korvel/HotSyncTexts.h"
#include "conduit/ReadAndExport.h"
#include "databases/HandheldDatabase.h"
#include "exports/Csv.h"
#include "exports/Settings.h"
#include "training/ExerciseLog.h"
#include "cli/Progress.h"
#include "workbook/Workbook.h"
#include "handheld/OtherKinds.h"
#include "pdb/Image.h"
#include "cli/Arguments.h"
#include "cli/CommandLine.h"
#include "cli/OutputFile.h"
#include "platform/AnsiPath.h"
#include "platform/FileKind.h"
#include "platform/Platform.h"
#include "platform/System.h"

namespace exports {

using training::ExerciseLog;
using training::LogLookup;
using training::FindLogDatabase;
using command_line::Progress;
namespace {

namespace fs = std::filesystem;

// Rows per "Log" sheet, for tests only: a smaller number shows the split without a
// million rows.
constexpr const char* kSheetRowsVariable = "KORVEL_EXPORT_SHEET_ROWS";

using command_line::Absolute;
using command_line::ParseClock;
using platform::FromPath;
using platform::ToPath;

std::string Reason(int number) { return std::strerror(number); }

// command_line::ResolveOutput, refused with a hint that fits the format: a file in a
// directory that was named, and standard output only where the format can go there.
bool ResolveOutput(const std::string& path, const char* fileName, bool toStdoutPossible, std::string& resolved,
                   std::string& error) {
    command_line::RefusedOutput refused = command_line::RefusedOutput::kNone;
    if (command_line::ResolveOutput(path, resolved, error, &refused)) return true;
    const std::string orStdout = toStdoutPossible ? ", or -o - for standard output" : "";
    if (refused == command_line::RefusedOutput::kDirectory) {
        error = path + ": a directory, not a file: give a file in it, such as -o " +
                FromPath(ToPath(path) / fileName) + orStdout;
    } else if (refused == command_line::RefusedOutput::kOther) {
        error = path + ": not a regular file: give the name of a file to write" + orStdout;
    }
    return false;
}

using command_line::ReplacingFile;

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

// Whether the folder `path` holds a database file (.pdb or .prc) of its own.
bool HoldsDatabaseFiles(const std::string& path) {
    std::error_code failure;
    for (fs::directory_iterator it(ToPath(path), failure), end; !failure && it != end; it.increment(failure)) {
        std::string extension = FromPath(it->path().extension());
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".pdb" || extension == ".prc") return true;
    }
    return false;
}

// The HotSync's backup in the HotSync folder `path`: the one file korvel-export reads of
// a folder that holds no database of its own.
std::string BackupIn(const std::string& path) {
    return FromPath(ToPath(path) / korvel::kBackupSubdirectory / korvel::kBackupFileName);
}

// Whether `path` is a HotSync folder: a folder without a database of its own, with
// anything at its backup's place. That is then what is read, or refused as what it is (a
// FIFO, a link that leads nowhere, a folder, a Backup that is a file), as the backup's
// path given itself would be.
bool HoldsBackup(const std::string& path) {
    std::error_code failure;
    if (!fs::is_directory(ToPath(path), failure) || HoldsDatabaseFiles(path)) return false;
    const fs::file_status status = fs::symlink_status(ToPath(BackupIn(path)), failure);
    return fs::exists(status) || (failure && failure != std::errc::no_such_file_or_directory);
}

// Loads the image and finds its exercise log; the exit status when it cannot.
// Files of a directory image that are left out are reported, as the emulated handheld
// reports them, when `reportSkipped`.
int LoadLog(const std::string& imagePath, pdb::Image& image, const pdb::PdbFile*& database, std::string& error,
            bool reportSkipped, const char* program) {
    std::vector<std::string> skipped;
    // Two files of one database name are refused: which one is the log would be luck.
    if (!pdb::LoadHandheldImage(imagePath, error, nullptr, handheld::NotADatabase)) return kExitNotWritten;
    if (!image.Load(imagePath, error, skipped, handheld::NotADatabase)) return kExitNotWritten;
    for (const std::string& reason : skipped) {
        if (reportSkipped) command_line::Error(program, reason + "; left out of the handheld");
    }
    const LogLookup lookup = FindLogDatabase(image, database, error);
    if (lookup == LogLookup::kMissing && image.Databases().size() == 1 && fs::is_regular_file(imagePath)) {
        // A picture or an archive can pass for a database of an odd name: what the file
        // looks like says more than that name.
        pdb::Bytes head;
        std::size_t size = 0;
        std::string unused;
        if (pdb::ReadFileHead(imagePath, head, size, unused)) {
            const std::string other = handheld::OfAnotherKind(head.data(), head.size());
            if (!other.empty()) {
                error = imagePath + ": " + other;
                return kExitNotWritten;
            }
        }
    }
    if (lookup == LogLookup::kMissing && image.Databases().empty() && image.IsDirectory()) {
        error = imagePath + ": holds no handheld database (a .pdb or .prc file) and no HotSync backup " +
                BackupIn(imagePath);
        return kExitNotWritten;
    }
    if (lookup != LogLookup::kFound) {
        error = imagePath + ": " + error;
        return kExitNotWritten;
    }
    return kExitWritten;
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

// The CSV that `write` writes into `target`, or standard output when it is empty.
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

// The entries the export gives a row, and the exercises.
void CountLog(const ExerciseLog& log, std::size_t& entries, std::size_t& exercises) {
    entries = 0;
    exercises = log.ExerciseCount();
    for (std::size_t section = 0; section < exercises; ++section) {
        const ExerciseLog::Exercise exercise = log.GetExercise(section);
        for (std::size_t k = 0; k < exercise.entryCount; ++k) entries += log.HasDataRow(exercise.entries[k]) ? 1 : 0;
    }
}

// The HotSync's export into `target`, or standard output when it is empty. The image is
// read again, by the emulated handheld, as a HotSync reads it; the export is made in a
// private directory, since the desktop file store takes only short paths.
bool WriteHotSyncExportTo(const std::string& imagePath, const std::string& target, std::string& error) {
    TemporaryDirectory directory;
    if (!directory.Create(error) || !WriteHotSyncExport(imagePath, directory.path, error)) return false;
    const std::string made = directory.path + kPathSeparator + korvel::kExportFileName;
    if (target.empty()) return CopyInto(made, stdout, error, "standard output");
    ReplacingFile file;
    if (!file.Create(target, error)) return false;
    return CopyInto(made, file.Stream(), error, target) && file.Commit(error);
}

int Fail(const char* program, int status, const std::string& message) {
    command_line::Error(program, message);
    return status;
}

// What the checks made before anything is read found.
struct Plan {
    bool toStdout = false;
    std::string output;  // resolved, unless it is standard output
    std::string shownOutput;
    std::string imagePath;  // absolute
    bool fromHotSyncFolder = false;  // imagePath is the backup in the folder given
    training::Units units;            // declared in the HotSync folder's Korvel.ini, or by --units
    std::uint32_t clock = 0;
};

// The HotSync folder whose Korvel.ini speaks for the image: the folder given, or the one
// whose Backup/Korvel_DB.pdb is the image; empty for any other image.
std::string SettingsFolder(const std::string& given, const std::string& imagePath) {
    std::error_code failure;
    if (fs::is_directory(ToPath(given), failure)) return given;
    const fs::path image = ToPath(imagePath);
    if (FromPath(image.filename()) != korvel::kBackupFileName ||
        FromPath(image.parent_path().filename()) != korvel::kBackupSubdirectory) {
        return std::string();
    }
    return FromPath(image.parent_path().parent_path());
}

// The units: the HotSync folder's Korvel.ini, each line it cannot use told on standard
// error (the export goes on without that unit), and --units over it.
std::optional<int> PlanUnits(const Request& request, const char* program, Plan& plan) {
    training::Units given;
    std::string error;
    if (!request.units.empty() && !ParseUnitsOption(request.units, given, error)) {
        return Fail(program, kExitCannotStart, error);
    }
    const std::string folder = SettingsFolder(Absolute(request.image), plan.imagePath);
    training::Units file;
    if (!folder.empty()) {
        std::vector<std::string> warnings;
        file = ReadSettingsFile(FromPath(ToPath(folder) / kSettingsFileName), warnings);
        for (const std::string& warning : warnings) command_line::Error(program, warning);
    }
    plan.units = Overlay(file, given);
    return std::nullopt;
}

// Checks the request before anything is read: nothing with `plan` made, else the exit
// status of the refusal (its reason printed).
std::optional<int> PlanExport(const Request& request, const char* program, Plan& plan) {
    plan.toStdout = request.output == "-";
    if (plan.toStdout && request.format == Format::kXlsx) {
        return Fail(program, kExitCannotStart,
                    "-o -: a workbook cannot go to standard output; give a file name, such as -o KorvelLog.xlsx, "
                    "or --format csv");
    }
    const char* fileName = request.format == Format::kXlsx  ? kWorkbookFileName
                           : request.format == Format::kCsv ? kCsvFileName
                           : request.format == Format::kMeasures ? kMeasuresFileName
                                                            : korvel::kExportFileName;
    plan.output = request.output.empty() ? std::string(fileName) : request.output;
    plan.shownOutput = plan.toStdout ? std::string("standard output") : plan.output;
    // The clock: given, else the emulated handheld's setting when it is one.
    if (!request.clock.empty() && !ParseClock(request.clock, plan.clock)) {
        return Fail(program, kExitCannotStart,
                    "--clock " + request.clock + ": " + command_line::kNotAClock);
    }
    const char* clockSetting = std::getenv(kClockVariable);
    if (request.clock.empty() && clockSetting != nullptr && !ParseClock(clockSetting, plan.clock)) plan.clock = 0;
    // The link itself is what the rename replaces; the file it leads to is not touched,
    // so it is neither refused nor the image.
    const bool linkReplaced = !plan.toStdout && request.replaceLink && command_line::IsLink(plan.output);
    if (!plan.toStdout && !linkReplaced) {
        std::string resolved;
        std::string error;
        if (!ResolveOutput(plan.output, fileName, request.format != Format::kXlsx, resolved, error)) {
            return Fail(program, kExitCannotStart, error);
        }
        plan.output = resolved;
    }
    plan.imagePath = Absolute(request.image);
    // A HotSync folder: its backup is the handheld's database as the HotSync read it.
    if (HoldsBackup(plan.imagePath)) {
        plan.imagePath = BackupIn(plan.imagePath);
        plan.fromHotSyncFolder = true;
    }
    std::string unusable;
    if (!pdb::CheckImagePath(plan.imagePath, unusable)) return Fail(program, kExitCannotStart, unusable);
    std::error_code failure;
    if (plan.fromHotSyncFolder && fs::is_directory(ToPath(plan.imagePath), failure)) {
        return Fail(program, kExitCannotStart, plan.imagePath + ": not a regular file" +
                                                   platform::KindWords(fs::file_type::directory));
    }
    if (const std::optional<int> refused = PlanUnits(request, program, plan)) return refused;
    // The rename would put the export in place of the backup it is made from.
    if (!plan.toStdout && !linkReplaced && command_line::IsInput(plan.output, plan.imagePath)) {
        return Fail(program, kExitCannotStart, request.output + ": is the image " + request.image +
                                                   " (or one of its files); give another output file");
    }
    return std::nullopt;
}

// Reads the log and writes it as the request asks: the exit status, with `error` on
// failure; the entries and exercises written in `entries` and `exercises`.
int Export(const Request& request, const char* program, const Plan& plan, Progress& progress, std::string& error,
           std::size_t& entries, std::size_t& exercises) {
    pdb::Image image;
    const pdb::PdbFile* database = nullptr;
    // For xls the emulated handheld reports the files it leaves out itself.
    const int loaded = LoadLog(plan.imagePath, image, database, error, request.format != Format::kXls, program);
    if (loaded != kExitWritten) return loaded;
    progress.Show("reading " + std::to_string(database->EntryCount()) + " records");
    const std::string target = plan.toStdout ? std::string() : plan.output;
    bool written = false;
    {
        ExerciseLog log;
        if (!log.Build(*database)) {
            error = plan.imagePath + ": out of memory while reading the exercise log";
            return kExitNotWritten;
        }
        CountLog(log, entries, exercises);
        if (request.format == Format::kXlsx) {
            written = WriteWorkbookTo(log, plan.output, plan.clock, plan.units, progress, error);
        } else if (request.format != Format::kXls) {
            written = WriteCsvTo(log, target, CsvOptions{request.rawText, plan.units}, progress, error,
                                 request.format == Format::kCsv ? &WriteCsv : &WriteMeasuresCsv);
        }
    }
    if (request.format == Format::kXls) {
        image.Databases().clear();  // the emulated handheld loads its own copy
        progress.Show("writing the HotSync export");
        written = WriteHotSyncExportTo(plan.imagePath, target, error);
    }
    return written ? kExitWritten : kExitNotWritten;
}

}  // namespace

int RunExport(const Request& request, const char* program) {
    workbook::RaiseOpenFileLimit();
    Plan plan;
    if (const std::optional<int> refused = PlanExport(request, program, plan)) return *refused;
    if (plan.fromHotSyncFolder && !request.quiet) {
        std::fprintf(stderr, "Reading the HotSync's backup %s\n", plan.imagePath.c_str());
    }
    Progress progress(!request.quiet && Progress::OnTerminal());
    progress.Show("reading " + request.image);
    std::string error;
    std::size_t entries = 0, exercises = 0;
    const int status = Export(request, program, plan, progress, error, entries, exercises);
    progress.Clear();
    if (status != kExitWritten) return Fail(program, status, error);
    if (request.quiet) return status;
    std::fflush(stdout);
    std::fprintf(stderr, "Wrote %s: %zu entries of %zu exercises\n", plan.shownOutput.c_str(), entries, exercises);
    return kExitWritten;
}

}  // namespace exports
