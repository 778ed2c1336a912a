// The whole HotSync run against a handheld that misbehaves: a database that will not
// open, reads that fail once (a retry gets the record) or for good, a database list or
// information blocks that fail, a record count, card information or clock that cannot
// be read. The run always completes, keeps every file it cannot make complete, exits
// with 1 whenever it logged a failure, and the log says exactly what happened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdb/PdbFile.h"
#include "tests/reliability/Scenario.h"

namespace reliability {
namespace {

// A log entry of the table of outcomes.
struct Logged {
    enum class Kind { Exported, OpenFailed, NotRead, DesktopOverwrites, OnlyRead, BackupFailed };
    Kind kind;
    unsigned read = 0;  // OnlyRead: the records read

    std::string Text(const UserDirectory& user, const Handheld& handheld) const {
        switch (kind) {
        case Kind::Exported: return entry::Exported();
        case Kind::OpenFailed: return entry::OpenFailed(9);  // the emulator's injected fault
        case Kind::NotRead: return entry::NotRead();
        case Kind::DesktopOverwrites: return entry::DesktopOverwrites();
        case Kind::OnlyRead: return entry::OnlyRead(read, handheld.records);
        case Kind::BackupFailed: return entry::BackupFailed(user);
        }
        return std::string();
    }
};

const Logged kExported{Logged::Kind::Exported};
const Logged kOpenFailed{Logged::Kind::OpenFailed};
const Logged kNotRead{Logged::Kind::NotRead};
const Logged kDesktop{Logged::Kind::DesktopOverwrites};
const Logged kBackupFailed{Logged::Kind::BackupFailed};
Logged OnlyRead(unsigned read) { return Logged{Logged::Kind::OnlyRead, read}; }

struct HandheldFaultCase {
    const char* name;
    const char* faults;
    const char* action;
    FileIs exportAfter;
    FileIs backupAfter;
    std::vector<Logged> entries;
};

void PrintTo(const HandheldFaultCase& c, std::ostream* os) { *os << c.name; }

class HandheldFaultTest : public ::testing::TestWithParam<HandheldFaultCase> {};

TEST_P(HandheldFaultTest, CompletesAndLogsTheTruth) {
    const Handheld& handheld = SmallHandheld();
    ASSERT_EQ(handheld.problem, "");
    const HandheldFaultCase& c = GetParam();
    UserDirectory user(handheld);
    const Outcome outcome = RunHotSync(user.Arguments(c.action), c.faults, user.OutputPrefix());
    SCOPED_TRACE(std::string("KORVEL_FAULTS=") + c.faults + ", --action " + c.action + "\n" + outcome.Describe());

    std::vector<std::string> entries;
    for (const Logged& logged : c.entries) entries.push_back(logged.Text(user, handheld));
    const bool clean = entries == std::vector<std::string>{entry::Exported()};
    EXPECT_TRUE(outcome.ExitedWith(clean ? 0 : 1));
    EXPECT_EQ(user.LogEntries(), entries);
    EXPECT_STREQ(Describe(user.Export()), Describe(c.exportAfter));
    EXPECT_STREQ(Describe(user.Backup()), Describe(c.backupAfter));
    EXPECT_EQ(WroteLines(outcome), user.WroteLines(c.exportAfter == FileIs::Fresh, c.backupAfter == FileIs::Fresh));
    EXPECT_EQ(user.Strays(), std::vector<std::string>{});
}

constexpr FileIs kKept = FileIs::Previous;
constexpr FileIs kNew = FileIs::Fresh;

// The small handheld: 31 records; "Korvel Data" is the fourth database of the list
// (index 3), and each information block is read twice by the backup (its size, then
// its bytes). A record read that fails once fails the reading, which ends there; the
// backup reads every record itself and tries a failed read once more.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandheldFaultTest,
    ::testing::Values(
        HandheldFaultCase{"NoFault", "", "sync", kNew, kNew, {kExported}},
        HandheldFaultCase{"OpenFails", "open-fail", "sync", kKept, kKept, {kOpenFailed, kNotRead}},
        HandheldFaultCase{"OpenOfKorvelDataFails", "open-fail=Korvel Data", "sync", kKept, kKept,
                          {kOpenFailed, kNotRead}},
        HandheldFaultCase{"OpenFailsForDesktopOverwrites", "open-fail", "desktop-overwrites", kKept, kKept,
                          {kOpenFailed, kNotRead}},
        HandheldFaultCase{"OpenOfAnotherDatabaseFails", "open-fail=Date Book", "sync", kNew, kNew, {kExported}},
        HandheldFaultCase{"FirstReadFailsOnce", "read-fail=0", "sync", kKept, kNew, {OnlyRead(0)}},
        HandheldFaultCase{"ReadFailsOnceInTheMiddle", "read-fail=17", "sync", kKept, kNew, {OnlyRead(17)}},
        HandheldFaultCase{"LastReadFailsOnce", "read-fail=30", "sync", kKept, kNew, {OnlyRead(30)}},
        HandheldFaultCase{"ReadsFailOnceAtTwoIndexes", "read-fail=3,read-fail=20", "sync", kKept, kNew,
                          {OnlyRead(3)}},
        HandheldFaultCase{"ReadPastTheEndFails", "read-fail=31", "sync", kNew, kNew, {kExported}},
        HandheldFaultCase{"ReadFailsOnceForDesktopOverwrites", "read-fail=17", "desktop-overwrites", kKept, kNew,
                          {kDesktop}},
        HandheldFaultCase{"FirstReadFailsForGood", "read-fail-always=0", "sync", kKept, kKept,
                          {OnlyRead(0), kBackupFailed}},
        HandheldFaultCase{"ReadFailsForGood", "read-fail-always=17", "sync", kKept, kKept,
                          {OnlyRead(17), kBackupFailed}},
        HandheldFaultCase{"LastReadFailsForGood", "read-fail-always=30", "sync", kKept, kKept,
                          {OnlyRead(30), kBackupFailed}},
        HandheldFaultCase{"ReadFailsForGoodForDesktopOverwrites", "read-fail-always=17", "desktop-overwrites", kKept,
                          kKept, {kDesktop, kBackupFailed}},
        HandheldFaultCase{"CategoryBlockReadFails", "appinfo-fail=2", "sync", kNew, kKept, {kExported, kBackupFailed}},
        HandheldFaultCase{"SortBlockReadFails", "sortinfo-fail=2", "sync", kNew, kKept, {kExported, kBackupFailed}},
        HandheldFaultCase{"CategoryBlockSizeUnknown", "appinfo-fail=1", "sync", kNew, kKept, {kExported, kBackupFailed}},
        HandheldFaultCase{"SortBlockNeverReadable", "sortinfo-fail", "sync", kNew, kKept, {kExported, kBackupFailed}},
        // The list must vouch for "Korvel Data" before a record is read.
        HandheldFaultCase{"DatabaseListFails", "dblist-fail", "sync", kKept, kKept, {kNotRead}},
        HandheldFaultCase{"DatabaseListEmpty", "dblist-short=0", "sync", kKept, kKept, {kNotRead}},
        HandheldFaultCase{"DatabaseListInBatchesOfOne", "dblist-short=1", "sync", kNew, kNew, {kExported}},
        HandheldFaultCase{"DatabaseListFailsAtKorvelData", "dblist-short=1,dblist-fail=3", "sync", kKept, kKept,
                          {kNotRead}},
        HandheldFaultCase{"DatabaseListFailsInItsSecondBatch", "dblist-short=2,dblist-fail=2", "sync", kKept, kKept,
                          {kNotRead}},
        HandheldFaultCase{"DatabaseListFailsPastKorvelData", "dblist-short=1,dblist-fail=4", "sync", kNew, kNew,
                          {kExported}},
        HandheldFaultCase{"CardInformationFails", "cardinfo-fail", "sync", kKept, kKept, {kNotRead}},
        // Without the count no reading can be called complete.
        HandheldFaultCase{"RecordCountFails", "count-fail", "sync", kKept, kKept, {kNotRead, kBackupFailed}},
        HandheldFaultCase{"SeveralAtOnce", "dblist-short=1,read-fail=5,sortinfo-fail=2", "sync", kKept, kKept,
                          {OnlyRead(5), kBackupFailed}}),
    [](const ::testing::TestParamInfo<HandheldFaultCase>& info) { return std::string(info.param.name); });

// Without the handheld's clock the backup keeps the dates of the database list
// entry; it is complete all the same.
TEST(HandheldFault, ClockFails) {
    const Handheld& handheld = SmallHandheld();
    ASSERT_EQ(handheld.problem, "");
    pdb::PdbFile image;
    pdb::PdbFile backup;
    std::string error;
    ASSERT_TRUE(pdb::PdbFile::Load(handheld.databaseFile, image, error)) << error;
    ASSERT_TRUE(pdb::PdbFile::Parse(handheld.fresh.backup, backup, error)) << error;
    ASSERT_EQ(backup.Serialize(), handheld.fresh.backup) << "the backup is not in the usual layout";
    backup.creationDate = image.creationDate;
    backup.modificationDate = image.modificationDate;
    backup.backupDate = image.modificationDate;

    UserDirectory user(handheld);
    const Outcome outcome = RunHotSync(user.Arguments(), "clock-fail", user.OutputPrefix());
    SCOPED_TRACE(outcome.Describe());
    EXPECT_TRUE(outcome.ExitedWith(0));
    EXPECT_EQ(user.LogEntries(), std::vector<std::string>{entry::Exported()});
    EXPECT_EQ(user.Export(), FileIs::Fresh);
    EXPECT_TRUE(test::ReadFile(user.BackupPath()) == backup.Serialize())
        << "the backup is not the complete one with the list entry's dates";
    EXPECT_EQ(WroteLines(outcome), user.WroteLines(true, true));
}

}  // namespace
}  // namespace reliability
