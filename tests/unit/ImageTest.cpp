// The image check that korvel-hotsync makes before a HotSync, and the emulator's load
// after it: the check reads each file without keeping its bytes, and the emulator must
// serve the files as they are when it loads them. Natively both share one process; on
// Windows the emulator is our sync20.dll, and the answers are the same.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/SyncLibrary.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using handheld_test::Database;

void Save(const pdb::PdbFile& file, const std::string& path) {
    std::string error;
    ASSERT_TRUE(file.Save(path, error)) << error;
}

// The data of record 0 of the database `name`, opened and closed again.
std::string FirstRecord(const char* name) {
    std::uint8_t handle = 0;
    EXPECT_EQ(SyncOpenDatabase(name, 0, &handle, kOpenModeReadWrite), 0) << name;
    std::uint8_t buffer[64] = {};
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordIndex = 0;
    d.buffer = buffer;
    d.bufferSize = sizeof buffer;
    const std::int32_t result = SyncReadRecordAt(&d);
    EXPECT_EQ(SyncCloseDatabase(handle), 0) << name;
    if (result != 0) return "read failed " + std::to_string(result);
    return std::string(reinterpret_cast<const char*>(buffer), d.recordSize);
}

TEST(HandheldImageCheck, TheEmulatorServesTheFilesAsTheyAreAfterTheCheck) {
    test::TempDir dir;
    test::ScopedEnv image("KORVEL_HANDHELD", dir.Path().c_str());
    test::ScopedEnv noFaults("KORVEL_FAULTS", nullptr);
    // File-name order differs from name order, so the handed-over databases must keep
    // their places in the list.
    Save(Database("Zeta", {{0, 1, test::ToBytes("zeta-1")}}), dir / "a.pdb");
    Save(Database("Alpha", {{0, 1, test::ToBytes("alpha-1")}}), dir / "b.pdb");
    test::WriteFile(dir / "c.pdb", test::ToBytes("not a database"));

    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(pdb::LoadHandheldImage(dir.Path(), error, &skipped)) << error;
    EXPECT_EQ(skipped.size(), 1u);
    // Only now does a second "Alpha" join, after the check: the emulator serves the first.
    Save(Database("Alpha", {{0, 1, test::ToBytes("shadowed")}}), dir / "c.pdb");
    testing::internal::CaptureStderr();
    EXPECT_EQ(FirstRecord("Alpha"), "alpha-1");
    EXPECT_EQ(FirstRecord("Zeta"), "zeta-1");
    testing::internal::GetCapturedStderr();

    // Changed after the check, to the same size: the new bytes are served.
    fs::rename(dir / "c.pdb", dir / "c.pdb.aside");
    ASSERT_TRUE(pdb::LoadHandheldImage(dir.Path(), error)) << error;
    fs::rename(dir / "c.pdb.aside", dir / "c.pdb");
    Save(Database("Zeta", {{0, 1, test::ToBytes("zeta-2")}}), dir / "a.pdb");
    handheld_test::ReloadImage();
    EXPECT_EQ(FirstRecord("Zeta"), "zeta-2");
    EXPECT_EQ(FirstRecord("Alpha"), "alpha-1");

    // Broken after the check: left out, as without one, and c.pdb serves "Alpha".
    fs::rename(dir / "c.pdb", dir / "c.pdb.aside");
    ASSERT_TRUE(pdb::LoadHandheldImage(dir.Path(), error)) << error;
    fs::rename(dir / "c.pdb.aside", dir / "c.pdb");
    test::WriteFile(dir / "b.pdb", test::ToBytes("not a database"));
    handheld_test::ReloadImage();
    testing::internal::CaptureStderr();
    EXPECT_EQ(FirstRecord("Alpha"), "shadowed");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("b.pdb"), std::string::npos) << reported;

    // A single file checked, then the directory served: nothing is mixed up.
    ASSERT_TRUE(pdb::LoadHandheldImage(dir / "a.pdb", error)) << error;
    handheld_test::ReloadImage();
    EXPECT_EQ(FirstRecord("Zeta"), "zeta-2");
}

// Which of two files of one database name is served hangs on their file names: a
// foreign database could hide the real one, so a check refuses such an image, naming
// both, while the emulator (for another host) still serves the first.
TEST(HandheldImageCheck, RefusesTwoFilesOfOneDatabaseName) {
    test::TempDir dir;
    Save(Database("Korvel Data", {{0, 1, test::ToBytes("foreign")}}), dir / "A_Korvel.pdb");
    Save(Database("Korvel Data", {{0, 1, test::ToBytes("real")}}), dir / "Korvel_Data.pdb");
    std::string error;
    EXPECT_FALSE(pdb::LoadHandheldImage(dir.Path(), error));
    EXPECT_NE(error.find("two files hold the database \"Korvel Data\": " + (dir / "A_Korvel.pdb") + " and " +
                         (dir / "Korvel_Data.pdb")),
              std::string::npos)
        << error;

    pdb::Image image;
    std::vector<std::string> skipped;
    ASSERT_TRUE(image.Load(dir.Path(), error, skipped)) << error;
    ASSERT_EQ(image.Databases().size(), 1u);
    EXPECT_EQ(image.Databases()[0].path, dir / "A_Korvel.pdb");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("Korvel_Data.pdb"), std::string::npos) << skipped[0];
}

// What cannot be a database file is never read whole: a file larger than a handheld
// holds (sparse here, so it costs no disk) and a directory of a database's name are
// reported once and left out of a directory, and refused as the whole image.
TEST(HandheldImageCheck, LeavesOutWhatIsNoRegularFileOrTooLarge) {
    test::TempDir dir;
    Save(Database("Korvel Data", {{0, 1, test::ToBytes("real")}}), dir / "Korvel_Data.pdb");
    const std::string huge = dir / "Huge.pdb";
    test::WriteFile(huge, std::string("x"));
    fs::resize_file(huge, pdb::kMaxDatabaseFileSize + 1);
    const std::string folder = dir / "Folder.pdb";
    fs::create_directory(folder);

    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(pdb::LoadHandheldImage(dir.Path(), error, &skipped)) << error;
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0], folder + ": not a regular file (a directory)");
    EXPECT_EQ(skipped[1], huge + ": " + std::to_string(pdb::kMaxDatabaseFileSize + 1) +
                              " bytes, larger than the largest database a handheld holds (128 MiB)");

    EXPECT_FALSE(pdb::LoadHandheldImage(huge, error));
    EXPECT_EQ(error, skipped[1]);
    // Exactly the largest size is read: an empty database named "x", then zeros.
    fs::resize_file(huge, pdb::kMaxDatabaseFileSize);
    EXPECT_TRUE(pdb::LoadHandheldImage(huge, error)) << error;
}

}  // namespace
