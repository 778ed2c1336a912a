#include "training/Weeks.h"


#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "training/Measures.h"

namespace {

constexpr std::uint32_t kDay = 86400;

// Days since 1 January 1904 (a Friday) of a week's Monday, the stored time's week.
TEST(Weeks, AWeekRunsFromMondayToSunday) {
    const struct {
        std::uint32_t seconds;
        std::int64_t monday;
    } cases[] = {
        {0, -4},                      // 1904-01-01, a Friday: the Monday of 1903-12-28
        {3 * kDay, 3},                // 1904-01-04 is that Monday itself
        {10 * kDay - 1, 3},           // its Sunday, a second before midnight
        {10 * kDay, 10},              // the next Monday
        {3787516799u, 43830},         // 2024-01-07 23:59:59, in the week of Monday 2024-01-01
        {0xFFFFFFFFu, 49710},         // the handheld's last second, 2040-02-06, a Monday
    };
    for (const auto& c : cases) EXPECT_EQ(training::MondayOf(c.seconds), c.monday) << c.seconds;
}

// An ISO week belongs to the year that holds its Thursday; years have 52 or 53 weeks.
TEST(Weeks, AWeekIsLabelledByTheYearOfItsThursday) {
    const struct {
        std::int64_t monday;
        const char* label;
    } cases[] = {
        {-4, "1903-W53"},     // 1903-12-28: its Thursday is 31 December 1903
        {3, "1904-W01"},
        {42731, "2020-W53"},  // 2020-12-28
        {43095, "2021-W52"},  // 2021-12-27, which holds 1 January 2022
        {43830, "2024-W01"},  // 2024-01-01
        {46021, "2030-W01"},  // 2029-12-31: its Thursday is in 2030
        {49710, "2040-W06"},
    };
    for (const auto& c : cases) EXPECT_EQ(training::WeekLabel(c.monday), c.label) << c.monday;
}

// An entry of one set of each of the given columns' values.
struct OneSet {
    training::DecodedEntry entry;
    std::vector<std::uint8_t> bytes[korvel::kColumnCount];
    OneSet(std::initializer_list<std::pair<const char*, double>> values) {
        entry.sets = 1;
        for (const auto& [header, value] : values) {
            const std::size_t c = korvel::ColumnIndex(header);
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            for (int b = 7; b >= 0; --b) bytes[c].push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
            entry.values[c] = bytes[c].data();
        }
    }
};

// A week's value of each measure by its rule: amounts add up, the highest and the lowest
// stand, pace is the week's time over its distance; settings take no part.
TEST(Weeks, AWeekAddsUpEachMeasureByItsRule) {
    const std::uint8_t run[4] = {0x22, 0x10, 0x80, 0x00};  // Distance, HR Resting, Pace, Time
    const training::Measures measures = training::MeasuresOf(run);
    training::WeekTally week(measures);
    week.Start(43830);
    const OneSet entries[] = {{{"Distance", 5}, {"Time", 30}, {"Pace", 6}, {"HR Resting", 60}},
                              {{"Distance", 10}, {"Time", 50}, {"Pace", 5}, {"HR Resting", 55}},
                              {{"Distance", 0}, {"Time", 0}, {"Pace", 4}, {"HR Resting", 58}}};
    for (const OneSet& one : entries) {
        week.Add(one.entry);
        for (std::size_t m = 0; m < measures.size(); ++m) {
            double value = 0;
            if (training::Evaluate(*measures[m], one.entry, value)) week.Take(m, value);
        }
    }
    EXPECT_EQ(week.Entries(), 3u);
    EXPECT_EQ(week.Sets(), 3u);
    const struct {
        const char* title;
        double value;
    } wanted[] = {{"Distance", 15}, {"Time", 80}, {"Pace", 80.0 / 15}, {"Min HR Resting", 55}};
    ASSERT_EQ(measures.size(), std::size(wanted));
    for (std::size_t m = 0; m < measures.size(); ++m) {
        double value = 0;
        EXPECT_STREQ(measures[m]->title, wanted[m].title);
        ASSERT_TRUE(week.Value(m, value)) << wanted[m].title;
        EXPECT_DOUBLE_EQ(value, wanted[m].value) << wanted[m].title;
    }
    // A new week starts from nothing.
    week.Start(43837);
    double value = 0;
    EXPECT_FALSE(week.Value(0, value));
    EXPECT_EQ(week.Entries(), 0u);
}

}  // namespace
