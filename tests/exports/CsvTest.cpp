#include "exports/Csv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text that a spreadsheet's import would take for a formula gets a leading
// apostrophe, unless the exact texts are asked for; any other text is as stored.
TEST(Csv, ATextThatReadsAsAFormulaIsGuarded) {
    const struct {
        const char* text;
        const char* guarded;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1", "'+1"},
        {"-5 kg", "'-5 kg"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "'\rcmd"},
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"'=1", "'=1"},
        {"", ""},
        {"Bench Press", "Bench Press"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exports::CsvCellText(c.text, exports::CsvOptions{false}), c.guarded) << c.text;
        EXPECT_EQ(exports::CsvCellText(c.text, exports::CsvOptions{true}), c.text) << c.text;
    }
}

}  // namespace
