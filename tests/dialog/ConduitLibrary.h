#pragma once
// KorvelConduit.dll loaded as a HotSync host loads it, with its two configuration entries.
#include <windows.h>

#include <cstdint>
#include <string>

#include "abi/HostRecords.h"

namespace test {

using CfgConduitEntry = std::int32_t(__cdecl*)(std::int32_t kind, ActionSettings* settings, std::uint32_t* size);
using ConfigureConduitEntry = std::int32_t(__cdecl*)(PreferenceRecord* record);

class ConduitLibrary {
public:
    // The library beside the test program, or the one at `path`.
    explicit ConduitLibrary(const std::string& path = "KorvelConduit.dll");
    ~ConduitLibrary();
    ConduitLibrary(const ConduitLibrary&) = delete;
    ConduitLibrary& operator=(const ConduitLibrary&) = delete;

    bool Loaded() const { return module != nullptr && cfgConduit != nullptr && configureConduit != nullptr; }
    HMODULE Module() const { return module; }
    // The library's own file, as Windows reports it.
    std::string FilePath() const;
    // Its directory, with the trailing separator.
    std::string Directory() const;

    CfgConduitEntry cfgConduit = nullptr;
    ConfigureConduitEntry configureConduit = nullptr;

private:
    HMODULE module = nullptr;
};

// A settings record as a host fills it: version 1, size 352, the rest zero but for
// a recognisable pattern in pathName (which the conduit never reads).
ActionSettings HostSettings(std::uint32_t permanentAction, std::uint32_t temporaryAction);
// A host preference record: every byte a pattern but the current action and preference.
PreferenceRecord HostPreference(std::int32_t syncType, std::int32_t preference);

}  // namespace test
