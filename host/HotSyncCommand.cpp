/*
 * Runs one HotSync from parsed command-line options and turns its outcome into an exit status. Run
 * first checks the action, clock, handheld, directory and log, and leaves through CannotStart when
 * one is refused. It then hands the settings to the conduit through environment variables and a
 * SyncProperties record, which must both be filled before openConduit is called. File states taken
 * before that call are compared with states taken after it to report what was written. The log,
 * read from its old end, decides success together with the conduit's return value.
 */
#include "host/HotSyncCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "conduit/HotSyncTexts.h"
#include "handheld/Image.h"
#include "host/CommandLine.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace hotsync {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExportName = hotsync_texts::kExportFileName;
constexpr const char* kBackupSubdirectory = hotsync_texts::kBackupSubdirectory;
constexpr const char* kBackupName = hotsync_texts::kBackupFileName;
constexpr const char* kSuccessEntry = hotsync_texts::kExportedEntry;

struct ActionName {
    const char* word;
    std::int32_t syncType;
};
// ParseAction compares these words exactly, case included, before it tries the text as a number.
const ActionName kActions[] = {
    {"sync", kSyncSynchronize},
    {"hh-overwrites", kSyncHandheldOverwrites},
    {"desktop-overwrites", kSyncDesktopOverwrites},
    {"nothing", kSyncDoNothing},
};

// Each line is flushed so that progress shows while the conduit is still running, even when stdout
// is a pipe. A null text prints as an empty one, because %s must not be given a null pointer.
extern "C" std::int32_t KORVEL_CDECL PrintProgress(const char* text) {
    std::printf("Progress: %s\n", text != nullptr ? text : "");
    std::fflush(stdout);
    return 0;
}

// Flushing stdout first keeps buffered output ahead of the error when both streams go to the same
// place. The exit status is returned so that a caller can refuse and leave in one statement.
int CannotStart(const Environment& environment, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", environment.program, message.c_str());
    return kExitCannotStart;
}

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    // The conduit and the emulated libraries read the C library's copy.
    _putenv_s(name, value.c_str());
#else
    // The last argument makes the new value replace one inherited from the calling shell.
    setenv(name, value.c_str(), 1);
#endif
}

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

// A number of seconds since 1904 that fits the handheld's 32-bit clock.
bool ParseClock(const std::string& text) {
    // Ten digits is the length of 4294967295, so a text that passes cannot overflow the 64-bit
    // conversion below. Longer texts are refused even when the extra digits are leading zeros.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        // Digits only: strtoull by itself would also take leading spaces and a sign, and would
        // wrap "-1" to a huge value.
        if (c < '0' || c > '9') return false;
    }
    // Catches the ten-digit numbers above the range: 4294967295 passes, 4294967296 does not.
    return std::strtoull(text.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

std::string Absolute(const std::string& path) {
    std::error_code failure;
    const fs::path absolute = fs::absolute(fs::path(path), failure);
    // The normalising works on the text alone, so "/a/b/../c" becomes "/a/c" without the path
    // having to exist and without following links. If no absolute path can be formed, the path
    // comes back as it was given.
    return failure ? path : absolute.lexically_normal().string();
}

// Whether the log can be appended to without touching it now: an existing regular
// file that opens for appending, or a new name in an existing directory.
bool CheckLog(const std::string& path, std::string& error) {
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    if (fs::exists(status)) {
        // Append mode leaves the contents alone, and the file already exists, so this probe
        // changes nothing in it. A directory or device is refused without being opened.
        std::FILE* file = fs::is_regular_file(status) ? std::fopen(path.c_str(), "ab") : nullptr;
        if (file == nullptr) {
            error = "--log " + path + ": the file cannot be appended to";
            return false;
        }
        std::fclose(file);
        return true;
    }
    fs::path parent = fs::path(path).parent_path();
    // A bare name such as "run.log" has an empty parent, which stands for the current directory.
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, failure)) {
        error = "--log " + path + ": the directory " + parent.string() + " does not exist";
        return false;
    }
    return true;
}

