#pragma once
// The HotSync log as the hosts read and mark it: the entries a run appended, the run's
// marker line before them, and the private log of a run without --log.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HeldFolder.h"
#include "platform/System.h"

namespace hotsync {

// The log's lines from byte `from` on; false when the file cannot be read.
bool ReadEntries(const std::string& path, std::uintmax_t from, std::vector<std::string>& entries);

// Appends the run's marker line to the log; false when it cannot be written.
bool WriteRunMarker(const std::string& logPath, const std::string& userDirectory);

// The log of a run without --log: HotSync.log in a folder of the run's own in the
// temporary folder, "korvel-hotsync-PID-N", held (platform::HeldFolder) while the
// process runs and removed with all in it when it ends. A run that was killed cannot
// remove its own: the next run removes the folders whose lock no process holds, and
// nothing else (a file of that name is another's: a --log, another user's).
class PrivateLog {
public:
    // Removes the folders of ended runs, then makes this run's own: the log's path, or
    // empty when none can be made.
    std::string Make();

private:
    platform::HeldFolder folder;
};

}  // namespace hotsync
