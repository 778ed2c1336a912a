#include "tools/HotSyncCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "charset/ShownText.h"
#include "handheld/OtherKinds.h"
#include "korvel/LogDatabase.h"
#include "config/Resources.h"
#include "korvel/HotSyncTexts.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "cli/Arguments.h"
#include "cli/CommandLine.h"
#include "platform/AnsiPath.h"
#include "platform/HeldFolder.h"
#include "platform/System.h"
#include "tools/RunDirectories.h"
#include "tools/RunLog.h"

namespace hotsync {
namespace {

namespace fs = std::filesystem;
using command_line::Absolute;
using platform::FromPath;
using platform::ToPath;

// How the entry of a database that did not open begins.
constexpr const char* kOpenFailurePrefix = "Couldn't open database ";

extern "C" std::int32_t KORVEL_CDECL PrintProgress(const char* text) {
    std::printf("Progress: %s\n", text != nullptr ? text : "");
    std::fflush(stdout);
    return 0;
}

int CannotStart(const Environment& environment, const std::string& message, int status = kExitCannotStart) {
    command_line::Error(environment.program, message);
    return status;
}

// A path or a handheld's text as a line of output shows it: no byte a terminal acts on.
std::string Shown(const std::string& text) { return charset::ShownText(text, platform::TextIsUtf8()); }

bool HoldsControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// `text` with every control character shown as "?", so that a refusal is one line.
std::string Printable(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return text;
}

// The names of the databases the image at `path` serves, quoted and joined.
std::string ServedDatabases(const std::string& path, bool& holdsKorvelData) {
    pdb::Image image;
    std::string error;
    std::vector<std::string> skipped;
    holdsKorvelData = false;
    if (!image.Load(path, error, skipped)) return std::string();
    std::string names;
    for (const pdb::ImageDatabase& database : image.Databases()) {
        const std::string name = database.file.Name();
        if (name == korvel::kDatabaseName) holdsKorvelData = true;
        names += (names.empty() ? "\"" : ", \"") + Printable(name) + "\"";
    }
    return names;
}

// Enough of a file to tell whether a run wrote it: the desktop file store replaces a file by
// renaming a new one over it, so a written file has a new time.
struct FileState {
    bool exists = false;
    fs::file_time_type time{};
    std::uintmax_t size = 0;
};

FileState StateOf(const std::string& path) {
    FileState state;
    std::error_code failure;
    const fs::path at = ToPath(path);
    if (!fs::is_regular_file(at, failure)) return state;
    state.time = fs::last_write_time(at, failure);
    if (failure) return state;
    state.size = fs::file_size(at, failure);
    state.exists = !failure;
    return state;
}

bool Written(const FileState& before, const FileState& after) {
    return after.exists && (!before.exists || after.time != before.time || after.size != before.size);
}

// What the checks found that a run needs.
struct Plan {
    std::int32_t syncType = 0;
    std::string handheldPath;   // absolute
    std::string userDirectory;  // absolute
    std::string logPath;        // --log, or a private log of this run's
    std::vector<fs::path> missingUserDirectories;
    std::vector<fs::path> missingLogDirectories;
    OpenConduitFunction openConduit = nullptr;
};

// What a run did, as the files and its log entries tell.
struct Outcome {
    std::string exportPath;
    std::string backupPath;
    std::string workbookPath;
    FileState exportBefore;
    FileState backupBefore;
    FileState workbookBefore;
    std::int32_t result = 0;
    bool logRead = false;
    std::vector<std::string> entries;  // this run's, marker lines included
};

// Checks the options and finds what the run needs, before any file of the user's is
// touched: -1 when it can start, else the exit status (the reason printed).
int Check(const Options& options, const Environment& environment, Plan& plan) {
    if (!ParseAction(options.action, plan.syncType)) {
        return CannotStart(environment, "unknown --action " + options.action +
                                            ": use sync, hh-overwrites, desktop-overwrites, nothing or a number");
    }
    std::uint32_t clock = 0;
    if (!options.clock.empty() && !command_line::ParseClock(options.clock, clock)) {
        return CannotStart(environment, "--clock " + options.clock + ": " + command_line::kNotAClock);
    }

    std::string& handheldPath = plan.handheldPath;
    handheldPath = options.handheld;
    if (handheldPath.empty()) {
        if (environment.sampleHandheld.empty()) {
            return CannotStart(environment, "the bundled sample handheld was not found; give --handheld");
        }
        handheldPath = environment.sampleHandheld;
    }
    handheldPath = Absolute(handheldPath);
    std::string error;
    if (!pdb::CheckImagePath(handheldPath, error)) return CannotStart(environment, "--handheld " + error);
    // A file read and found unusable is work that failed, not a mistake of usage.
    if (!pdb::LoadHandheldImage(handheldPath, error, nullptr, handheld::NotADatabase)) {
        return CannotStart(environment, "--handheld " + error, command_line::kExitFailed);
    }

    std::string& userDirectory = plan.userDirectory;
    userDirectory = options.userDirectory;
    if (userDirectory.empty()) {
        // The sample never goes where a real handheld's files are.
        userDirectory =
            options.handheld.empty() ? environment.sampleUserDirectory : environment.defaultUserDirectory;
        if (userDirectory.empty()) {
            return CannotStart(environment, environment.noDefaultUserDirectory + "; give --user-dir");
        }
    }
    userDirectory = Absolute(userDirectory);
    // The run's marker line in the log names the directory: a line break in it would
    // start a line of its own, one that could pass for an entry.
    if (HoldsControlCharacter(userDirectory)) {
        return CannotStart(environment, "the HotSync directory " + Printable(userDirectory) +
                                            " holds a control character (a line break or another byte below 0x20)");
    }
    if (userDirectory.size() >= sizeof SyncProperties::userDirectory) {
        return CannotStart(environment, "the HotSync directory " + userDirectory + " is longer than " +
                                            std::to_string(sizeof SyncProperties::userDirectory - 1) + " characters");
    }
    if (!CheckUserDirectory(userDirectory, plan.missingUserDirectories, error)) return CannotStart(environment, error);
    // A run without --log gets its private log once every argument is found good.
    plan.logPath = options.log.empty() ? std::string() : Absolute(options.log);
    const std::string& logPath = plan.logPath;
    if (HoldsControlCharacter(logPath)) {
        return CannotStart(environment, "--log " + Printable(logPath) +
                                            ": holds a control character (a line break or another byte below 0x20)");
    }
    if (!options.log.empty() && !CheckLog(logPath, plan.missingLogDirectories, error)) {
        return CannotStart(environment, error);
    }

    plan.openConduit = environment.loadConduit(error);
    if (plan.openConduit == nullptr) return CannotStart(environment, error);
    return -1;
}

// Makes the directories that are missing, sets up the emulator and runs one HotSync:
// -1 when it ran, else the exit status (the reason printed).
int Sync(const Options& options, const Environment& environment, const Plan& plan, Outcome& outcome) {
    const std::string& handheldPath = plan.handheldPath;
    const std::string& userDirectory = plan.userDirectory;
    const std::string& logPath = plan.logPath;
    std::string error;
    // The log first: where a name cannot be told from a missing one until it is made
    // (as under wine), a log that cannot be made is refused before the HotSync
    // directory is touched. Whatever was made is undone when a later step fails.
    Preparation made;
    const auto refuse = [&](const std::string& message) {
        made.Undo();
        return CannotStart(environment, message);
    };
    if (!MakeDirectories(plan.missingLogDirectories, "the directory of --log " + logPath, error, made)) {
        return refuse(error);
    }
    const FileState logBefore = StateOf(logPath);
    if (!options.log.empty()) {
        made.log = logPath;
        made.logExisted = Exists(logPath);
        made.logSize = logBefore.exists ? logBefore.size : 0;
        errno = 0;
        if (!WriteRunMarker(logPath, userDirectory)) {
            const int cause = errno;
            if (!made.logExisted && !Exists(logPath)) {
                return refuse("--log " + logPath + ": cannot be created: " + std::strerror(cause));
            }
            return refuse("--log " + logPath + ": the file cannot be appended to" +
                          (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
        }
    }
    if (!MakeDirectories(plan.missingUserDirectories, "the HotSync directory " + userDirectory, error, made)) {
        return refuse(error);
    }

    SyncProperties properties{};
    properties.syncType = plan.syncType;
    std::memcpy(properties.userDirectory, userDirectory.c_str(), userDirectory.size() + 1);
    platform::SetVariable("KORVEL_HANDHELD", handheldPath);
    if (!options.clock.empty()) platform::SetVariable("KORVEL_CLOCK", options.clock);
    platform::SetVariable("KORVEL_HOTSYNC_LOG", logPath);

    const char separator = fs::path::preferred_separator;
    outcome.exportPath = userDirectory + separator + korvel::kExportFileName;
    outcome.backupPath =
        userDirectory + separator + korvel::kBackupSubdirectory + separator + korvel::kBackupFileName;
    outcome.workbookPath = userDirectory + separator + korvel::kWorkbookFileName;
    outcome.exportBefore = StateOf(outcome.exportPath);
    outcome.backupBefore = StateOf(outcome.backupPath);
    outcome.workbookBefore = StateOf(outcome.workbookPath);
    std::printf("Handheld: %s\n", Shown(handheldPath).c_str());
    std::printf("HotSync directory: %s\n", Shown(userDirectory).c_str());
    std::printf("Action: %s (syncType %ld)\n", options.action.c_str(), static_cast<long>(plan.syncType));
    std::fflush(stdout);

    outcome.result = plan.openConduit(PrintProgress, &properties);

    std::fflush(stdout);
    outcome.logRead =
        !Exists(logPath) || ReadEntries(logPath, logBefore.exists ? logBefore.size : 0, outcome.entries);
    return -1;
}

// Says what the run wrote and what failed: the exit status.
int Report(const Options& options, const Environment& environment, const Plan& plan, Outcome& outcome) {
    const std::string& logPath = plan.logPath;
    std::vector<std::string>& entries = outcome.entries;
    for (const auto& [path, before] : {std::pair{&outcome.exportPath, &outcome.exportBefore},
                                       std::pair{&outcome.backupPath, &outcome.backupBefore},
                                       std::pair{&outcome.workbookPath, &outcome.workbookBefore}}) {
        if (Written(*before, StateOf(*path))) std::printf("Wrote %s\n", Shown(*path).c_str());
    }
    if (!options.log.empty()) std::printf("HotSync log appended to %s\n", Shown(logPath).c_str());
    std::fflush(stdout);

    bool failed = outcome.result != 0;
    if (failed) std::fprintf(stderr, "%s: OpenConduit returned %ld\n", environment.program, static_cast<long>(outcome.result));
    if (!outcome.logRead) {
        command_line::Error(environment.program, "the HotSync log " + logPath + " could not be read");
        failed = true;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), IsRunMarker), entries.end());
    // A failure is told where a script looks for one, not only in the log.
    bool notOpened = false;
    for (const std::string& entry : entries) {
        if (entry == korvel::kExportedEntry) continue;
        // What the workbook step told of a workbook it wrote (a unit of Korvel.ini it
        // could not use) is shown too, but the run did what it should.
        const bool note = entry.compare(0, std::strlen(KORVEL_TEXT_WORKBOOK_NOTE), KORVEL_TEXT_WORKBOOK_NOTE) == 0;
        failed = failed || !note;
        command_line::Error(environment.program, entry);
        if (entry.compare(0, std::strlen(kOpenFailurePrefix), kOpenFailurePrefix) == 0) notOpened = true;
    }
    if (notOpened) {
        bool holdsKorvelData = false;
        const std::string names = ServedDatabases(plan.handheldPath, holdsKorvelData);
        // A picture or an archive can pass for a database of an odd name: what the
        // file looks like says more than that name.
        std::string kind;
        pdb::Bytes head;
        std::size_t size = 0;
        std::string unused;
        std::error_code failure;
        if (!holdsKorvelData && fs::is_regular_file(plan.handheldPath, failure) &&
            pdb::ReadFileHead(plan.handheldPath, head, size, unused)) {
            kind = handheld::OfAnotherKind(head.data(), head.size());
        }
        if (!kind.empty()) {
            command_line::Error(environment.program, "the handheld " + plan.handheldPath + " is " + kind);
        } else if (!holdsKorvelData) {
            command_line::Error(environment.program, "the handheld " + plan.handheldPath + " holds " +
                                                         (names.empty() ? "no database" : "only the databases " + names));
        }
    }
    if (outcome.logRead && entries.empty() && plan.syncType != kSyncDoNothing) {
        command_line::Error(environment.program, "the run wrote no HotSync log entry to " + logPath);
        failed = true;
    }
    return failed ? kExitFailureLogged : kExitClean;
}

}  // namespace

int Run(const Options& options, const Environment& environment) {
    Plan plan;
    int status = Check(options, environment, plan);
    if (status >= 0) return status;
    PrivateLog privateLog;
    if (options.log.empty()) {
        plan.logPath = privateLog.Make();
        if (plan.logPath.empty()) {
            return CannotStart(environment, "no folder for the HotSync log could be made in the temporary folder; give --log FILE");
        }
    }
    Outcome outcome;
    status = Sync(options, environment, plan, outcome);
    if (status >= 0) return status;
    return Report(options, environment, plan, outcome);
}

}  // namespace hotsync
