// The command line of the HotSync hosts: their options, the action's words and the
// bundled sample's place.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/CommandLine.h"
#include "platform/AnsiPath.h"
#include "tools/HotSyncCommand.h"

namespace hotsync {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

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

}  // namespace

// Each option is bound to its field by reference, so `options` must live until the parse is done.
// A field whose option is not given keeps what it held, which is how `action` stays "sync".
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

// The words are tried first, matched whole and with their case, then a decimal number; `syncType`
// is written only when the text is accepted. "7" is taken as 7 whether or not a word stands for
// it, while "7x" is refused because the parse stops at the x.
bool ParseAction(const std::string& text, std::int32_t& syncType) {
    for (const ActionName& action : kActions) {
        if (text == action.word) {
            syncType = action.syncType;
            return true;
        }
    }
    // strtoll finds no digits in an empty text and leaves `end` on the terminator, so the test
    // below would accept it as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would refuse a good
    // number.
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
    // For /src/build/debug/bin/korvel-hotsync the second candidate climbs three levels from bin
    // and gives /src/examples/sample-handheld.
    const fs::path directory = ToPath(programPath).parent_path();
    // Installed (PREFIX/bin beside PREFIX/share), then a build tree (SOURCE/build/PRESET/bin).
    const fs::path candidates[] = {directory / ".." / "share" / "korvel-tools" / "sample-handheld",
                                   directory / ".." / ".." / ".." / "examples" / "sample-handheld"};
    for (const fs::path& candidate : candidates) {
        // With an empty program path the candidates would be relative to the current directory, so
        // they are skipped. The error_code overload returns false on a failure instead of
        // throwing, so a place that cannot be examined counts as absent.
        if (!programPath.empty() && fs::is_directory(candidate, failure)) return FromPath(candidate.lexically_normal());
    }
    if (!fallback.empty() && fs::is_directory(ToPath(fallback), failure)) return fallback;
    return std::string();
}

}  // namespace hotsync
