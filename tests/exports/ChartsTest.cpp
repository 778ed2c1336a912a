#include "workbook/Charts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A date axis from a day before the first entry to a day after the last, in the fewest
// of days, 2, 3, 7 or 14 days, 1, 2, 3 or 6 months, 1, 2, 5, 10, ... years that keep it
// at 8 units or fewer; labels of days name their year(s) beneath.
TEST(Charts, ADateAxisFitsItsSpanInEightUnitsAtMost) {
    const struct {
        double first, last;  // date serials: 45000 is 15 March 2023
        double min, max, unit;
        const char* format;
        const char* name;
    } cases[] = {
        {45000, 45000, 44999, 45001, 1, "d mmm", "2023"},              // one entry at midnight
        {45000.75, 45006.25, 45000, 45007, 1, "d mmm", "2023"},        // times of day: the edges stay off the points
        {45000, 45019, 44999, 45020, 3, "d mmm", "2023"},              // 21 days
        {44920, 44940, 44919, 44941, 3, "d mmm", "2022 to 2023"},      // across New Year
        {45000, 45100, 44999, 45101, 14, "d mmm", "2023"},             // 102 days
        {45000, 45200, 44999, 45201, 31, "mmm yyyy", ""},              // 202 days: months
        {45000, 45730, 44999, 45731, 93, "mmm yyyy", ""},              // two years: quarters
        {45000, 46825, 44999, 46826, 366, "yyyy", ""},                 // five years
        {40000, 47305, 39999, 47306, 1830, "yyyy", ""},                // twenty years: by five
    };
    for (const auto& c : cases) {
        const workbook::DateAxis axis = workbook::AxisFor(c.first, c.last);
        EXPECT_EQ(axis.min, c.min) << c.first << " to " << c.last;
        EXPECT_EQ(axis.max, c.max) << c.first << " to " << c.last;
        EXPECT_EQ(axis.unit, c.unit) << c.first << " to " << c.last;
        EXPECT_STREQ(axis.format, c.format) << c.first << " to " << c.last;
        EXPECT_EQ(axis.name, c.name) << c.first << " to " << c.last;
        EXPECT_LE((axis.max - axis.min) / axis.unit, 8) << c.first << " to " << c.last;
    }
}

}  // namespace
