// The workbook step's command line on Windows: each argument quoted so that the C
// runtime's parser gives back the same bytes. A HotSync directory may hold spaces and
// end in a backslash.
#include <gtest/gtest.h>

#include <string>

#include "platform/ChildProcess.h"

namespace {

TEST(QuoteArgument, QuotesAsTheCRuntimeSplits) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"--format", "--format"},
        {"C:\\Users\\Ann\\Backup\\Korvel_DB.pdb", "C:\\Users\\Ann\\Backup\\Korvel_DB.pdb"},
        {"", "\"\""},
        {"C:\\Program Files\\Palm\\Ann\\KorvelLog.xlsx", "\"C:\\Program Files\\Palm\\Ann\\KorvelLog.xlsx\""},
        // A closing quote after backslashes would be taken as escaped: they are doubled.
        {"C:\\My Files\\", "\"C:\\My Files\\\\\""},
        {"C:\\My Files\\\\", "\"C:\\My Files\\\\\\\\\""},
        {"tab\there", "\"tab\there\""},
        // A quote inside: escaped, and the backslashes before it doubled.
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
        // Backslashes before anything but a quote stay as they are.
        {"a\\\\b c", "\"a\\\\b c\""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::QuoteArgument(c.argument), c.quoted) << c.argument;
}

}  // namespace
