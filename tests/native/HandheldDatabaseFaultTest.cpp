// The handheld reader and backup when the desktop fails them: a backup file that
// cannot be written whole, and a record list that cannot take a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "databases/HandheldDatabase.h"
#include "pdb/PdbFile.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace {

constexpr std::uint32_t kCreator = FourCharCode("KoRv");
constexpr std::uint32_t kType = FourCharCode("DATA");

// Each test gets a fresh image directory holding one database of three records, a user directory,
// and a reader set to the name, creator and type that database was saved with.
class HandheldDatabaseFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        _mkdir((dir / "image").c_str());
        _mkdir((dir / "user").c_str());
        pdb::PdbFile file;
        file.SetName("Korvel Data");
        file.creator = kCreator;
        file.type = kType;
        // Records have ids 1 to 3 and 100 bytes each; the backup size checked below depends on
        // these numbers.
        for (std::uint32_t i = 1; i <= 3; ++i) file.records.push_back({0, i, pdb::Bytes(100, static_cast<std::uint8_t>(i))});
        std::string error;
        ASSERT_TRUE(file.Save(dir / "image" + "/korvel.pdb", error)) << error;
        std::strcpy(properties.userDirectory, (dir / "user").c_str());
        db.SetCreator(kCreator);
        db.SetType(kType);
        db.SetDatabaseName("Korvel Data");
        db.SetSyncProperties(&properties);
    }
    void TearDown() override {
        // The allocation limit outlives the fixture, so it is lifted here even when a test ends
        // early.
        NativeLocalFailAfter(-1);
        db.Close();
        db.ClearRecords();
    }

    // Declared first because the initializers below use its path; members are destroyed in
    // reverse, so the directory goes last.
    test::TempDir dir;
    test::ScopedEnv image{"KORVEL_HANDHELD", (dir / "image").c_str()};
    test::ScopedEnv clock{"KORVEL_CLOCK", "3600000000"};
    // Stands before db, which is handed its address, and so outlives it.
    SyncProperties properties{};
    HandheldDatabase db;
};

TEST_F(HandheldDatabaseFaultTest, BackupThatCannotBeWrittenWholeReportsFailureAndKeepsThePrevious) {
    const std::string backupDir = dir / "user" + "/Backup";
    const std::string backupFile = backupDir + "/Korvel_DB.pdb";
    const test::Bytes previous = test::ToBytes("the previous backup");
    _mkdir(backupDir.c_str());
    // The number after @ is how many bytes still fit: 79 stops one short of the 80 before the
    // record entries, 250 stops 146 bytes into the 300 of record data.
    for (const char* fault : {"write-fail=Korvel_DB.pdb", "write-fail=Korvel_DB.pdb@79",
                              "write-fail=Korvel_DB.pdb@250"}) {
        SCOPED_TRACE(fault);
        test::WriteFile(backupFile, previous);
        test::ScopedEnv faults("KORVEL_FAULTS", fault);
        EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), 1);
        EXPECT_EQ(test::ReadFile(backupFile), previous);
        // A partly written file left beside the backup would show here.
        EXPECT_EQ(test::ListDirectory(backupDir), std::vector<std::string>{"Korvel_DB.pdb"});
    }
    test::ScopedEnv faults("KORVEL_FAULTS", nullptr);
    EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), 0);
    // 80 + 24 + 300 = 404 bytes, with 8 per record entry.
    EXPECT_EQ(test::ReadFile(backupFile).size(), 80u + 3 * 8 + 300);
}

// A record the list cannot take is dropped and reading goes on, but the reading is no
// longer complete.
TEST_F(HandheldDatabaseFaultTest, RecordTheListCannotTakeMakesTheReadingIncomplete) {
    // One allocation succeeds and later ones fail, so record 1 gets in and 2 and 3 do not.
    NativeLocalFailAfter(1);
    db.ReadAllRecords();
    NativeLocalFailAfter(-1);
    EXPECT_EQ(db.GetRecords().Count(), 1);
    // The index moves past dropped records too, so only the count and the completeness flag reveal
    // the loss.
    EXPECT_EQ(db.GetNextRecordIndex(), 3);
    EXPECT_EQ(db.GetReportedRecordCount(), 3);
    EXPECT_FALSE(db.IsReadComplete());
}

}  // namespace
