#include "tools/HotSyncCommand.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "korvel/LogDatabase.h"
#include "korvel/HotSyncTexts.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "cli/CommandLine.h"
#include "platform/AnsiPath.h"
#include "platform/HeldFolder.h"
#include "platform/System.h"

namespace hotsync {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

// How the entry of a database that did not open begins.
constexpr const char* kOpenFailurePrefix = "Couldn't open database ";

struct ActionName {
    const char* word;
    std::int32_t syncType;
};
const ActionName kActions[] = {
    {"sync", kSyncSynchronize},
    {"hh-overwrites", kSyncHandheldOverwrites},
    {"desktop-overwrites", kSyncDesktopOverwrites},
    {"nothing", kSyncDoNothing},
};

extern "C" std::int32_t KORVEL_CDECL PrintProgress(const char* text) {
    std::printf("Progress: %s\n", text != nullptr ? text : "");
    std::fflush(stdout);
    return 0;
}

int CannotStart(const Environment& environment, const std::string& message, int status = kExitCannotStart) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", environment.program, message.c_str());
    return status;
}

// A number of seconds since 1904 that fits the handheld's 32-bit clock.
bool ParseClock(const std::string& text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return std::strtoull(text.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

std::string Absolute(const std::string& path) {
    std::error_code failure;
    const fs::path absolute = fs::absolute(ToPath(path), failure);
    return failure ? path : FromPath(absolute.lexically_normal());
}

// What is wrong with reaching `path`, when it is more than that it does not exist
// (a link loop, a name too long, a directory that cannot be searched); empty otherwise.
std::string ReachFailure(const std::string& path, fs::file_status& status) {
    std::error_code failure;
    status = fs::status(ToPath(path), failure);
    if (!failure || failure == std::errc::no_such_file_or_directory) return std::string();
    return failure.message();
}

// The directories that must be made for `path` to become a directory, outermost
// first; false, with `error`, when something other than a directory is in the way or
// cannot be reached. Nothing is made here.
bool MissingDirectories(const fs::path& path, std::vector<fs::path>& missing, std::string& error) {
    missing.clear();
    fs::path at = path;
    for (;;) {
        fs::file_status status;
        const std::string failure = ReachFailure(FromPath(at), status);
        if (!failure.empty()) {
            error = FromPath(at) + ": " + failure;
            return false;
        }
        if (fs::exists(status)) {
            if (fs::is_directory(status)) break;
            error = FromPath(at) + " is not a directory";
            return false;
        }
        missing.insert(missing.begin(), at);
        const fs::path parent = at.parent_path();
        if (parent.empty() || parent == at) break;
        at = parent;
    }
    return true;
}

// What a run has made before its HotSync starts: undone when it cannot start after all,
// so that a refusal leaves everything as it was.
struct Preparation {
    std::vector<fs::path> directories;  // in the order they were made
    std::string log;                    // the --log file, once its marker is written or tried
    bool logExisted = false;
    std::uintmax_t logSize = 0;         // its size before, when it existed

    void Undo() {
        std::error_code ignored;
        if (!log.empty()) {
            if (!logExisted) {
                fs::remove(log, ignored);
            } else if (fs::file_size(log, ignored) != logSize) {
                fs::resize_file(log, logSize, ignored);
            }
        }
        for (auto it = directories.rbegin(); it != directories.rend(); ++it) fs::remove(*it, ignored);
        directories.clear();
        log.clear();
    }
};

bool MakeDirectories(const std::vector<fs::path>& missing, const std::string& what, std::string& error,
                     Preparation& made) {
    for (const fs::path& directory : missing) {
        std::error_code failure;
        if (fs::create_directory(directory, failure)) made.directories.push_back(directory);
        fs::file_status status;
        const std::string reach = ReachFailure(FromPath(directory), status);
        if (!fs::is_directory(status)) {
            error = what + " cannot be created: " + FromPath(directory) + ": " +
                    (!reach.empty() ? reach : failure ? failure.message() : std::string("something else is in the way"));
            return false;
        }
    }
    return true;
}

// Whether the log can be appended to without touching it now: an existing regular
// file that opens for appending, or a new name whose missing directories can be made
// (`missing`, made once every argument is found good).
bool CheckLog(const std::string& path, std::vector<fs::path>& missing, std::string& error) {
    missing.clear();
    fs::file_status status;
    const std::string failure = ReachFailure(path, status);
    if (!failure.empty()) {
        error = "--log " + path + ": " + failure;
        return false;
    }
    if (fs::exists(status)) {
        std::FILE* file = fs::is_regular_file(status) ? std::fopen(path.c_str(), "ab") : nullptr;
        if (file == nullptr) {
            const char* why = fs::is_directory(status)      ? "a directory, not a file"
                              : fs::is_regular_file(status) ? "the file cannot be appended to"
                                                            : "not a regular file";
            error = "--log " + path + ": " + why;
            return false;
        }
        std::fclose(file);
        return true;
    }
    fs::path parent = ToPath(path).parent_path();
    if (parent.empty()) parent = ".";
    std::string why;
    if (!MissingDirectories(parent, missing, why)) {
        error = "--log " + path + ": " + why;
        return false;
    }
    return true;
}

// Whether the HotSync directory is one or can be made (`missing`); the directories are
// made later, once every argument is found good.
bool CheckUserDirectory(const std::string& path, std::vector<fs::path>& missing, std::string& error) {
    std::string why;
    if (MissingDirectories(ToPath(path), missing, why)) return true;
    error = "the HotSync directory " + path + " cannot be created: " + why;
    return false;
}

bool Exists(const std::string& path) {
    std::error_code failure;
    return fs::exists(ToPath(path), failure);
}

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

// The log's lines from byte `from` on; false when the file cannot be read.
bool ReadEntries(const std::string& path, std::uintmax_t from, std::vector<std::string>& entries) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool read = from == 0 || std::fseek(file, static_cast<long>(from), SEEK_SET) == 0;
    std::string line;
    int c;
    while (read && (c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            entries.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) entries.push_back(line);
    read = read && std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// Appends the run's marker line to the log; false when it cannot be written.
bool WriteRunMarker(const std::string& logPath, const std::string& userDirectory) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const bool known = platform::LocalTime(now, local);
    char when[32] = "0000-00-00 00:00:00";
    if (known) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::FILE* log = std::fopen(logPath.c_str(), "ab");
    if (log == nullptr) return false;
    const bool written = std::fprintf(log, "%s%s %s\n", kRunMarker, when, userDirectory.c_str()) >= 0;
    return std::fclose(log) == 0 && written;
}

// The log of a run without --log: HotSync.log in a folder of the run's own in the
// temporary folder, "korvel-hotsync-PID-N", held (platform::HeldFolder) while the
// process runs and removed with all in it when it ends. A run that was killed cannot
// remove its own: the next run removes the folders whose lock no process holds, and
// nothing else (a file of that name is another's: a --log, another user's).
constexpr const char* kPrivateLogPrefix = "korvel-hotsync-";
constexpr const char* kPrivateLogLock = "korvel-hotsync.lock";
constexpr const char* kPrivateLogName = "HotSync.log";

bool IsPrivateLogFolder(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrivateLogPrefix);
    if (name.compare(0, prefix, kPrivateLogPrefix) != 0) return false;
    const std::string middle = name.substr(prefix);
    const std::size_t dash = middle.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

class PrivateLog {
public:
    // Removes the folders of ended runs, then makes this run's own: the log's path, or
    // empty when none can be made.
    std::string Make() {
        const std::string temporary = platform::TemporaryFolder();
        if (temporary.empty()) return std::string();
        platform::RemoveAbandonedFolders(temporary, kPrivateLogLock, IsPrivateLogFolder);
        const std::string stem = kPrivateLogPrefix + std::to_string(platform::ProcessId()) + "-";
        for (int n = 0; n < 100; ++n) {
            const platform::HeldFolder::Made made = folder.Make(temporary, stem + std::to_string(n), kPrivateLogLock);
            if (made == platform::HeldFolder::Made::kMade) {
                return FromPath(ToPath(folder.Path()) / kPrivateLogName);
            }
            if (made == platform::HeldFolder::Made::kFailed) break;
        }
        return std::string();
    }

private:
    platform::HeldFolder folder;
};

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
    if (!options.clock.empty() && !ParseClock(options.clock)) {
        return CannotStart(environment, "--clock " + options.clock +
                                            ": not a number of seconds since 1904 (0 to 4294967295)");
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
    if (!pdb::LoadHandheldImage(handheldPath, error)) {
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
    std::printf("Handheld: %s\n", handheldPath.c_str());
    std::printf("HotSync directory: %s\n", userDirectory.c_str());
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
        if (Written(*before, StateOf(*path))) std::printf("Wrote %s\n", path->c_str());
    }
    if (!options.log.empty()) std::printf("HotSync log appended to %s\n", logPath.c_str());
    std::fflush(stdout);

    bool failed = outcome.result != 0;
    if (failed) std::fprintf(stderr, "%s: OpenConduit returned %ld\n", environment.program, static_cast<long>(outcome.result));
    if (!outcome.logRead) {
        std::fprintf(stderr, "%s: the HotSync log %s could not be read\n", environment.program, logPath.c_str());
        failed = true;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), IsRunMarker), entries.end());
    // A failure is told where a script looks for one, not only in the log.
    bool notOpened = false;
    for (const std::string& entry : entries) {
        if (entry == korvel::kExportedEntry) continue;
        failed = true;
        std::fprintf(stderr, "%s: %s\n", environment.program, entry.c_str());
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
            kind = pdb::OfAnotherKind(head.data(), head.size());
        }
        if (!kind.empty()) {
            std::fprintf(stderr, "%s: the handheld %s is %s\n", environment.program, plan.handheldPath.c_str(),
                         kind.c_str());
        } else if (!holdsKorvelData) {
            std::fprintf(stderr, "%s: the handheld %s holds %s\n", environment.program, plan.handheldPath.c_str(),
                         names.empty() ? "no database" : ("only the databases " + names).c_str());
        }
    }
    if (outcome.logRead && entries.empty() && plan.syncType != kSyncDoNothing) {
        std::fprintf(stderr, "%s: the run wrote no HotSync log entry to %s\n", environment.program, logPath.c_str());
        failed = true;
    }
    return failed ? kExitFailureLogged : kExitClean;
}

}  // namespace

