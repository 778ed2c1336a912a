// What of korvel-export's messages becomes the workbook entry's cause: its last line that
// is not empty, however the bytes arrive from the pipe, whole up to the longest line
// kept, else its beginning and its end; control characters shown, never passed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conduit/WorkbookStep.h"
#include "platform/Platform.h"

namespace {

using workbook_step::ExporterMessages;

std::string LastLine(const std::string& bytes, std::size_t chunk) {
    ExporterMessages messages;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        messages.Take(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    return messages.LastLine();
}

TEST(ExporterMessages, KeepsTheLastLineWholeInAnyChunks) {
    const std::string longest(ExporterMessages::kLongestLine, 'p');
    struct Case {
        const char* name;
        std::string bytes;
        std::string last;
    };
    const Case cases[] = {
        {"one line", "korvel-export: no space\n", "korvel-export: no space"},
        {"the last of several", "Wrote x\nkorvel-export: first\nkorvel-export: second\n", "korvel-export: second"},
        {"empty lines after it", "korvel-export: it\n\n\r\n\n", "korvel-export: it"},
        {"Windows line ends", "one\r\nkorvel-export: two\r\n", "korvel-export: two"},
        {"no line end", "first\nkorvel-export: open", "korvel-export: open"},
        {"nothing", "", ""},
        {"over 4,096 bytes", "korvel-export: " + std::string(5000, 'd') + ": too long\n",
         "korvel-export: " + std::string(5000, 'd') + ": too long"},
        {"the longest kept whole", longest + "\n", longest},
        {"control characters", "korvel-export: half\rway \x1b[2J\tdone\x7f\n", "korvel-export: half\\x0Dway \\x1B[2J\\x09done\\x7F"},
        {"bytes above ASCII as they are", "korvel-export: J\xc3\xbcrgen\n", "korvel-export: J\xc3\xbcrgen"},
    };
    for (const Case& c : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
            EXPECT_EQ(LastLine(c.bytes, chunk), c.last) << c.name << ", in chunks of " << chunk;
        }
    }
}

TEST(ExporterMessages, CutsALongerLineBetweenItsBeginningAndItsEnd) {
    const std::size_t half = ExporterMessages::kLongestLine / 2;
    for (const std::size_t length : {ExporterMessages::kLongestLine + 1, 3 * ExporterMessages::kLongestLine, std::size_t{1} << 20}) {
        // Two-byte characters throughout: no cut leaves half of one.
        std::string middle;
        while (middle.size() < length) middle += "\xc3\xa9";
        const std::string line = "korvel-export: /the/start" + middle + "the cause";
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
            const std::string last = LastLine("earlier\n" + line + "\nfollowing\n" + line + "\n", chunk);
            SCOPED_TRACE("a line of " + std::to_string(line.size()) + " bytes in chunks of " + std::to_string(chunk));
            EXPECT_LE(last.size(), ExporterMessages::kLongestLine + 5);
            EXPECT_EQ(last.rfind("korvel-export: /the/start", 0), 0u);
            ASSERT_GE(last.size(), half);
            EXPECT_EQ(last.substr(last.size() - 9), "the cause");
            const std::size_t cut = last.find(" ... ");
            ASSERT_NE(cut, std::string::npos);
            EXPECT_EQ((cut - 25) % 2, 0u) << "a character cut before the gap";
            EXPECT_EQ((last.size() - cut - 5 - 9) % 2, 0u) << "a character cut after the gap";
        }
    }
}

// Natively the host's text is UTF-8: a byte of an invalid sequence or of a C1 control
// (which terminals act on) is shown too. On Windows it is the ANSI code page's, where
// every such byte is a character of its own.
TEST(ExporterMessages, ShowsInvalidUtf8AndC1ControlsAsBytes) {
    const bool utf8 = GetACP() == CP_UTF8;
    struct Case {
        const char* name;
        std::string bytes;
        std::string inUtf8;
    };
    const Case cases[] = {
        {"a Windows-1252 letter", "J\xfcrgen", "J\\xFCrgen"},
        {"a sequence cut short", "cut \xe2\x82", "cut \\xE2\\x82"},
        {"an overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"the C1 escape", "\xc2\x9b" "31m red", "\\xC2\\x9B31m red"},
        {"valid characters of every length", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x8f\x8b", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x8f\x8b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LastLine("korvel-export: " + c.bytes + "\n", 3), "korvel-export: " + (utf8 ? c.inUtf8 : c.bytes)) << c.name;
    }
}

// What korvel-export said of a workbook it wrote: its first lines, each an entry of its
// own in its words, and how many more; never more than a few entries.
TEST(ExporterMessages, KeepsTheFirstLinesOfAWorkbookWritten) {
    ExporterMessages few;
    const std::string said = "korvel-export: K.ini line 2: \"st\x1bne\" is not a unit\n\r\nsecond\nopen";
    few.Take(said.data(), said.size());
    EXPECT_EQ(few.FirstLines(), (std::vector<std::string>{"korvel-export: K.ini line 2: \"st\\x1Bne\" is not a unit",
                                                          "second", "open"}));
    EXPECT_EQ(few.LinesPast(), 0u);
    EXPECT_EQ(workbook_step::NoteEntry(few.FirstLines()[0]), "Korvel workbook: K.ini line 2: \"st\\x1Bne\" is not a unit");
    EXPECT_EQ(workbook_step::NoteEntry("second"), "Korvel workbook: second");

    ExporterMessages many;
    for (int n = 0; n < 8; ++n) many.Take("line\n", 5);
    EXPECT_EQ(many.FirstLines().size(), ExporterMessages::kFirstLines);
    EXPECT_EQ(many.LinesPast(), 3u);
}

}  // namespace
