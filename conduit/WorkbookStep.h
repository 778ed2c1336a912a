#pragma once
// The HotSync's last step: KorvelLog.xlsx, made by korvel-export from the backup this
// HotSync has just written. The conduit holds no workbook code of its own: it runs the
// korvel-export beside its own file and waits for it within a limit. A workbook that
// cannot be made is one HotSync log entry of its own, after the run's others; the
// previous workbook then stays as it was.
#include <string>

#include "abi/HostRecords.h"
#include "logging/SyncLogger.h"

namespace workbook_step {

// Settings for tests and benchmarks, from the environment (the host's, as the emulated
// libraries' settings are): "skip" leaves the step out; a limit in seconds shorter than
// the default one.
constexpr const char* kSkipVariable = "KORVEL_WORKBOOK";
constexpr const char* kTimeoutVariable = "KORVEL_WORKBOOK_TIMEOUT";
constexpr unsigned long kDefaultTimeoutSeconds = 120;

// The exporter's name; its file's ends as the system's programs do (platform/Platform.h).
constexpr const char* kExporterName = "korvel-export";

// Runs the step for the HotSync of `properties` and logs its failure, if any.
void WriteWorkbook(const SyncProperties& properties, const SyncLogger& logger);

// The entry for a workbook that was not written because of `cause`.
std::string NotWrittenEntry(const std::string& cause);

}  // namespace workbook_step
