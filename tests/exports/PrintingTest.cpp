#include "workbook/Printing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row a line too short draws its last line over the row below, so the count may err
// only upwards: a column 12 wide holds 10 characters a line.
TEST(Printing, WrappedLinesCountWordsAsTheyBreak) {
    const struct {
        const char* text;
        double width;
        std::size_t lines;
    } cases[] = {
        {"", 12, 1},
        {"Est. 1RM", 12, 1},
        {"Est. 1RM, Volume", 12, 2},
        {"0123456789", 12, 1},
        {"0123456789 0", 12, 2},
        {"012345678901234567890", 12, 3},    // a word longer than a line goes on over lines
        {"ab 012345678901", 12, 3},          // and begins one of its own
        {"one\ntwo", 60, 2},
        {"one\n\nthree\n", 60, 4},
        {"caf\xc3\xa9 caf\xc3\xa9", 11, 1},  // code points, not bytes: 9 in 9
        {"a b", 1, 2},                       // a column narrower than its margin
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workbook::WrappedLines(c.text, c.width), c.lines) << '"' << c.text << "\" in " << c.width;
    }
    EXPECT_EQ(workbook::RowPoints(2), 2 * workbook::kRowHeight);
    EXPECT_EQ(workbook::RowPoints(10000), 409);  // a long note: the tallest row the format holds
}

// The widest wrapped column gives way first, none below the narrowest; the others, and a
// table that fits, keep their widths.
TEST(Printing, NarrowToPageTakesFromTheWidestWrappedColumns) {
    const double fits = workbook::kPageWidth * 0.95 * 100 / workbook::kSmallestScale;
    std::vector<double> widths = {18, 10, 10, 90, 60};
    workbook::NarrowToPage(widths, {3, 4}, 18);
    EXPECT_LE(workbook::TablePoints(widths), fits);
    EXPECT_GT(workbook::TablePoints({18, 10, 10, widths[3] + 1, widths[4] + 1}), fits);
    EXPECT_EQ(widths[0], 18);
    EXPECT_EQ(widths[1], 10);
    EXPECT_LE(widths[3] - widths[4], 1);

    std::vector<double> many = {18, 60, 60, 60, 30, 30};
    workbook::NarrowToPage(many, {4, 5}, 20);
    EXPECT_EQ(many, (std::vector<double>{18, 60, 60, 60, 20, 20}));  // still too wide: it goes on across pages

    std::vector<double> narrow = {18, 10, 40};
    workbook::NarrowToPage(narrow, {2}, 18);
    EXPECT_EQ(narrow, (std::vector<double>{18, 10, 40}));
}

}  // namespace
