// The whole HotSync run killed while it writes: at fixed points (the injected abort,
// SIGKILL once N bytes of a file are written) and by real kill -9 of a child
// korvel-hotsync on a large handheld. Every file is then either the previous one or
// the complete new one, never a part, and the next HotSync writes both as if nothing
// had happened.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/Scenario.h"

namespace reliability {
namespace {

// After any run, killed or not: the next undisturbed HotSync replaces both files,
// removes what the killed run left, and logs its success.
void ExpectRecovery(const UserDirectory& user, std::vector<std::string> entries) {
    const Outcome outcome = RunHotSync(user.Arguments(), "", user.OutputPrefix() + "-again");
    SCOPED_TRACE("the HotSync after: " + outcome.Describe());
    EXPECT_TRUE(outcome.ExitedWith(0));
    EXPECT_EQ(user.Export(), FileIs::Fresh);
    EXPECT_EQ(user.Backup(), FileIs::Fresh);
    EXPECT_EQ(user.Strays(), std::vector<std::string>{});
    entries.push_back(entry::Exported());
    EXPECT_EQ(user.LogEntries(), entries);
}

struct AbortCase {
    const char* name;
    bool inTheBackup;  // else in the export
    Budget budget;
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class AbortTest : public ::testing::TestWithParam<AbortCase> {};

TEST_P(AbortTest, LeavesThePreviousOrTheCompleteFile) {
    const Handheld& handheld = SmallHandheld();
    ASSERT_EQ(handheld.problem, "");
    const AbortCase& c = GetParam();
    const std::size_t size = c.inTheBackup ? handheld.fresh.backup.size() : handheld.fresh.exportFile.size();
    const std::string faults = c.budget.Item("abort", c.inTheBackup ? "Korvel_DB.pdb" : "KorvelExport.xls", size);
    const bool killed = c.budget.Cuts(size);

    UserDirectory user(handheld);
    const Outcome outcome = RunHotSync(user.Arguments(), faults, user.OutputPrefix());
    SCOPED_TRACE("KORVEL_FAULTS=" + faults + "\n" + outcome.Describe());
    if (!killed) {
        EXPECT_TRUE(outcome.ExitedWith(0));
        EXPECT_EQ(user.Export(), FileIs::Fresh);
        EXPECT_EQ(user.Backup(), FileIs::Fresh);
        EXPECT_EQ(user.LogEntries(), std::vector<std::string>{entry::Exported()});
        return;
    }
    ASSERT_TRUE(outcome.KilledBy(SIGKILL));
    // The export is replaced, and logged, before the backup is begun.
    EXPECT_STREQ(Describe(user.Export()), Describe(c.inTheBackup ? FileIs::Fresh : FileIs::Previous));
    EXPECT_STREQ(Describe(user.Backup()), Describe(FileIs::Previous));
    const std::vector<std::string> entries =
        c.inTheBackup ? std::vector<std::string>{entry::Exported()} : std::vector<std::string>{};
    EXPECT_EQ(user.LogEntries(), entries);
    ExpectRecovery(user, entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbortTest,
    ::testing::Values(AbortCase{"ExportAtItsFirstByte", false, Budget::At(0)},
                      AbortCase{"ExportAfterOneByte", false, Budget::At(1)},
                      AbortCase{"ExportHalfWay", false, Budget::Half()},
                      AbortCase{"ExportAtItsLastByte", false, Budget::BeforeEnd(1)},
                      AbortCase{"ExportWhole", false, Budget::BeforeEnd(0)},
                      AbortCase{"BackupAtItsFirstByte", true, Budget::At(0)},
                      AbortCase{"BackupAfterTheHeader", true, Budget::At(78)},
                      AbortCase{"BackupHalfWay", true, Budget::Half()},
                      AbortCase{"BackupAtItsLastByte", true, Budget::BeforeEnd(1)},
                      AbortCase{"BackupWhole", true, Budget::BeforeEnd(0)}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

// kill -9 at moments spread over an undisturbed run of the large handheld (measured
// when it was made), so that the kills land in the reading, the export and the backup
// whatever the machine's speed.
TEST(KillTest, KilledAtAnyMomentLeavesThePreviousOrTheCompleteFiles) {
    const Handheld& handheld = LargeHandheld();
    ASSERT_EQ(handheld.problem, "");
    std::cout << "undisturbed run of " << handheld.records << " records: " << handheld.freshRunSeconds << " s\n";
    int killed = 0;
    for (const double share : {0.02, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1.0, 1.15}) {
        const auto delay = std::chrono::duration<double>(handheld.freshRunSeconds * share);
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " s");
        UserDirectory user(handheld);
        HotSyncChild child(user.Arguments(), "", user.OutputPrefix());
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(delay);
        child.Kill();
        const Outcome outcome = child.Wait();
        SCOPED_TRACE(outcome.Describe());

        const FileIs exported = user.Export();
        const FileIs backup = user.Backup();
        const std::vector<std::string> entries = user.LogEntries();
        std::cout << "kill -9 after " << delay.count() << " s: "
                  << (outcome.KilledBy(SIGKILL) ? "killed" : "had ended") << "; export: " << Describe(exported)
                  << "; backup: " << Describe(backup) << "; log entries: " << entries.size() << "\n";
        EXPECT_TRUE(outcome.KilledBy(SIGKILL) || outcome.ExitedWith(0));
        if (outcome.KilledBy(SIGKILL)) ++killed;
        EXPECT_TRUE(exported == FileIs::Previous || exported == FileIs::Fresh) << "the export is " << Describe(exported);
        EXPECT_TRUE(backup == FileIs::Previous || backup == FileIs::Fresh) << "the backup is " << Describe(backup);
        const bool logged = entries == std::vector<std::string>{entry::Exported()};
        EXPECT_TRUE(entries.empty() || logged) << "the log holds " << entries.size() << " entries";
        // In order: the export is replaced, its entry logged, then the backup replaced.
        if (logged) {
            EXPECT_EQ(exported, FileIs::Fresh) << "the success was logged before the export was in place";
        }
        if (backup == FileIs::Fresh) {
            EXPECT_TRUE(logged) << "the backup was replaced before the export's entry";
        }
        if (outcome.exited) {
            EXPECT_EQ(backup, FileIs::Fresh);
            EXPECT_TRUE(logged);
        }
        ExpectRecovery(user, entries);
    }
    EXPECT_GT(killed, 0) << "every kill came after the run had ended";
}

}  // namespace
}  // namespace reliability