bool IsRunMarker(const std::string& line) { return line.compare(0, std::strlen(kRunMarker), kRunMarker) == 0; }

void AddOptions(CLI::App& app, Options& options) {
    // An empty value is a mistake (an unset variable in a script), never the default.
    const CLI::Validator notEmpty = command_line::NotEmpty();
    app.add_option("--handheld", options.handheld,
                   "the handheld: a directory of .pdb/.prc files or one .pdb file (default: the bundled sample)")
        ->type_name("PATH")
        ->check(notEmpty);
    app.add_option("--user-dir", options.userDirectory,
                   "the user's HotSync directory, created if missing (default: a per-user directory, printed; "
                   "for the bundled sample a directory of its own)")
        ->type_name("DIR")
        ->check(notEmpty);
    app.add_option("--action", options.action,
                   "sync, hh-overwrites, desktop-overwrites, nothing, or a syncType number (default: sync)")
        ->type_name("ACTION")
        ->check(notEmpty);
    app.add_option("--clock", options.clock, "the handheld's clock in seconds since 1 January 1904 (default: now)")
        ->type_name("SECONDS")
        ->check(notEmpty);
    app.add_option("--log", options.log,
                   "a file to append the HotSync log entries to, after a line \"--- HotSync DATE TIME DIR\" "
                   "for the run, its directories created if missing (default: printed only)")
        ->type_name("FILE")
        ->check(notEmpty);
    app.footer(command_line::kExitStatusFooter);
}

bool ParseAction(const std::string& text, std::int32_t& syncType) {
    for (const ActionName& action : kActions) {
        if (text == action.word) {
            syncType = action.syncType;
            return true;
        }
    }
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    syncType = static_cast<std::int32_t>(value);
    return true;
}

int Parse(CLI::App& app, int argc, char** argv, const char* program) {
    command_line::Setup(app, program);
    return command_line::Parse(app, argc, argv, program);
}

std::string FindSample(const std::string& programPath, const std::string& fallback) {
    std::error_code failure;
    const fs::path directory = ToPath(programPath).parent_path();
    // Installed (PREFIX/bin beside PREFIX/share), then a build tree (SOURCE/build/PRESET/bin).
    const fs::path candidates[] = {directory / ".." / "share" / "korvel-tools" / "sample-handheld",
                                   directory / ".." / ".." / ".." / "examples" / "sample-handheld"};
    for (const fs::path& candidate : candidates) {
        if (!programPath.empty() && fs::is_directory(candidate, failure)) return FromPath(candidate.lexically_normal());
    }
    if (!fallback.empty() && fs::is_directory(ToPath(fallback), failure)) return fallback;
    return std::string();
}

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
