// The host's questions about the conduit: its name, version and other information.
#include <climits>
#include <cstdint>
#include <cstring>

#include "abi/ConduitExports.h"
#include "config/ModuleState.h"
#include "config/Resources.h"
#include "platform/Platform.h"

namespace {

constexpr std::uint32_t kRequestVersion = 1;
constexpr std::uint32_t kRuntimeVersionValue = 0x10000000;

// LoadStringA with a length of 0 hands out a pointer to the resource instead of
// copying, so an empty buffer is never passed to it.
int LoadConduitName(char* buffer, std::uint32_t length) {
    if (buffer == nullptr || length == 0) return 0;
    const int max = length > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    return LoadStringA(module_state::ResourceModule(), IDS_CONDUIT_NAME, buffer, max);
}

void WriteU32(void* output, std::uint32_t value) {
    std::memcpy(output, &value, sizeof value);
}

}  // namespace

extern "C" {

std::int32_t KORVEL_CDECL GetConduitName(char* name, std::uint16_t length) {
    return LoadConduitName(name, length) > 0 ? kConduitOk : kConduitRefused;
}

std::uint32_t KORVEL_CDECL GetConduitVersion() {
    return kConduitVersion;
}

std::int32_t KORVEL_CDECL GetConduitInfo(std::int32_t type, void* input, void* output, std::uint32_t* outputSize) {
    if (output == nullptr) return kErrInfoNullOutput;
    if (outputSize == nullptr) return kErrInfoNullOutputSize;
    if (type == kInfoDisplayName) {
        if (input == nullptr) return kErrNullInput;
        ConduitInfoRequest request;
        std::memcpy(&request, input, 2 * sizeof(std::uint32_t));  // only version and size are read
        if (request.version != kRequestVersion || request.size != sizeof(ConduitInfoRequest)) {
            return kErrInfoBadRequest;
        }
        if (LoadConduitName(static_cast<char*>(output), *outputSize) == 0) return kErrInfoNoName;
        return kConduitOk;
    }
    if (type == kInfoRuntimeVersion || type == kInfoDefaultAction) {
        if (*outputSize != sizeof(std::uint32_t)) return kErrInfoBadOutputSize;
        WriteU32(output, type == kInfoRuntimeVersion ? kRuntimeVersionValue : 0);
        return kConduitOk;
    }
    return kErrInfoUnknownType;
}

}  // extern "C"
