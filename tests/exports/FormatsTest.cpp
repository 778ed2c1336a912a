#include "workbook/Formats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Values as people wrote them: the fewest decimals that show the stored double, at
// most three; the general format where a fixed one would show a row of digits or zeros.
TEST(Formats, ValuesShowAsEntered) {
    const struct {
        double value;
        const char* format;  // null: the general one
        const char* text;
    } cases[] = {
        {100, "0", "100"},
        {72.5, "0.0", "72.5"},
        {102.25, "0.00", "102.25"},
        {5.2 + 5.3 + 5.3, "0.0", "15.8"},  // a sum of stored reals, 15.799999999999999
        {1.0 / 3, "0.000", "0.333"},
        {-2.5, "0.0", "-2.5"},
        {0, "0", "0"},
        {999999999, "0", "999999999"},
        {1e9, nullptr, "1e+09"},
        {1e-300, nullptr, "1e-300"},
        {0.0015, "0.000", "0.002"},  // the double below 0.0015: to three decimals
    };
    for (const auto& c : cases) {
        const char* got = workbook::AsEnteredFormat(c.value);
        EXPECT_STREQ(got, c.format) << c.value;
        EXPECT_EQ(workbook::DisplayText(c.value), c.text) << c.value;
    }
    for (const training::Measure& measure : training::kMeasures) {
        // An estimate and a pace are computed to more decimals than anyone reads.
        const std::string title = measure.title;
        const char* fixed = title == "Est. 1RM" ? "0.0" : title == "Pace" ? "0.00" : nullptr;
        EXPECT_STREQ(workbook::DisplayFormat(measure, 82.33333333333333), fixed != nullptr ? fixed : "0.000") << title;
    }
}

}  // namespace