bool MakeUserDirectory(const std::string& path, std::string& error) {
    std::error_code failure;
    fs::create_directories(path, failure);
    // The directory's presence decides, not the result of create_directories, which also returns
    // false when the directory was already there.
    if (fs::is_directory(path)) return true;
    error = "the HotSync directory " + path + " cannot be created" +
            (failure ? ": " + failure.message() : std::string(": a file of that name is in the way"));
    return false;
}

// Enough of a file to tell whether a run wrote it: the store replaces a file by
// renaming a new one over it, so a written file has a new time.
struct FileState {
    bool exists = false;
    fs::file_time_type time{};
    std::uintmax_t size = 0;
};

FileState StateOf(const std::string& path) {
    FileState state;
    std::error_code failure;
    if (!fs::is_regular_file(path, failure)) return state;
    state.time = fs::last_write_time(path, failure);
    if (failure) return state;
    state.size = fs::file_size(path, failure);
    // Set only once both the time and the size have been read, so a file that cannot be examined
    // counts as absent.
    state.exists = !failure;
    return state;
}

// A file of 500 bytes before and after still counts as written when its time differs. One that has
// vanished since does not.
bool Written(const FileState& before, const FileState& after) {
    return after.exists && (!before.exists || after.time != before.time || after.size != before.size);
}

