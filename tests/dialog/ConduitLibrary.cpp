/*
 * Keeps the conduit DLL loaded for the life of one object, looks up its two entries, and builds
 * the records that tests hand to them. A failed load or lookup leaves null pointers and throws
 * nothing, so Loaded() must be asked before an entry is called.
 */
#include "ConduitLibrary.h"

#include <cstring>

namespace test {

ConduitLibrary::ConduitLibrary(const std::string& path) {
    module = LoadLibraryA(path.c_str());
    if (module == nullptr) return;
    cfgConduit = reinterpret_cast<CfgConduitEntry>(reinterpret_cast<void*>(GetProcAddress(module, "CfgConduit")));
    configureConduit = reinterpret_cast<ConfigureConduitEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, "ConfigureConduit")));
}

ConduitLibrary::~ConduitLibrary() {
    if (module != nullptr) FreeLibrary(module);
}

std::string ConduitLibrary::FilePath() const {
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length);
}

std::string ConduitLibrary::Directory() const {
    const std::string path = FilePath();
    // Without a backslash, rfind gives npos, npos + 1 wraps to 0, and the result is empty.
    return path.substr(0, path.rfind('\\') + 1);
}

ActionSettings HostSettings(std::uint32_t permanentAction, std::uint32_t temporaryAction) {
    ActionSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.version = 1;
    settings.size = sizeof settings;
    std::memset(settings.pathName, 'P', sizeof settings.pathName - 1);
    settings.permanentAction = permanentAction;
    settings.temporaryAction = temporaryAction;
    settings.newAction = 0xA5A5A5A5;
    settings.preference = 0x5A5A5A5A;
    return settings;
}

PreferenceRecord HostPreference(std::int32_t syncType, std::int32_t preference) {
    PreferenceRecord record;
    // The bytes run 3, 10, 17 and so on, wrapping at 256: index 37 gives 262, stored as 6.
    for (std::size_t i = 0; i < sizeof record.hostFields; ++i) record.hostFields[i] = static_cast<std::uint8_t>(i * 7 + 3);
    record.syncType = syncType;
    record.preference = preference;
    return record;
}

}  // namespace test
