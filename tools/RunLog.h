#pragma once
// The HotSync log as the hosts read and mark it: the entries a run appended, the run's
// marker line before them, and the private log of a run without --log.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/System.h"

namespace hotsync {

// The log's lines from byte `from` on; false when the file cannot be read.
bool ReadEntries(const std::string& path, std::uintmax_t from, std::vector<std::string>& entries);

// Appends the run's marker line to the log; false when it cannot be written.
bool WriteRunMarker(const std::string& logPath, const std::string& userDirectory);

// The log of a run without --log: "korvel-hotsync-PID-TICKS.log" in the temporary
// folder, held (platform::HeldFile) while the process runs and removed when it ends. A
// process that was killed cannot remove its own: the next run removes those no process
// holds (RemoveLogsOfEndedRuns).
std::string PrivateLogPath();
void RemoveLogsOfEndedRuns();

// This run's own log without --log, held from before the HotSync to the process's end.
class PrivateLog {
public:
    PrivateLog() = default;
    PrivateLog(const PrivateLog&) = delete;
    PrivateLog& operator=(const PrivateLog&) = delete;
    ~PrivateLog();

    // Makes it at `logPath`, or at another name when another process took that one;
    // `logPath` is left as it was when none can be made (the log library then tries).
    void Make(std::string& logPath);

private:
    platform::HeldFile held;
    std::string path;
};

}  // namespace hotsync
