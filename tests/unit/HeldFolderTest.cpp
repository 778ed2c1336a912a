// The folders a process makes and holds (platform/HeldFolder.h): made only where nothing
// is, removed with all in it, and found abandoned only by a lock that no process holds.
// Links are the end-to-end tests' (tests/exports/check_workbook_step.py foreign).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/AnsiPath.h"
#include "platform/HeldFolder.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Made = platform::HeldFolder::Made;

constexpr const char* kLock = "Test.lock";

// Missing parent folders are made first, so one call can build a nested tree. The stream is a
// temporary, which closes the file at the end of its statement.
void Write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

bool IsCandidate(const std::string& name) { return name.rfind("held-", 0) == 0; }

TEST(HeldFolder, IsMadeOnlyWhereNothingIsAndGoesWithAllInIt) {
    test::TempDir dir;
    const fs::path parent = platform::ToPath(dir.Path());
    Write(parent / "held-file");
    {
        // The inner scope ends this object's life before the last two checks, so it is the
        // destructor that has to remove held-1.
        platform::HeldFolder folder;
        ASSERT_EQ(folder.Make(dir.Path(), "held-1", kLock), Made::kMade);
        EXPECT_TRUE(folder.Holds());
        EXPECT_TRUE(fs::is_regular_file(platform::ToPath(folder.Path()) / kLock));
        Write(platform::ToPath(folder.Path()) / "inner" / "deeper" / "sheet1.xml");

        // The same object can try again after a failure: a name taken by a folder or by a file
        // gives kInTheWay, while a missing parent gives kFailed.
        platform::HeldFolder again;
        EXPECT_EQ(again.Make(dir.Path(), "held-1", kLock), Made::kInTheWay);
        EXPECT_EQ(again.Make(dir.Path(), "held-file", kLock), Made::kInTheWay);
        EXPECT_FALSE(again.Holds());
        EXPECT_EQ(again.Make(dir / "missing", "held-2", kLock), Made::kFailed);
    }
    EXPECT_FALSE(fs::exists(parent / "held-1"));
    EXPECT_TRUE(fs::is_regular_file(parent / "held-file"));
}

TEST(HeldFolder, AbandonedIsOnlyAFolderWhoseLockIsFree) {
    test::TempDir dir;
    const fs::path parent = platform::ToPath(dir.Path());
    platform::HeldFolder live;
    ASSERT_EQ(live.Make(dir.Path(), "held-live", kLock), Made::kMade);
    // Of the entries written here only held-ended meets every condition: a name that IsCandidate
    // accepts and a lock file that nobody holds. Each other one misses a single condition: no
    // lock, a refused name, a lock that is a folder, or an entry that is itself a file.
    Write(parent / "held-ended" / kLock);
    Write(parent / "held-ended" / "korvel-export-Ab12" / "sheet1.xml");
    Write(parent / "held-without-lock" / "notes.txt");
    Write(parent / "other-ended" / kLock);
    fs::create_directories(parent / "held-lock-is-a-folder" / kLock);
    Write(parent / "held-a-file");

    platform::RemoveAbandonedFolders(dir.Path(), kLock, IsCandidate);

    EXPECT_FALSE(fs::exists(parent / "held-ended"));
    EXPECT_TRUE(fs::is_regular_file(platform::ToPath(live.Path()) / kLock));
    EXPECT_TRUE(fs::is_regular_file(parent / "held-without-lock" / "notes.txt"));
    EXPECT_TRUE(fs::is_regular_file(parent / "other-ended" / kLock));
    EXPECT_TRUE(fs::is_directory(parent / "held-lock-is-a-folder" / kLock));
    EXPECT_TRUE(fs::is_regular_file(parent / "held-a-file"));
}

}  // namespace
