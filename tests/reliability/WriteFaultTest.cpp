// The whole HotSync run when the desktop's disk fails it: writes failing at fixed
// points of the export and the backup (the injected write failure), and a real file
// system that is full. Each run finds the export and backup of an earlier HotSync; a
// file that could not be written completely stays exactly as it was, the log says
// which, and nothing is left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/reliability/Scenario.h"

namespace reliability {
namespace {

struct WriteFaultCase {
    const char* name;
    Budget exportBudget;
    Budget backupBudget;
};

void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }

class WriteFaultTest : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFaultTest, KeepsEveryFileItCouldNotWriteWhole) {
    const Handheld& handheld = SmallHandheld();
    ASSERT_EQ(handheld.problem, "");
    const WriteFaultCase& c = GetParam();
    const std::string faults =
        Faults({c.exportBudget.Item("write-fail", "KorvelExport.xls", handheld.fresh.exportFile.size()),
                c.backupBudget.Item("write-fail", "Korvel_DB.pdb", handheld.fresh.backup.size())});
    const bool exportCut = c.exportBudget.Cuts(handheld.fresh.exportFile.size());
    const bool backupCut = c.backupBudget.Cuts(handheld.fresh.backup.size());

    UserDirectory user(handheld);
    const Outcome outcome = RunHotSync(user.Arguments(), faults, user.OutputPrefix());
    SCOPED_TRACE("KORVEL_FAULTS=" + faults + "\n" + outcome.Describe());

    EXPECT_TRUE(outcome.ExitedWith(exportCut || backupCut ? 1 : 0));
    EXPECT_STREQ(Describe(user.Export()), Describe(exportCut ? FileIs::Previous : FileIs::Fresh));
    EXPECT_STREQ(Describe(user.Backup()), Describe(backupCut ? FileIs::Previous : FileIs::Fresh));
    std::vector<std::string> entries{exportCut ? entry::ExportFailed(user) : entry::Exported()};
    if (backupCut) entries.push_back(entry::BackupFailed(user));
    EXPECT_EQ(user.LogEntries(), entries);
    EXPECT_EQ(WroteLines(outcome), user.WroteLines(!exportCut, !backupCut));
    EXPECT_EQ(user.Strays(), std::vector<std::string>{}) << "a failed write leaves its temporary file";
}

// The export is written before the backup; a backup fault strikes only once its
// file is open, after the export has been replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFaultTest,
    ::testing::Values(
        WriteFaultCase{"ExportAtItsFirstByte", Budget::At(0), Budget::None()},
        WriteFaultCase{"ExportAfterOneByte", Budget::At(1), Budget::None()},
        WriteFaultCase{"ExportAfterTheTitleCell", Budget::At(13), Budget::None()},
        WriteFaultCase{"ExportHalfWay", Budget::Half(), Budget::None()},
        WriteFaultCase{"ExportAtItsLastByte", Budget::BeforeEnd(1), Budget::None()},
        WriteFaultCase{"ExportJustFits", Budget::BeforeEnd(0), Budget::None()},
        WriteFaultCase{"BackupAtItsFirstByte", Budget::None(), Budget::At(0)},
        WriteFaultCase{"BackupInsideTheHeader", Budget::None(), Budget::At(77)},
        WriteFaultCase{"BackupAfterTheHeader", Budget::None(), Budget::At(78)},
        WriteFaultCase{"BackupHalfWay", Budget::None(), Budget::Half()},
        WriteFaultCase{"BackupAtItsLastByte", Budget::None(), Budget::BeforeEnd(1)},
        WriteFaultCase{"BackupJustFits", Budget::None(), Budget::BeforeEnd(0)},
        WriteFaultCase{"BothAtTheirFirstByte", Budget::At(0), Budget::At(0)},
        WriteFaultCase{"BothHalfWay", Budget::Half(), Budget::Half()},
        WriteFaultCase{"BothAtTheirLastByte", Budget::BeforeEnd(1), Budget::BeforeEnd(1)}),
    [](const ::testing::TestParamInfo<WriteFaultCase>& info) { return std::string(info.param.name); });

TEST(WriteFault, EveryDesktopFileFailing) {
    // "Korvel" begins both names: the export's and the backup's temporary files fail alike.
    const Handheld& handheld = SmallHandheld();
    ASSERT_EQ(handheld.problem, "");
    UserDirectory user(handheld);
    const Outcome outcome = RunHotSync(user.Arguments(), "write-fail=Korvel", user.OutputPrefix());
    SCOPED_TRACE(outcome.Describe());
    EXPECT_TRUE(outcome.ExitedWith(1));
    EXPECT_EQ(user.Export(), FileIs::Previous);
    EXPECT_EQ(user.Backup(), FileIs::Previous);
    EXPECT_EQ(user.LogEntries(), (std::vector<std::string>{entry::ExportFailed(user), entry::BackupFailed(user)}));
    EXPECT_EQ(WroteLines(outcome), std::vector<std::string>{});
    EXPECT_EQ(user.Strays(), std::vector<std::string>{});
}

