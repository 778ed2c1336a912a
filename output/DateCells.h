#pragma once
// The export's date cells, "M/D/YYYY" of a log entry's seconds since 1904.
#include <cstdint>
#include <cstring>

#include "logging/SyncLogger.h"
#include "output/DecimalText.h"

namespace export_file {

// The date cells' texts, from a table of one four-year block: SecondsToDate depends on
// the day within the block alone, apart from the block's first year, so each day's
// "M/D/" and year within the block are taken from it once per export.
class DateCells {
public:
    explicit DateCells(const SyncLogger& dates);

    // The text of the date at `seconds` at `out`, without a zero; the end. The years
    // of 32-bit seconds run from 1904 to 2040, four digits each.
    char* Put(std::uint32_t seconds, char* out) const {
        const std::uint32_t dayNumber = seconds / kSecondsPerDay;
        const Day& entry = days[dayNumber % kBlockDays];
        std::memcpy(out, entry.text, sizeof entry.text);
        out += entry.length;
        const std::uint32_t year = kFirstYear + 4 * (dayNumber / kBlockDays) + entry.yearInBlock;
        std::memcpy(out, decimal_text::kPairs + 2 * (year / 100), 2);
        std::memcpy(out + 2, decimal_text::kPairs + 2 * (year % 100), 2);
        return out + 4;
    }

private:
    static constexpr std::uint32_t kBlockDays = 1461;
    static constexpr std::uint32_t kSecondsPerDay = 86400;
    static constexpr std::uint32_t kFirstYear = 1904;

    struct Day {
        char text[6];  // "MM/DD/", the longest
        std::uint8_t length;
        std::uint8_t yearInBlock;
    };
    Day days[kBlockDays];
};

}  // namespace export_file
