// Where the action dialogs look for their help file: beside the conduit library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/HelpPath.h"
#include "platform/Platform.h"

namespace {

const std::string kSep(1, kPathSeparator);

TEST(HelpFilePath, TakesTheLibrarysDirectoryUpToItsLastSeparator) {
    struct Case {
        std::string library;
        bool found;
        std::string help;
    };
    const Case cases[] = {
        {"C:" + kSep + "Palm" + kSep + "KorvelConduit.dll", true, "C:" + kSep + "Palm" + kSep + "hotsync.hlp"},
        {"a" + kSep + "b" + kSep + "c" + kSep + "K.dll", true, "a" + kSep + "b" + kSep + "c" + kSep + "hotsync.hlp"},
        {"dir" + kSep, true, "dir" + kSep + "hotsync.hlp"},
        {kSep + kSep + "host" + kSep + "K.dll", true, kSep + kSep + "host" + kSep + "hotsync.hlp"},
        {"KorvelConduit.dll", false, ""},
        {kSep + "KorvelConduit.dll", false, ""},  // a separator at the first character does not count
        {"", false, ""},
    };
    for (const Case& c : cases) {
        char path[256];
        std::memset(path, 'x', sizeof path);
        EXPECT_EQ(HelpFilePath(c.library.c_str(), path, sizeof path), c.found) << c.library;
        EXPECT_EQ(std::string(path), c.help) << c.library;
    }
}

TEST(HelpFilePath, OpensNothingThatWouldNotFitItsBuffer) {
    // 256 characters with the NUL: a directory of 244 characters leaves exactly room
    // for "hotsync.hlp" and the NUL, one of 245 does not.
    const std::string fits = std::string(243, 'd') + kSep;
    const std::string tooLong = std::string(244, 'd') + kSep;
    char path[256];
    ASSERT_TRUE(HelpFilePath((fits + "K.dll").c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), fits + "hotsync.hlp");
    EXPECT_EQ(std::strlen(path), 255u);

    std::memset(path, 'x', sizeof path);
    EXPECT_FALSE(HelpFilePath((tooLong + "K.dll").c_str(), path, sizeof path));
    EXPECT_STREQ(path, "") << "nothing half-built is left";
    EXPECT_FALSE(HelpFilePath((fits + "K.dll").c_str(), path, 255));

    EXPECT_FALSE(HelpFilePath(("d" + kSep + "K.dll").c_str(), path, 0));
    EXPECT_FALSE(HelpFilePath(nullptr, path, sizeof path));
    EXPECT_STREQ(path, "");
}

}  // namespace
