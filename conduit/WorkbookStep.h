#pragma once
// The HotSync's last step: KorvelLog.xlsx, made by korvel-export from the backup this
// HotSync has just written. The conduit holds no workbook code of its own: it runs the
// korvel-export beside its own file and waits for it within a limit. A workbook that
// cannot be made is one HotSync log entry of its own, after the run's others; the
// previous workbook then stays as it was.
#include <cstddef>
#include <string>
#include <vector>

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

// The entry of what korvel-export said of a workbook it wrote: `said`, one of its lines.
std::string NoteEntry(const std::string& said);

// korvel-export's standard output and error as they come, of which its last line that
// is not empty says why it failed, and its first few lines what it told of a workbook it
// wrote (a setting it could not use). Only those are kept, so that a child that writes
// much costs no memory; a line longer than the entry takes keeps its beginning, which
// names the file, and its end, which says what went wrong.
class ExporterMessages {
public:
    static constexpr std::size_t kLongestLine = 8192;
    static constexpr std::size_t kFirstLines = 5;

    void Take(const char* bytes, std::size_t size);
    // The last line that is not empty (the one still open at the end too), without its
    // line end, shown safely (charset/ShownText.h: each control character and each byte
    // of invalid UTF-8 as \xHH): an entry is one line of the HotSync log, and a CR or an
    // escape would rewrite what a terminal shows of it.
    std::string LastLine() const;
    // Its first lines that are not empty, at most kFirstLines, shown as LastLine shows
    // its; and how many more it wrote.
    std::vector<std::string> FirstLines() const;
    std::size_t LinesPast() const { return lines > first.size() ? lines - first.size() : 0; }

private:
    static constexpr std::size_t kKeptEnd = kLongestLine / 2;
    void EndLine();
    std::string Current() const;

    std::string head;  // the open line's first bytes
    std::string tail;  // its last bytes, once the head is full
    bool cut = false;  // bytes between head and tail were dropped
    std::string last;
    std::vector<std::string> first;
    std::size_t lines = 0;  // that are not empty, the open one not counted
};

}  // namespace workbook_step
