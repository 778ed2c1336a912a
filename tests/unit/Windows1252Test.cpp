/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions. ToUtf8 differs by
 * mode where a byte has no displayable character: display puts U+FFFD there and so loses the byte,
 * while lossless keeps a code point of the same number. That is what lets FromUtf8 rebuild the
 * input in the round trip. FromUtf8 is strict in return, reporting failure and the offset of the
 * first sequence it cannot turn into a byte.
 */
#include "charset/Windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using windows1252::FromUtf8;
using windows1252::Mode;
using windows1252::ToUtf8;

TEST(Windows1252, ConvertsEachKindOfByteInBothModes) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string bytes;
        std::string display;
        std::string lossless;
    };
    // The row with the NUL passes its length, 8, because a plain literal would end at the NUL
    // after "a".
    const Case cases[] = {
        {"Bench Press", "Bench Press", "Bench Press"},
        {"caf\xE9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8", "\xE2\x82\xAC \xC5\xB8"},  // euro sign, Y with diaeresis
        {"\x93ok\x94", "\xE2\x80\x9Cok\xE2\x80\x9D", "\xE2\x80\x9Cok\xE2\x80\x9D"},
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
        // The five undefined bytes.
        {"\x81\x8D\x8F\x90\x9D", r + r + r + r + r, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // Controls XML cannot hold; TAB, LF and CR it can.
        {std::string("a\0b\x01\x1F\t\n\r", 8), "a" + r + "b" + r + r + "\t\n\r", std::string("a\0b\x01\x1F\t\n\r", 8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.bytes, Mode::kDisplay), c.display) << c.bytes;
        EXPECT_EQ(ToUtf8(c.bytes, Mode::kLossless), c.lossless) << c.bytes;
    }
}

TEST(Windows1252, EveryByteSurvivesALosslessRoundTrip) {
    std::string all;
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would never
    // end.
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    std::string back;
    std::size_t bad = 0;
    ASSERT_TRUE(FromUtf8(ToUtf8(all, Mode::kLossless), back, bad));
    EXPECT_EQ(back, all);
}

TEST(Windows1252, RefusesWhatItCannotHoldAndNamesWhere) {
    struct Case {
        std::string utf8;
        std::size_t badOffset;
    };
    // Offsets count bytes of UTF-8, not characters. In the first row "ok " takes 3, the euro sign
    // 3 and " then " 6, so the rupee sign starts at 12.
    const Case cases[] = {
        {"ok \xE2\x82\xAC then \xE2\x82\xB9", 12},  // the rupee sign has no byte
        {"\xC2\x80", 0},                            // a C1 control Windows-1252 puts a character on
        {"caf\xC3", 3},                             // cut short
        {"\xC0\xA9", 0},                            // overlong
        {"\xED\xA0\x80", 0},                        // a surrogate
        {"x\xF4\x90\x80\x80", 1},                   // past U+10FFFF
        {"\xF0\x9F\x98\x80", 0},                    // an emoji
        {"\x80", 0},                                // a lone continuation byte
    };
    for (const Case& c : cases) {
        std::string out;
        // No row expects 99, so a refusal that leaves the offset unset fails too.
        std::size_t bad = 99;
        EXPECT_FALSE(FromUtf8(c.utf8, out, bad)) << c.utf8;
        EXPECT_EQ(bad, c.badOffset) << c.utf8;
    }
    std::string out;
    std::size_t bad = 0;
    ASSERT_TRUE(FromUtf8("caf\xC3\xA9 \xE2\x80\x94 \xC5\xA0", out, bad));
    EXPECT_EQ(out, "caf\xE9 \x97 \x8A");
}

}  // namespace
