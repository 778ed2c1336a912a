#include "exports/Csv.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A text that a spreadsheet's import would take for a formula gets a leading
// apostrophe, unless the exact texts are asked for; any other text is as stored.
TEST(Csv, ATextThatReadsAsAFormulaIsGuarded) {
    // The text, and as a spreadsheet is given it.
    const std::pair<std::string, std::string> cases[] = {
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
    exports::CsvOptions guard;
    exports::CsvOptions raw;
    raw.rawText = true;
    for (const auto& [text, guarded] : cases) {
        EXPECT_EQ(exports::CsvCellText(text, guard), guarded) << text;
        EXPECT_EQ(exports::CsvCellText(text, raw), text) << text;
    }
}

}  // namespace
