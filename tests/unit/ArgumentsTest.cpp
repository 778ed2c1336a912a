// The values the programs take alike (cli/Arguments.h): the handheld's clock, as
// korvel-hotsync --clock, korvel-export --clock and the emulated handheld's KORVEL_CLOCK
// read it, and a path made absolute.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/Arguments.h"
#include "platform/AnsiPath.h"

namespace {

TEST(Arguments, AClockIsTenDigitsAtMostWithinThirtyTwoBits) {
    const struct {
        const char* text;
        bool taken;
        std::uint32_t seconds;
    } cases[] = {
        {"0", true, 0},
        {"3793000000", true, 3793000000u},
        {"4294967295", true, 4294967295u},
        {"0000000001", true, 1},
        {"4294967296", false, 0},   // past 32 bits
        {"00000000001", false, 0},  // eleven digits, whatever their value
        {"", false, 0},
        {"+1", false, 0},
        {"-1", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12 o'clock", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t seconds = 7;
        EXPECT_EQ(command_line::ParseClock(c.text, seconds), c.taken) << '"' << c.text << '"';
        EXPECT_EQ(seconds, c.taken ? c.seconds : 7u) << '"' << c.text << "\": a refused clock leaves the value";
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