// The log's lines from byte `from` on; false when the file cannot be read.
bool ReadEntries(const std::string& path, std::uintmax_t from, std::vector<std::string>& entries) {
    // Binary mode keeps `from`, a size in bytes, equal to a position in the file.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool read = from == 0 || std::fseek(file, static_cast<long>(from), SEEK_SET) == 0;
    std::string line;
    // An int, because EOF has to stay distinct from all 256 byte values.
    int c;
    while (read && (c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            entries.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // A last line without a newline is kept as an entry too.
    if (!line.empty()) entries.push_back(line);
    // fgetc returns EOF both at the end and on an error; ferror tells them apart. Lines gathered
    // before an error stay in `entries`.
    read = read && std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// Appends the run's marker line to the log; false when it cannot be written.
bool WriteRunMarker(const std::string& logPath, const std::string& userDirectory) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    const bool known = localtime_s(&local, &now) == 0;
#else
    const bool known = localtime_r(&now, &local) != nullptr;
#endif
    // The zeros remain when the local time cannot be worked out, so the marker line keeps its
    // shape.
    char when[32] = "0000-00-00 00:00:00";
    if (known) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::FILE* log = std::fopen(logPath.c_str(), "ab");
    if (log == nullptr) return false;
    const bool written = std::fprintf(log, "%s%s %s\n", kRunMarker, when, userDirectory.c_str()) >= 0;
    // fclose comes first in the test so that the file is closed even after a failed print. Its
    // result counts because buffered text may reach the file only then.
    return std::fclose(log) == 0 && written;
}

// Makes a name only; no file is created here. The process ID separates runs going on at the same
// time, and the tick count separates runs that reuse an ID.
std::string PrivateLogPath() {
    std::error_code failure;
    fs::path directory = fs::temp_directory_path(failure);
    if (failure) directory = ".";
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return (directory / ("korvel-hotsync-" + std::to_string(ProcessId()) + "-" + std::to_string(ticks) + ".log"))
        .string();
}

}  // namespace

// A line shorter than the marker compares unequal, so an empty line is simply not a marker.
bool IsRunMarker(const std::string& line) { return line.compare(0, std::strlen(kRunMarker), kRunMarker) == 0; }

// The options are bound by reference and filled when the app parses, so `options` must still exist
// then.
void AddOptions(CLI::App& app, Options& options) {
    app.add_option("--handheld", options.handheld,
                   "the handheld: a directory of .pdb/.prc files or one .pdb file (default: the bundled sample)")
        ->type_name("PATH");
    app.add_option("--user-dir", options.userDirectory,
                   "the user's HotSync directory, created if missing (default: a per-user directory, printed)")
        ->type_name("DIR");
    app.add_option("--action", options.action,
                   "sync, hh-overwrites, desktop-overwrites, nothing, or a syncType number (default: sync)")
        ->type_name("ACTION");
    app.add_option("--clock", options.clock, "the handheld's clock in seconds since 1 January 1904 (default: now)")
        ->type_name("SECONDS");
    app.add_option("--log", options.log,
                   "a file to append the HotSync log entries to, after a line \"--- HotSync DATE TIME DIR\" "
                   "for the run (default: printed only)")
        ->type_name("FILE");
    app.footer(
        "Exit status: 0 when the HotSync logged no failure, 1 when it logged one, 2 when it could not start "
        "(bad arguments, a handheld that cannot be read, a HotSync directory that cannot be made).");
}

bool ParseAction(const std::string& text, std::int32_t& syncType) {
    for (const ActionName& action : kActions) {
        if (text == action.word) {
            syncType = action.syncType;
            return true;
        }
    }
    // Without this test an empty text would pass as 0, since strtoll would leave `end` on the
    // terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise be
    // taken for one.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up: "3x" stops at the x and is refused. 2147483648 fits a long
    // long but not a syncType, so the range is tested separately. On refusal `syncType` keeps its
    // value.
    if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    syncType = static_cast<std::int32_t>(value);
    return true;
}

// In korvel-hotsync.cpp, main exits with a result of zero or more and goes on to Run with a
// negative one.
int Parse(CLI::App& app, int argc, char** argv, const char* program) {
    command_line::Setup(app, program);
    return command_line::Parse(app, argc, argv, program);
}

std::string FindSample(const std::string& programPath, const std::string& fallback) {
    std::error_code failure;
    // Three levels up from the program's directory: /k/build/x/bin/prog gives
    // /k/examples/sample-handheld.
    const fs::path beside =
        fs::path(programPath).parent_path() / ".." / ".." / ".." / "examples" / "sample-handheld";
    // An empty program path would make the guess relative to the current directory, so it is
    // skipped.
    if (!programPath.empty() && fs::is_directory(beside, failure)) return beside.lexically_normal().string();
    if (!fallback.empty() && fs::is_directory(fallback, failure)) return fallback;
    return std::string();
}

int Run(const Options& options, const Environment& environment) {
    // Everything is checked before any file of the user's is touched.
    std::int32_t syncType = 0;
    if (!ParseAction(options.action, syncType)) {
        return CannotStart(environment, "unknown --action " + options.action +
                                            ": use sync, hh-overwrites, desktop-overwrites, nothing or a number");
    }
    if (!options.clock.empty() && !ParseClock(options.clock)) {
        return CannotStart(environment, "--clock " + options.clock +
                                            ": not a number of seconds since 1904 (0 to 4294967295)");
    }

    std::string handheldPath = options.handheld;
    if (handheldPath.empty()) {
        if (environment.sampleHandheld.empty()) {
            return CannotStart(environment, "the bundled sample handheld was not found; give --handheld");
        }
        handheldPath = environment.sampleHandheld;
    }
    handheldPath = Absolute(handheldPath);
    std::string error;
    // Run uses only the success of this load; the path itself is passed on later through
    // KORVEL_HANDHELD.
    if (!handheld::LoadHandheldImage(handheldPath, error)) return CannotStart(environment, "--handheld " + error);

    std::string userDirectory = options.userDirectory;
    if (userDirectory.empty()) {
        if (environment.defaultUserDirectory.empty()) {
            return CannotStart(environment, environment.noDefaultUserDirectory + "; give --user-dir");
        }
        userDirectory = environment.defaultUserDirectory;
    }
    userDirectory = Absolute(userDirectory);
    SyncProperties properties{};
    // Measured after Absolute, since the absolute path is what gets copied. The >= keeps one byte
    // for the terminator.
    if (userDirectory.size() >= sizeof properties.userDirectory) {
        return CannotStart(environment, "the HotSync directory " + userDirectory + " is longer than " +
                                            std::to_string(sizeof properties.userDirectory - 1) + " characters");
    }
    const std::string logPath = options.log.empty() ? PrivateLogPath() : Absolute(options.log);
    if (!options.log.empty() && !CheckLog(logPath, error)) return CannotStart(environment, error);

    // Comes before MakeUserDirectory so that a conduit that cannot be loaded leaves no new
    // directory behind.
    const OpenConduitFunction openConduit = environment.loadConduit(error);
    if (openConduit == nullptr) return CannotStart(environment, error);
    if (!MakeUserDirectory(userDirectory, error)) return CannotStart(environment, error);

    properties.syncType = syncType;
    // The extra byte is the terminator; the length check above guarantees that it fits.
    std::memcpy(properties.userDirectory, userDirectory.c_str(), userDirectory.size() + 1);
    SetVariable("KORVEL_HANDHELD", handheldPath);
    if (!options.clock.empty()) SetVariable("KORVEL_CLOCK", options.clock);
    SetVariable("KORVEL_HOTSYNC_LOG", logPath);

    const char separator = fs::path::preferred_separator;
    const std::string exportPath = userDirectory + separator + kExportName;
    const std::string backupPath = userDirectory + separator + kBackupSubdirectory + separator + kBackupName;
    const FileState exportBefore = StateOf(exportPath);
    const FileState backupBefore = StateOf(backupPath);
    // Must come before WriteRunMarker: its size is where reading starts afterwards, and its
    // `exists` tells whether there was a log at all.
    const FileState logBefore = StateOf(logPath);

    if (!options.log.empty() && !WriteRunMarker(logPath, userDirectory)) {
        return CannotStart(environment, "--log " + logPath + ": the file cannot be appended to");
    }
    std::printf("Handheld: %s\n", handheldPath.c_str());
    std::printf("HotSync directory: %s\n", userDirectory.c_str());
    std::printf("Action: %s (syncType %ld)\n", options.action.c_str(), static_cast<long>(syncType));
    std::fflush(stdout);

    const std::int32_t result = openConduit(PrintProgress, &properties);

    std::fflush(stdout);
    std::vector<std::string> entries;
    // A log that does not exist counts as read, with no entries. With a log of 900 bytes before
    // the run, reading starts at byte 900, so failures logged by earlier runs do not affect this
    // one.
    const bool logRead = !fs::exists(logPath) || ReadEntries(logPath, logBefore.exists ? logBefore.size : 0, entries);
    // The private log has served its purpose once its entries are in memory; a log named by the
    // user is kept.
    if (options.log.empty()) {
        std::error_code ignored;
        fs::remove(logPath, ignored);
    }
    for (const std::string* path : {&exportPath, &backupPath}) {
        if (Written(path == &exportPath ? exportBefore : backupBefore, StateOf(*path))) {
            std::printf("Wrote %s\n", path->c_str());
        }
    }
    if (!options.log.empty()) std::printf("HotSync log appended to %s\n", logPath.c_str());
    std::fflush(stdout);

    bool failed = result != 0;
    // The workbook follows an export that was written, from the same image; it is no
    // HotSync log entry.
    bool workbookFailed = false;
    if (options.workbook && environment.writeWorkbook && Written(exportBefore, StateOf(exportPath))) {
        const std::string workbookPath = userDirectory + separator + "KorvelLog.xlsx";
        if (environment.writeWorkbook(handheldPath, workbookPath, error)) {
            std::printf("Wrote %s\n", workbookPath.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "%s: %s\n", environment.program, error.c_str());
            workbookFailed = true;
        }
    }

    if (failed) std::fprintf(stderr, "%s: OpenConduit returned %ld\n", environment.program, static_cast<long>(result));
    if (!logRead) {
        std::fprintf(stderr, "%s: the HotSync log %s could not be read\n", environment.program, logPath.c_str());
        failed = true;
    }
    // The marker was written after the old size was taken, so it is among the lines read. Left in,
    // it would count as a failure below and would hide a run that logged nothing.
    entries.erase(std::remove_if(entries.begin(), entries.end(), IsRunMarker), entries.end());
    for (const std::string& entry : entries) {
        // Success is one exact text; any other line, even an empty one, makes the run a failure.
        if (entry != kSuccessEntry) failed = true;
    }
    // An empty log is acceptable only for the "nothing" action. The logRead test avoids a second
    // message about a log already reported as unreadable.
    if (logRead && entries.empty() && syncType != kSyncDoNothing) {
        std::fprintf(stderr, "%s: the run wrote no HotSync log entry to %s\n", environment.program, logPath.c_str());
        failed = true;
    }
    return failed || workbookFailed ? kExitFailureLogged : kExitClean;
}

}  // namespace hotsync
