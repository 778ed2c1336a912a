#pragma once
// The handheld's moments, seconds since 1 January 1904 00:00 on its own clock (local
// time, no zone), as the civil dates and times of Howard Hinnant's date library. For
// the emulated handheld's clock and the tools' texts; the conduit itself keeps its own
// SecondsToDate.
#include <chrono>
#include <cstdint>

#include <date/date.h>

namespace handheld_clock {

inline constexpr date::sys_days kEpoch = date::year{1904} / date::January / 1;

// The moment, in the library's calendar (its clock taken as UTC, since it has no zone).
inline date::sys_seconds ToCivil(std::uint32_t seconds) {
    return date::sys_seconds{kEpoch} + std::chrono::seconds{seconds};
}

// The handheld's count for a civil moment; false when the count cannot hold it (before
// 1904-01-01 or after 2040-02-06 06:28:15).
inline bool FromCivil(date::sys_seconds moment, std::uint32_t& seconds) {
    const long long count = (moment - date::sys_seconds{kEpoch}).count();
    if (count < 0 || count > 0xFFFFFFFFLL) return false;
    seconds = static_cast<std::uint32_t>(count);
    return true;
}

}  // namespace handheld_clock
