// The values the programs take alike (cli/Arguments.h): the handheld's clock, as
// korvel-hotsync --clock, korvel-export --clock and the emulated handheld's KORVEL_CLOCK
// read it, and a path made absolute.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "cli/Arguments.h"
#include "platform/AnsiPath.h"

namespace {

TEST(Arguments, AClockIsTenDigitsAtMostWithinThirtyTwoBits) {
    const std::pair<const char*, std::uint32_t> taken[] = {
        {"0", 0}, {"3793000000", 3793000000u}, {"4294967295", 4294967295u}, {"0000000001", 1}};
    for (const auto& [text, expected] : taken) {
        std::uint32_t seconds = 7;
        EXPECT_TRUE(command_line::ParseClock(text, seconds)) << '"' << text << '"';
        EXPECT_EQ(seconds, expected) << '"' << text << '"';
    }
    // Past 32 bits; eleven digits, whatever their value; a sign, white space, a word, hex.
    for (const char* text : {"4294967296", "00000000001", "", "+1", "-1", " 5", "5 ", "12 o'clock", "0x10"}) {
        std::uint32_t seconds = 7;
        EXPECT_FALSE(command_line::ParseClock(text, seconds)) << '"' << text << '"';
        EXPECT_EQ(seconds, 7u) << '"' << text << "\": a refused clock leaves the value";
    }
}

TEST(Arguments, APathIsMadeAbsoluteWithoutItsDotSteps) {
    namespace fs = std::filesystem;
    const fs::path here = fs::current_path();
    const std::string given = platform::FromPath(fs::path("a") / "." / "b" / ".." / "c");
    EXPECT_EQ(command_line::Absolute(given), platform::FromPath((here / "a" / "c").lexically_normal()));
    const std::string absolute = platform::FromPath((here / "d").lexically_normal());
    EXPECT_EQ(command_line::Absolute(absolute), absolute);
}

}  // namespace
