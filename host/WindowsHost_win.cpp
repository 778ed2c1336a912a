// korvel-host: loads KorvelConduit.dll with LoadLibrary, resolves its exports by name
// and calls them as a HotSync host does.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "conduit/HostRecords.h"

namespace {

using GetConduitNameFn = std::int32_t(__cdecl*)(char*, std::uint16_t);
using GetConduitVersionFn = std::uint32_t(__cdecl*)();
using GetConduitInfoFn = std::int32_t(__cdecl*)(std::int32_t, void*, void*, std::uint32_t*);

// GetProcAddress knows nothing of the signature, so Fn must match the export's parameters and
// calling convention. A missing export is reported here and returned as null.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) std::fprintf(stderr, "korvel-host: KorvelConduit.dll has no export %s\n", name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

// The conduit's identity, as the host asks for it when it lists its conduits.
int PrintIdentity(HMODULE conduit) {
    auto getName = Resolve<GetConduitNameFn>(conduit, "GetConduitName");
    auto getVersion = Resolve<GetConduitVersionFn>(conduit, "GetConduitVersion");
    auto getInfo = Resolve<GetConduitInfoFn>(conduit, "GetConduitInfo");
    // Tested only after all three lookups, so one run reports every missing export.
    if (getName == nullptr || getVersion == nullptr || getInfo == nullptr) return 1;

    // Zeroed so that it prints as an empty string if the call writes nothing.
    char name[256] = {};
    const std::int32_t nameResult = getName(name, sizeof name);
    std::printf("Conduit name: %s (result %ld)\n", name, static_cast<long>(nameResult));
    const std::uint32_t version = getVersion();
    // The low byte is the minor number and the bits above it the major, both shown in decimal:
    // 0x10A prints as 1.10.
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
        // Passed by pointer and so open to change by the call; it is set again for each type.
        size = sizeof value;
        result = getInfo(type, nullptr, &value, &size);
        std::printf("Information %ld: 0x%08lX (result %ld)\n", static_cast<long>(type),
                    static_cast<unsigned long>(value), static_cast<long>(result));
    }
    // The calls' own results are printed but do not affect this status.
    return 0;
}

}  // namespace

int main() {
    HMODULE conduit = LoadLibraryA("KorvelConduit.dll");
    if (conduit == nullptr) {
        std::fprintf(stderr, "korvel-host: cannot load KorvelConduit.dll (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        // Tells a library that did not load apart from a missing export, which gives 1.
        return 2;
    }
    const int status = PrintIdentity(conduit);
    // Must follow PrintIdentity, whose function pointers are valid only while the library is
    // loaded.
    FreeLibrary(conduit);
    return status;
}
