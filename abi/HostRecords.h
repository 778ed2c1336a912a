#pragma once
// The records that the HotSync host passes to the conduit's exports. Little-endian,
// packed; values are copied in and out, never referenced in place.
#include <cstddef>
#include <cstdint>

#include "abi/Abi.h"

// The host's action codes in SyncProperties::syncType.
enum SyncType : std::int32_t {
    kSyncSynchronize = 0,
    kSyncSynchronizeAlternate = 1,
    kSyncHandheldOverwrites = 2,
    kSyncDesktopOverwrites = 3,
    kSyncDoNothing = 6,
};

extern "C" {
// Host function taking one NUL-terminated text; its result is ignored.
typedef std::int32_t(KORVEL_CDECL* ProgressCallback)(const char* text);
}

KORVEL_PACK_BEGIN

// The host's record for one HotSync (only the fields the conduit uses).
struct SyncProperties {
    std::int32_t syncType;
    char userDirectory[256];
};

// Input of GetConduitInfo type 0.
struct ConduitInfoRequest {
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t creatorId;
    std::uint32_t userId;
    char userName[64];
};

// The record of CfgConduit's dialog.
struct ActionSettings {
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t creatorId;
    std::uint32_t userId;
    char userName[64];
    char pathName[256];
    std::uint32_t permanentAction;
    std::uint32_t temporaryAction;
    std::uint32_t newAction;
    std::uint32_t preference;
};

// The host's record of ConfigureConduit; only two fields are the conduit's business.
struct PreferenceRecord {
    std::uint8_t hostFields[516];
    std::int32_t preference;
    std::int32_t syncType;
};

KORVEL_PACK_END

static_assert(offsetof(SyncProperties, syncType) == 0, "SyncProperties layout");
static_assert(offsetof(SyncProperties, userDirectory) == 4, "SyncProperties layout");
static_assert(sizeof(SyncProperties) == 260, "SyncProperties layout");

static_assert(offsetof(ConduitInfoRequest, version) == 0, "ConduitInfoRequest layout");
static_assert(offsetof(ConduitInfoRequest, size) == 4, "ConduitInfoRequest layout");
static_assert(offsetof(ConduitInfoRequest, creatorId) == 8, "ConduitInfoRequest layout");
static_assert(offsetof(ConduitInfoRequest, userId) == 12, "ConduitInfoRequest layout");
static_assert(offsetof(ConduitInfoRequest, userName) == 16, "ConduitInfoRequest layout");
static_assert(sizeof(ConduitInfoRequest) == 80, "ConduitInfoRequest layout");

static_assert(offsetof(ActionSettings, creatorId) == 8, "ActionSettings layout");
static_assert(offsetof(ActionSettings, userId) == 12, "ActionSettings layout");
static_assert(offsetof(ActionSettings, userName) == 16, "ActionSettings layout");
static_assert(offsetof(ActionSettings, pathName) == 80, "ActionSettings layout");
static_assert(offsetof(ActionSettings, permanentAction) == 336, "ActionSettings layout");
static_assert(offsetof(ActionSettings, temporaryAction) == 340, "ActionSettings layout");
static_assert(offsetof(ActionSettings, newAction) == 344, "ActionSettings layout");
static_assert(offsetof(ActionSettings, preference) == 348, "ActionSettings layout");
static_assert(sizeof(ActionSettings) == 352, "ActionSettings layout");

static_assert(offsetof(PreferenceRecord, preference) == 516, "PreferenceRecord layout");
static_assert(offsetof(PreferenceRecord, syncType) == 520, "PreferenceRecord layout");
static_assert(sizeof(PreferenceRecord) == 524, "PreferenceRecord layout");
