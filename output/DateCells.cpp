/*
 * Fills the table that Put reads, running each day of the block starting in 1904 through
 * SecondsToDate once.
 */
#include "output/DateCells.h"

namespace export_file {

DateCells::DateCells(const SyncLogger& dates) {
    for (std::uint32_t d = 0; d < kBlockDays; ++d) {
        int year = 0;
        int month = 0;
        int day = 0;
        dates.SecondsToDate(d * kSecondsPerDay, year, month, day);
        Day& entry = days[d];
        std::size_t length = decimal_text::FormatInteger(month, entry.text);
        entry.text[length++] = '/';
        // For 12/31 the day's digits take text[3] and text[4] and its zero text[5], the last byte,
        // which the slash then replaces.
        length += decimal_text::FormatInteger(day, entry.text + length);
        entry.text[length++] = '/';
        entry.length = static_cast<std::uint8_t>(length);
        entry.yearInBlock = static_cast<std::uint8_t>(year - kFirstYear);
    }
}

}  // namespace export_file
