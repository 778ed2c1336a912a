#pragma once
// The conduit's exports, called by the HotSync host by their plain names (cdecl).
// The host passes SyncProperties by reference; at this boundary it is a pointer.
#include <cstdint>

#include "abi/HostRecords.h"

// Results of GetConduitInfo and CfgConduit.
constexpr std::int32_t kConduitOk = 0;
constexpr std::int32_t kConduitRefused = -1;
constexpr std::int32_t kErrInfoUnknownType = 4208;
constexpr std::int32_t kErrInfoNullOutput = 4209;
constexpr std::int32_t kErrInfoBadOutputSize = 4211;
constexpr std::int32_t kErrNullInput = 4212;
constexpr std::int32_t kErrInfoBadRequest = 4213;
constexpr std::int32_t kErrInfoNoName = 4214;
constexpr std::int32_t kErrInfoNullOutputSize = 4215;
constexpr std::int32_t kErrCfgNullSize = 4216;
constexpr std::int32_t kErrCfgBadKind = 4217;
constexpr std::int32_t kErrCfgBadSize = 4218;
constexpr std::int32_t kErrCfgBadVersion = 4219;

// GetConduitInfo's information types.
constexpr std::int32_t kInfoDisplayName = 0;
constexpr std::int32_t kInfoRuntimeVersion = 1;
constexpr std::int32_t kInfoDefaultAction = 2;

constexpr std::uint32_t kConduitVersion = 0x102;

extern "C" {

std::int32_t KORVEL_CDECL OpenConduit(ProgressCallback progress, SyncProperties* properties);
std::int32_t KORVEL_CDECL GetConduitName(char* name, std::uint16_t length);
std::uint32_t KORVEL_CDECL GetConduitVersion();
std::int32_t KORVEL_CDECL GetConduitInfo(std::int32_t type, void* input, void* output, std::uint32_t* outputSize);
std::int32_t KORVEL_CDECL CfgConduit(std::int32_t kind, ActionSettings* settings, std::uint32_t* sizePointer);
std::int32_t KORVEL_CDECL ConfigureConduit(PreferenceRecord* record);

}  // extern "C"
