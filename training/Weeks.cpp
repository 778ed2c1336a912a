/*
 * Groups stored times into weeks and reduces an exercise's entries to one value per measure. A
 * tally serves one week at a time: Start, then Add for each entry and Take for its measures, then
 * Value. The time and distance from Add serve the pace alone; Take's results stand in `values`,
 * valid where `held` is set.
 */
#include "training/Weeks.h"

#include <algorithm>
#include <cmath>

#include "pdb/HandheldClock.h"
#include "training/Measures.h"

namespace training {
namespace {

// 1 January 1904, day 0, was a Friday: four days after a Monday.
constexpr std::int64_t kDaysAfterMonday = 4;

}  // namespace

std::int64_t MondayOf(std::uint32_t seconds) {
    const std::int64_t day = seconds / 86400;
    // Day 0 gives 0 - 4 = -4, the Monday before, so the result must be signed.
    return day - (day + kDaysAfterMonday) % 7;
}

std::string WeekLabel(std::int64_t monday) {
    const std::int64_t thursday = monday + 3;
    const date::sys_days day = handheld_clock::kEpoch + date::days{thursday};
    const date::year year = date::year_month_day{day}.year();
    // 30 December 2021 is 363 days into its year: 363 / 7 + 1 = 52.
    const auto number = (day - date::sys_days{year / date::January / 1}).count() / 7 + 1;
    std::string text = std::to_string(static_cast<int>(year));
    text.insert(0, text.size() < 4 ? 4 - text.size() : 0, '0');
    return text + (number < 10 ? "-W0" : "-W") + std::to_string(number);
}

WeekTally::WeekTally(const Measures& measures)
    : measures(measures), values(measures.size()), held(measures.size()) {
    for (const Measure* measure : measures) pace = pace || measure->weekRule == WeekRule::kPace;
}

void WeekTally::Start(std::int64_t week) {
    monday = week;
    entries = 0;
    sets = 0;
    time = distance = 0;
    // `values` may keep last week's numbers: Take overwrites them where `held` is 0.
    std::fill(held.begin(), held.end(), 0);
}

void WeekTally::Add(const DecodedEntry& entry) {
    ++entries;
    sets += entry.sets;
    double t = 0;
    double d = 0;
    if (pace && PaceParts(entry, t, d)) {
        time += t;
        distance += d;
    }
}

void WeekTally::Take(std::size_t m, double value) {
    const WeekRule rule = measures[m]->weekRule;
    if (rule == WeekRule::kNone) return;
    double& kept = values[m];
    // Starting from 0 instead would pin a lowest value at 0.
    if (!held[m]) {
        kept = value;
    } else if (rule == WeekRule::kSum) {
        kept += value;
    } else if (rule == WeekRule::kHighest) {
        kept = std::max(kept, value);
    } else {
        kept = std::min(kept, value);  // the lowest, and for pace the lowest an entry gives
    }
    held[m] = 1;
}

bool WeekTally::Value(std::size_t m, double& value) const {
    if (!held[m]) return false;
    value = values[m];
    // Totals of 85 and 15 give 5.67 even if the lowest entry gave 5; unusable totals leave that
    // lowest value.
    if (measures[m]->weekRule == WeekRule::kPace && std::isfinite(time) && std::isfinite(distance) && distance > 0 &&
        time / distance > 0 && std::isfinite(time / distance)) {
        value = time / distance;
    }
    return std::isfinite(value);
}

}  // namespace training
