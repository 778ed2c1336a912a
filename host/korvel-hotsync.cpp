// korvel-hotsync: one HotSync of the conduit against an emulated handheld, natively:
// the conduit's own code, linked in, with the emulated sync and log libraries.
//
//   korvel-hotsync [--handheld PATH] [--user-dir DIR] [--action ACTION] [--clock SECONDS] [--log FILE]
//                  [--workbook]
//
// See host/HotSyncCommand.h for what it prints and its exit status.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <CLI/CLI.hpp>

#include "conduit/Exports.h"
#include "exports/ExportCommand.h"
#include "host/HotSyncCommand.h"

namespace {

// $XDG_DATA_HOME/korvel/LEAF, else ~/.local/share/korvel/LEAF.
std::string DefaultDirectory(const char* leaf, std::string& why) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/korvel/" + leaf;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/korvel/" + leaf;
    why = "there is no default HotSync directory: neither XDG_DATA_HOME nor HOME is set";
    return std::string();
}

std::string ProgramPath(const char* argv0) {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) return self.string();
    return argv0 != nullptr ? argv0 : "";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A HotSync allocates and frees its working set in phases (the image, the records,
    // the backup's copies). Handing the freed memory back to the system between them,
    // only to have it faulted in again, costs a quarter of the run's CPU time; kept,
    // it serves the next phase.
    constexpr int kKeptBytes = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kKeptBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
    const char* program = "korvel-hotsync";
    CLI::App app{"One HotSync of the Korvel conduit against an emulated handheld.", program};
    hotsync::Options options;
    hotsync::AddOptions(app, options);
    app.add_flag("--workbook", options.workbook,
                 "after a HotSync whose export was written, also write KorvelLog.xlsx in the HotSync directory");
    const int parsed = hotsync::Parse(app, argc, argv, program);
    if (parsed >= 0) return parsed;

    hotsync::Environment environment;
    environment.program = program;
    environment.sampleHandheld = hotsync::FindSample(ProgramPath(argc > 0 ? argv[0] : nullptr), KORVEL_SAMPLE_HANDHELD);
    environment.defaultUserDirectory = DefaultDirectory("HotSync", environment.noDefaultUserDirectory);
    environment.sampleUserDirectory = DefaultDirectory("Sample", environment.noDefaultUserDirectory);
    environment.loadConduit = [](std::string&) -> hotsync::OpenConduitFunction { return OpenConduit; };
    environment.writeWorkbook = exports::WriteWorkbookFile;
    return hotsync::Run(options, environment);
}
