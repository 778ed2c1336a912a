#pragma once
// One HotSync of the conduit against an emulated handheld, as a command: the options,
// their checks, the emulator's settings, the call of OpenConduit and the report. Shared
// by korvel-hotsync (the conduit linked in) and korvel-host (the conduit loaded from
// KorvelConduit.dll), so that both take the same options and print the same lines.
//
// Exit status: 0 when the run logged no failure (the success entry alone, or nothing
// for "nothing"), 1 when it logged a failure (the failing entries are printed on
// standard error too), 2 when it could not start (bad arguments, a handheld that
// cannot be served, a user directory or log that cannot be made); in the last case
// no file of the user's has been touched.
#include <cstdint>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "abi/HostRecords.h"

namespace hotsync {

using OpenConduitFunction = std::int32_t(KORVEL_CDECL*)(ProgressCallback, SyncProperties*);

constexpr int kExitClean = 0;
constexpr int kExitFailureLogged = 1;
constexpr int kExitCannotStart = 2;

// The line the host writes into the --log file before each HotSync, so that a log shows
// which entries belong to which run: "--- HotSync YYYY-MM-DD HH:MM:SS USERDIR", in the
// desktop's local time. No entry starts with the marker (entries are the conduit's own
// texts), and every reader of the log skips these lines.
constexpr const char* kRunMarker = "--- HotSync ";
bool IsRunMarker(const std::string& line);

// An option left out is empty; an empty value given is refused when parsed (a script
// with an unset variable must not fall back to a default).
struct Options {
    std::string handheld;  // empty: the bundled sample
    std::string userDirectory;  // empty: the per-user default (for the sample, a directory of its own)
    std::string action = "sync";
    std::string clock;  // empty: the handheld's clock is the desktop's
    std::string log;    // empty: the entries are printed only
};

// What differs between the programs and their systems.
struct Environment {
    const char* program;           // for messages
    std::string sampleHandheld;    // the bundled sample, or empty when it is not found
    std::string defaultUserDirectory;  // or empty, with `noDefaultUserDirectory` saying why
    // Where the bundled sample is synced without --user-dir, so that it never replaces
    // the files of a real handheld in the default directory; empty as above.
    std::string sampleUserDirectory;
    std::string noDefaultUserDirectory;
    // Called once the arguments are found good and before the emulator is set up:
    // the conduit's OpenConduit, or null with `error` set.
    std::function<OpenConduitFunction(std::string& error)> loadConduit;
};

// The options of the command, on `app`.
void AddOptions(CLI::App& app, Options& options);

// The action word or number as a syncType; false for anything else.
bool ParseAction(const std::string& text, std::int32_t& syncType);

// Checks the options, sets up the emulator, runs one HotSync and reports it; the exit
// status as above.
int Run(const Options& options, const Environment& environment);

// Parses the command line on `app` (which holds the options; --version is added) and
// reports a bad one in one line; -1 when the arguments were parsed, else the exit
// status (0 after --help or --version).
int Parse(CLI::App& app, int argc, char** argv, const char* program);

// The bundled sample as seen from the program at `programPath`: installed,
// PREFIX/share/korvel-tools/sample-handheld beside PREFIX/bin; in a build tree,
// examples/sample-handheld above <build>/bin; else `fallback` (korvel-host.exe's, as
// wine shows the source tree). Empty when none exists.
std::string FindSample(const std::string& programPath, const std::string& fallback);

}  // namespace hotsync
