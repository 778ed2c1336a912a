// korvel-hotsync: one HotSync of the conduit against an emulated handheld, natively:
// the conduit's own code, linked in, with the emulated sync and log libraries. The
// conduit's workbook step runs the korvel-export in this program's directory, as the
// DLL runs the one in its own folder.
//
//   korvel-hotsync [--handheld PATH] [--user-dir DIR] [--action ACTION] [--clock SECONDS] [--log FILE]
//
// See tools/HotSyncCommand.h for what it prints and its exit status.
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "abi/ConduitExports.h"
#include "platform/System.h"
#include "tools/HotSyncCommand.h"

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

}  // namespace

int main(int argc, char** argv) {
    const char* program = "korvel-hotsync";
    CLI::App app{"One HotSync of the Korvel conduit against an emulated handheld.", program};
    hotsync::Options options;
    hotsync::AddOptions(app, options);
    const int parsed = hotsync::Parse(app, argc, argv, program);
    if (parsed >= 0) return parsed;

    hotsync::Environment environment;
    environment.program = program;
    std::string self = platform::ProgramPath();
    if (self.empty() && argc > 0) self = argv[0];
    environment.sampleHandheld = hotsync::FindSample(self, std::string());
    environment.defaultUserDirectory = DefaultDirectory("HotSync", environment.noDefaultUserDirectory);
    environment.sampleUserDirectory = DefaultDirectory("Sample", environment.noDefaultUserDirectory);
    environment.loadConduit = [](std::string&) -> hotsync::OpenConduitFunction { return OpenConduit; };
    return hotsync::Run(options, environment);
}
