// korvel-host: a HotSync host for tests. It loads KorvelConduit.dll with LoadLibrary,
// resolves its exports by name and calls them as a HotSync host does: OpenConduit for
// one HotSync against the emulated handheld behind our sync20.dll, with the same
// options and output as korvel-hotsync; with --identity, the questions a host asks
// when it lists its conduits.
//
//   korvel-host [--handheld PATH] [--user-dir DIR] [--action ACTION] [--clock SECONDS] [--log FILE]
//               [--conduit DLL]
//   korvel-host --identity [--conduit DLL]
//
// --conduit loads the DLL from a path of its own, as a host loads a conduit installed
// in a folder of its own (its sync20.dll and hslog20.dll are still the host's).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "abi/HostRecords.h"
#include "platform/System.h"
#include "tools/HotSyncCommand.h"

namespace {

constexpr const char* kProgram = "korvel-host";
constexpr const char* kConduitFile = "KorvelConduit.dll";

using GetConduitNameFn = std::int32_t(__cdecl*)(char*, std::uint16_t);
using GetConduitVersionFn = std::uint32_t(__cdecl*)();
using GetConduitInfoFn = std::int32_t(__cdecl*)(std::int32_t, void*, void*, std::uint32_t*);

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

// The conduit's identity, as the host asks for it when it lists its conduits.
int PrintIdentity(HMODULE conduit) {
    auto getName = Resolve<GetConduitNameFn>(conduit, "GetConduitName");
    auto getVersion = Resolve<GetConduitVersionFn>(conduit, "GetConduitVersion");
    auto getInfo = Resolve<GetConduitInfoFn>(conduit, "GetConduitInfo");
    if (getName == nullptr || getVersion == nullptr || getInfo == nullptr) {
        std::fprintf(stderr, "%s: %s lacks one of GetConduitName, GetConduitVersion, GetConduitInfo\n", kProgram,
                     kConduitFile);
        return 1;
    }

    char name[256] = {};
    const std::int32_t nameResult = getName(name, sizeof name);
    std::printf("Conduit name: %s (result %ld)\n", name, static_cast<long>(nameResult));
    const std::uint32_t version = getVersion();
    std::printf("Conduit version: 0x%lX (%lu.%lu)\n", static_cast<unsigned long>(version),
                static_cast<unsigned long>(version >> 8), static_cast<unsigned long>(version & 0xFF));

    ConduitInfoRequest request = {};
    request.version = 1;
    request.size = sizeof request;
    char displayName[256] = {};
    std::uint32_t size = sizeof displayName;
    std::int32_t result = getInfo(0, &request, displayName, &size);
    std::printf("Information 0 (display name): %s (result %ld)\n", displayName, static_cast<long>(result));
    for (std::int32_t type = 1; type <= 2; ++type) {
        std::uint32_t value = 0;
        size = sizeof value;
        result = getInfo(type, nullptr, &value, &size);
        std::printf("Information %ld: 0x%08lX (result %ld)\n", static_cast<long>(type),
                    static_cast<unsigned long>(value), static_cast<long>(result));
    }
    return 0;
}

HMODULE LoadConduit(const std::string& path, std::string& error) {
    const std::string file = path.empty() ? kConduitFile : path;
    HMODULE conduit = LoadLibraryA(file.c_str());
    if (conduit == nullptr) {
        error = "cannot load " + file + " (error " + std::to_string(GetLastError()) + ")";
    }
    return conduit;
}

// %APPDATA%\Korvel\LEAF, else under the user's profile.
std::string DefaultDirectory(const char* leaf, std::string& why) {
    for (const char* variable : {"APPDATA", "USERPROFILE"}) {
        const char* base = std::getenv(variable);
        if (base != nullptr && base[0] != '\0') return std::string(base) + "\\Korvel\\" + leaf;
    }
    why = "there is no default HotSync directory: neither APPDATA nor USERPROFILE is set";
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A HotSync host for tests: one HotSync through KorvelConduit.dll against an emulated handheld.",
                 kProgram};
    hotsync::Options options;
    hotsync::AddOptions(app, options);
    bool identity = false;
    app.add_flag("--identity", identity, "print the conduit's name, version and information, and run no HotSync");
    std::string conduitPath;
    app.add_option("--conduit", conduitPath, "the conduit DLL to load (default: KorvelConduit.dll beside this program)")
        ->type_name("DLL");
    const int parsed = hotsync::Parse(app, argc, argv, kProgram);
    if (parsed >= 0) return parsed;

    HMODULE conduit = nullptr;
    if (identity) {
        std::string error;
        conduit = LoadConduit(conduitPath, error);
        if (conduit == nullptr) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return hotsync::kExitCannotStart;
        }
        const int status = PrintIdentity(conduit);
        FreeLibrary(conduit);
        return status;
    }

    hotsync::Environment environment;
    environment.program = kProgram;
    environment.sampleHandheld = hotsync::FindSample(platform::ProgramPath(), KORVEL_SAMPLE_HANDHELD);
    environment.defaultUserDirectory = DefaultDirectory("HotSync", environment.noDefaultUserDirectory);
    environment.sampleUserDirectory = DefaultDirectory("Sample", environment.noDefaultUserDirectory);
    environment.loadConduit = [&conduit, &conduitPath](std::string& error) -> hotsync::OpenConduitFunction {
        conduit = LoadConduit(conduitPath, error);
        if (conduit == nullptr) return nullptr;
        auto openConduit = Resolve<hotsync::OpenConduitFunction>(conduit, "OpenConduit");
        if (openConduit == nullptr) error = std::string(kConduitFile) + " has no export OpenConduit";
        return openConduit;
    };
    const int status = hotsync::Run(options, environment);
    if (conduit != nullptr) FreeLibrary(conduit);
    return status;
}
