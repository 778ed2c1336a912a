// The file a process holds while it runs (platform/System.h): another open of it, as
// another process's would be, cannot remove it until it is let go, and reading and
// appending meanwhile still work, as the log library appends to the HotSync's log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/System.h"
#include "tests/TestSupport.h"

namespace {

TEST(HeldFile, IsRemovedOnlyOnceLetGo) {
    test::TempDir dir;
    const std::string path = dir / "korvel-hotsync-1-2.log";
    platform::HeldFile held;
    ASSERT_TRUE(held.Make(path));
    EXPECT_TRUE(held.Holds());

    std::FILE* log = std::fopen(path.c_str(), "ab");
    ASSERT_NE(log, nullptr);
    EXPECT_GE(std::fputs("an entry\n", log), 0);
    std::fclose(log);
    EXPECT_FALSE(platform::RemoveUnlessHeld(path));
    EXPECT_TRUE(test::FileExists(path));
    const test::Bytes entry = test::ReadFile(path);
    EXPECT_EQ(std::string(entry.begin(), entry.end()), "an entry\n");

    held.Release();
    EXPECT_FALSE(held.Holds());
    EXPECT_TRUE(test::FileExists(path));
    EXPECT_TRUE(platform::RemoveUnlessHeld(path));
    EXPECT_FALSE(test::FileExists(path));
}

TEST(HeldFile, TakesOnlyANewName) {
    test::TempDir dir;
    const std::string path = dir / "taken.log";
    test::WriteFile(path, std::string("another's"));
    platform::HeldFile held;
    EXPECT_FALSE(held.Make(path));
    EXPECT_FALSE(held.Holds());
    EXPECT_EQ(test::ReadFile(path).size(), 9u);
    // A file that nothing holds is removed; a name that is no file is left alone.
    EXPECT_TRUE(platform::RemoveUnlessHeld(path));
    EXPECT_FALSE(platform::RemoveUnlessHeld(path));
    EXPECT_FALSE(platform::RemoveUnlessHeld(dir.Path()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
}

}  // namespace
