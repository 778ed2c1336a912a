// Handheld image files that are no regular files: a FIFO (whose open would wait for a
// writer for ever), a device that never ends, a dangling link and a link loop. Each is
// refused as the whole image and reported and left out of a directory, at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "pdb/Image.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

TEST(HandheldSpecialFile, IsRefusedOrLeftOutWithoutBeingRead) {
    test::TempDir dir;
    handheld_test::Handheld real({handheld_test::Database("Korvel Data", {})});
    ASSERT_EQ(mkfifo((dir / "Fifo.pdb").c_str(), 0600), 0);
    ASSERT_EQ(symlink("nowhere.pdb", (dir / "Dangling.pdb").c_str()), 0);
    ASSERT_EQ(symlink("Loop.pdb", (dir / "Loop.pdb").c_str()), 0);

    const struct {
        std::string path;
        std::string error;
    } singles[] = {
        {dir / "Fifo.pdb", dir / "Fifo.pdb" + ": not a regular file (a FIFO)"},
        {"/dev/zero", "/dev/zero: not a regular file (a device)"},
        {dir / "Dangling.pdb", dir / "Dangling.pdb" + ": no such file or directory"},
        {dir / "Loop.pdb", dir / "Loop.pdb" + ": Too many levels of symbolic links"},
    };
    for (const auto& c : singles) {
        std::string error;
        EXPECT_FALSE(pdb::LoadHandheldImage(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }

    test::WriteFile(dir / "Korvel_Data.pdb", test::ReadFile(real.DatabaseFile(0)));
    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(pdb::LoadHandheldImage(dir.Path(), error, &skipped)) << error;
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           dir / "Dangling.pdb" + ": cannot be opened: No such file or directory",
                           dir / "Fifo.pdb" + ": not a regular file (a FIFO)",
                           dir / "Loop.pdb" + ": cannot be opened: Too many levels of symbolic links",
                       }));
}

}  // namespace
