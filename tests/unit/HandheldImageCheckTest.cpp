// The image check that korvel-hotsync makes before a HotSync hands what it parsed to
// the emulator's next load; the emulator must still serve the files as they are then.
// Natively both share one process; on Windows the emulator is our sync20.dll, which
// parses for itself, and the answers are the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conduit/SyncLibrary.h"
#include "handheld/Image.h"
#include "handheld/PdbFile.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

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
    Save(Database("Alpha", {{0, 1, test::ToBytes("shadowed")}}), dir / "c.pdb");

    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(handheld::LoadHandheldImage(dir.Path(), error, &skipped)) << error;
    EXPECT_EQ(skipped.size(), 1u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FirstRecord("Alpha"), "alpha-1");
    EXPECT_EQ(FirstRecord("Zeta"), "zeta-1");
    testing::internal::GetCapturedStderr();

    // Changed after the check, to the same size: the new bytes are served.
    ASSERT_TRUE(handheld::LoadHandheldImage(dir.Path(), error)) << error;
    Save(Database("Zeta", {{0, 1, test::ToBytes("zeta-2")}}), dir / "a.pdb");
    EXPECT_EQ(FirstRecord("Zeta"), "zeta-2");
    EXPECT_EQ(FirstRecord("Alpha"), "alpha-1");

    // Broken after the check: left out, as without one, and c.pdb serves "Alpha".
    ASSERT_TRUE(handheld::LoadHandheldImage(dir.Path(), error)) << error;
    test::WriteFile(dir / "b.pdb", test::ToBytes("not a database"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(FirstRecord("Alpha"), "shadowed");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("b.pdb"), std::string::npos) << reported;

    // A single file checked, then the directory served: nothing is mixed up.
    ASSERT_TRUE(handheld::LoadHandheldImage(dir / "a.pdb", error)) << error;
    EXPECT_EQ(FirstRecord("Zeta"), "zeta-2");
}

}  // namespace
