#include "workbook/SheetNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* wanted;
    const char* expected;
};

// Names taken one after another in one workbook whose own sheets are reserved.
TEST(SheetNames, MakesValidUniqueNames) {
    workbook::SheetNames names;
    for (const char* own : {"Summary", "Log", "Log 2", "History"}) ASSERT_TRUE(names.Reserve(own));
    const std::vector<NameCase> cases = {
        {"Bench Press", "Bench Press"},
        {"bench press", "bench press (2)"},                      // unique ignoring case
        {"BENCH PRESS", "BENCH PRESS (3)"},
        {"log", "log (2)"},                                      // the workbook's own names
        {"LOG 2", "LOG 2 (2)"},
        {"history", "history (2)"},
        {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},                 // characters no sheet takes
        {"'quoted'", "quoted"},                                   // no apostrophe at an end
        {"''", "Exercise"},                                       // nothing left
        {"", "Exercise (2)"},
        {"It's", "It's"},                                         // inside is fine
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"CAF\xC3\x89", "CAF\xC3\x89 (2)"},                       // folded beyond ASCII
        {"\xC5\xA0ko", "\xC5\xA0ko"},                             // Š
        {"\xC5\xA1KO", "\xC5\xA1KO (2)"},                         // š
        {"0123456789012345678901234567890123", "0123456789012345678901234567890"},  // 31 kept
        {"0123456789012345678901234567890XYZ", "012345678901234567890123456 (2)"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9",
         // characters, not bytes, are counted
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"abcdefghijklmnopqrstuvwxyz'xyz", "abcdefghijklmnopqrstuvwxyz'xyz"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ'XYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ (2)"},  // no ' before the suffix
        {"_x0041_ Row", "_X0041_ Row"},                           // no escape a reader would decode
        {"_x005f__x00E9_x0042_", "_X005f__X00E9_X0042_"},
        {"_x004_ _xG041_ _X0041_", "_x004_ _xG041_ _X0041_"},   // none of these is one
        {"_x0041_ row", "_X0041_ row (2)"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(names.Take(c.wanted), c.expected) << c.wanted;
}

TEST(SheetNames, QuotesNamesForLinksAndFormulas) {
    EXPECT_EQ(workbook::QuotedSheetName("Bench Press"), "'Bench Press'");
    EXPECT_EQ(workbook::QuotedSheetName("It's"), "'It''s'");
    EXPECT_EQ(workbook::QuotedSheetName("''"), "''''''");
}

}  // namespace
