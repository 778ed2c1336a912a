#pragma once
// Reports progress to the host and writes HotSync log entries for one run.
#include <cstdint>

#include "abi/HostRecords.h"

class SyncLogger {
public:
    SyncLogger() = default;
    virtual ~SyncLogger();

    void SetProgressCallback(ProgressCallback callback) { progress = callback; }
    // Calls the host's callback once with `text`, when one is set.
    void ReportProgress(const char* text) const;
    // Adds one entry to the HotSync log.
    void LogMessage(const char* text) const;

    // Calendar date of a handheld time (seconds since 1 January 1904), Gregorian over
    // the whole 32-bit range.
    void SecondsToDate(std::uint32_t seconds, int& year, int& month, int& day) const;

private:
    ProgressCallback progress = nullptr;
};