// A tmpfs of its own, unmounted when the object goes. Mounting needs root (CI runs as
// root); elsewhere the tests that need one are skipped.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& path, const std::string& size) : path(path) {
        if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0) {
            mounted = true;
        } else {
            error = std::strerror(errno);
        }
    }
    ~ScopedTmpfs() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted; }
    const std::string& Error() const { return error; }
    // Free space in whole blocks, and the block size.
    unsigned long long FreeBlocks() const {
        struct statvfs info {};
        return ::statvfs(path.c_str(), &info) == 0 ? info.f_bavail : 0;
    }
    unsigned long BlockSize() const {
        struct statvfs info {};
        return ::statvfs(path.c_str(), &info) == 0 ? info.f_bsize : 0;
    }

private:
    std::string path;
    bool mounted = false;
    std::string error;
};

// Blocks a file of `size` bytes takes.
unsigned long long BlocksFor(std::size_t size, unsigned long blockSize) {
    return (size + blockSize - 1) / blockSize;
}

// Takes all but `keep` free blocks with one file.
bool Fill(const ScopedTmpfs& disk, const std::string& filler, unsigned long long keep) {
    const unsigned long long free = disk.FreeBlocks();
    if (free < keep) return false;
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(disk.BlockSize(), 'f');
    for (unsigned long long i = 0; i < free - keep; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    return out.good() && disk.FreeBlocks() == keep;
}

struct FullDiskCase {
    const char* name;
    // The free room left, from the blocks the complete new export and backup take.
    int exportsRoom;  // 1: room for the new export; 0: none; -1: one block short of it
    bool roomForTheBackupToo;
    bool exportWritten;
    bool backupWritten;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// A handheld whose files take many blocks, and whose previous export, once
// replaced, frees fewer blocks than the new backup needs.
TEST_P(FullDiskTest, KeepsWhatDoesNotFit) {
    const Handheld& handheld = MediumHandheld();
    ASSERT_EQ(handheld.problem, "");
    const FullDiskCase& c = GetParam();
    test::TempDir mountPoint;
    ScopedTmpfs disk(mountPoint.Path(), "4m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no full-disk test: a tmpfs cannot be mounted here (" << disk.Error()
                     << "); it needs root";
    }
    UserDirectory user(handheld, mountPoint.Path());
    const unsigned long blockSize = disk.BlockSize();
    const unsigned long long exportBlocks = BlocksFor(handheld.fresh.exportFile.size(), blockSize);
    const unsigned long long backupBlocks = BlocksFor(handheld.fresh.backup.size(), blockSize);
    ASSERT_LT(BlocksFor(handheld.previous.exportFile.size(), blockSize), backupBlocks);
    unsigned long long room = c.exportsRoom == 1 ? exportBlocks : c.exportsRoom == 0 ? 0 : exportBlocks - 1;
    if (c.roomForTheBackupToo) room += backupBlocks;
    ASSERT_TRUE(Fill(disk, mountPoint / "filler", room)) << "the disk could not be filled to " << room << " free blocks";

    const Outcome outcome = RunHotSync(user.Arguments(), "", user.OutputPrefix());
    SCOPED_TRACE(outcome.Describe());
    EXPECT_TRUE(outcome.ExitedWith(c.exportWritten && c.backupWritten ? 0 : 1));
    EXPECT_STREQ(Describe(user.Export()), Describe(c.exportWritten ? FileIs::Fresh : FileIs::Previous));
    EXPECT_STREQ(Describe(user.Backup()), Describe(c.backupWritten ? FileIs::Fresh : FileIs::Previous));
    std::vector<std::string> entries{c.exportWritten ? entry::Exported() : entry::ExportFailed(user)};
    if (!c.backupWritten) entries.push_back(entry::BackupFailed(user));
    EXPECT_EQ(user.LogEntries(), entries);
    EXPECT_EQ(WroteLines(outcome), user.WroteLines(c.exportWritten, c.backupWritten));
    EXPECT_EQ(user.Strays(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDiskTest,
    ::testing::Values(FullDiskCase{"NoRoomAtAll", 0, false, false, false},
                      FullDiskCase{"OneBlockShortOfTheExport", -1, false, false, false},
                      FullDiskCase{"RoomForTheExportOnly", 1, false, true, false},
                      FullDiskCase{"RoomForBoth", 1, true, true, true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
