#include "exports/ExportCommand.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CommandLine.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "exports/Csv.h"
#include "exports/ImageInput.h"
#include "exports/Settings.h"
#include "exports/Writers.h"
#include "korvel/HotSyncTexts.h"
#include "pdb/Image.h"
#include "platform/AnsiPath.h"
#include "platform/FileKind.h"
#include "training/ExerciseLog.h"
#include "workbook/Workbook.h"

namespace exports {
namespace {

using command_line::Progress;
using training::ExerciseLog;

namespace fs = std::filesystem;

using command_line::Absolute;
using command_line::ParseClock;
using platform::FromPath;
using platform::ToPath;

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

// The entries the export gives a row, and the exercises.
void CountLog(const ExerciseLog& log, std::size_t& entries, std::size_t& exercises) {
    entries = 0;
    exercises = log.ExerciseCount();
    for (std::size_t section = 0; section < exercises; ++section) {
        const ExerciseLog::Exercise exercise = log.GetExercise(section);
        for (std::size_t k = 0; k < exercise.entryCount; ++k) entries += log.HasDataRow(exercise.entries[k]) ? 1 : 0;
    }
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
