// The .pdb backup of a handheld database: the byte layout, what the handheld's
// database list, clock, blocks and records put into it, and that a backup which
// cannot be complete leaves the previous one in place.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "databases/HandheldDatabase.h"
#include "pdb/PdbFile.h"
#include "platform/Platform.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

using handheld_test::ExpectedBackup;
using handheld_test::Field;
using handheld_test::Filled;
using handheld_test::Handheld;
using handheld_test::kClock;
using handheld_test::kCreator;
using handheld_test::KorvelDatabase;
using handheld_test::kType;
using handheld_test::U32At;

// A database with every header field set, so that the backup shows which it copies.
pdb::PdbFile Database(const std::string& name, std::vector<pdb::Record> records, std::uint32_t creator = kCreator) {
    pdb::PdbFile file = handheld_test::Database(name, std::move(records), creator);
    file.attributes = 0x0008;
    file.version = 3;
    file.creationDate = 0xA0000001;
    file.modificationDate = 0xA0000002;
    file.backupDate = 0xA0000003;
    file.modificationNumber = 41;
    file.uniqueIdSeed = 0x123;
    return file;
}

pdb::PdbFile ResourceDatabase(const std::string& name, std::vector<pdb::Resource> resources) {
    pdb::PdbFile file = Database(name, {});
    file.attributes = pdb::kResourceDatabase;
    file.resources = std::move(resources);
    return file;
}

// The backup as the HotSync run makes it, after reading the records.
pdb::Bytes Backup(Handheld& handheld, std::int32_t expectedResult = 0) {
    KorvelDatabase db(handheld);
    db.ReadAllRecords();
    EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), expectedResult);
    if (!test::FileExists(handheld.BackupFile())) return {};
    return test::ReadFile(handheld.BackupFile());
}

TEST(HandheldBackup, EmptyDatabaseIsTheEightyByteHeader) {
    pdb::PdbFile source = Database("Korvel Data", {});
    // Whatever follows the name's terminator in the field is copied too.
    source.nameField[20] = 'Q';
    source.nameField[31] = 0x7F;
    Handheld handheld({source});
    const pdb::Bytes backup = Backup(handheld);

    pdb::Bytes expected;
    for (char c : source.nameField) expected.push_back(static_cast<std::uint8_t>(c));
    pdb::PutU16(expected, 0x0008);  // attributes
    pdb::PutU16(expected, 3);       // version
    pdb::PutU32(expected, kClock);  // creation, modification and backup dates: the clock
    pdb::PutU32(expected, kClock);
    pdb::PutU32(expected, kClock);
    pdb::PutU32(expected, 41);      // modification number
    pdb::PutU32(expected, 0);       // no application information
    pdb::PutU32(expected, 0);       // no sort information
    pdb::PutU32(expected, kType);
    pdb::PutU32(expected, kCreator);
    pdb::PutU32(expected, 0);       // unique-ID seed
    pdb::PutU32(expected, 0);       // next record list
    pdb::PutU16(expected, 0);       // records
    pdb::PutU16(expected, 0);       // gap
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(backup, expected);
}

TEST(HandheldBackup, OffsetsFollowFromTheSizes) {
    pdb::PdbFile withAppInfo = Database("Korvel Data", {{0, 1, Filled(5, 1)}, {0, 2, Filled(7, 2)}});
    withAppInfo.appInfo = Filled(278, 3);
    pdb::PdbFile withBoth = Database("Korvel Data", {{0, 1, Filled(9, 1)}});
    withBoth.appInfo = Filled(10, 4);
    withBoth.sortInfo = Filled(6, 5);
    pdb::PdbFile resourcesWithAppInfo = ResourceDatabase(
        "Korvel Data", {{FourCharCode("tSTR"), 1000, Filled(3, 6)}, {FourCharCode("tSTR"), 1001, Filled(5, 8)}});
    resourcesWithAppInfo.appInfo = Filled(12, 7);

    struct Case {
        const char* what;
        pdb::PdbFile source;
        std::uint32_t appInfoOffset;
        std::uint32_t sortInfoOffset;
        std::vector<std::uint32_t> dataOffsets;
        std::size_t length;
    };
    const Case cases[] = {
        {"records of 10, 0 and 20 bytes",
         Database("Korvel Data", {{0, 1, Filled(10, 1)}, {0, 2, {}}, {0, 3, Filled(20, 3)}}),
         0, 0, {104, 114, 114}, 134},
        {"two records and a 278-byte application block", withAppInfo, 96, 0, {374, 379}, 386},
        {"both blocks", withBoth, 88, 98, {104}, 113},
        {"two resources",
         ResourceDatabase("Korvel Data", {{FourCharCode("code"), 1, Filled(3, 1)}, {FourCharCode("data"), 0, Filled(4, 2)}}),
         0, 0, {100, 103}, 107},
        {"two resources and an application block", resourcesWithAppInfo, 100, 0, {112, 115}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handheld handheld({c.source});
        const pdb::Bytes backup = Backup(handheld);
        EXPECT_EQ(backup.size(), c.length);
        EXPECT_EQ(U32At(backup, 52), c.appInfoOffset);
        EXPECT_EQ(U32At(backup, 56), c.sortInfoOffset);
        const bool resource = c.source.IsResourceDatabase();
        for (std::size_t i = 0; i < c.dataOffsets.size(); ++i) {
            const std::size_t entry = 78 + i * (resource ? 10 : 8);
            EXPECT_EQ(U32At(backup, entry + (resource ? 6 : 0)), c.dataOffsets[i]) << "entry " << i;
            if (resource) {
                EXPECT_EQ(U32At(backup, entry), c.source.resources[i].type);
                EXPECT_EQ(pdb::GetU16(&backup[entry + 4]), c.source.resources[i].id);
            }
        }
        EXPECT_EQ(backup, ExpectedBackup(c.source));
    }
}

TEST(HandheldBackup, RecordEntriesCarryTheFileAttributeByteAndUniqueId) {
    struct Case {
        std::uint8_t attributes;
        std::uint32_t uniqueId;
        bool hasData;
    };
    const Case cases[] = {
        {0x43, 0x123456, true},  // dirty, category 3
        {0xC5, 0x000001, true},  // deleted with data: archived on the way, 0xC5 again here
        {0x9F, 0xFFFFFF, true},  // a sum of flags and category would make this 0xA7
        {0x80, 0x000100, false}, // deleted, data gone
        {0x3A, 0x010000, true},  // busy and secret pass through
        {0x00, 0x000000, true},
    };
    std::vector<pdb::Record> records;
    for (const Case& c : cases) records.push_back({c.attributes, c.uniqueId, c.hasData ? Filled(4, 9) : pdb::Bytes{}});
    Handheld handheld({Database("Korvel Data", records)});
    const pdb::Bytes backup = Backup(handheld);
    ASSERT_GE(backup.size(), 78u + 8 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::size_t entry = 78 + 8 * i;
        EXPECT_EQ(backup[entry + 4], cases[i].attributes) << "entry " << i;
        const std::uint32_t id = (std::uint32_t{backup[entry + 5]} << 16) | (std::uint32_t{backup[entry + 6]} << 8) |
                                 backup[entry + 7];
        EXPECT_EQ(id, cases[i].uniqueId) << "entry " << i;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(backup.begin() + 78 + 5, backup.begin() + 78 + 8),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
}

// A record that does not fit is read again with room for the size the failed read
// reported, plus 10; the larger buffer serves the records after it.
TEST(HandheldBackup, FailedReadSizesTheRetryAndLaterReads) {
    const pdb::PdbFile source = Database(
        "Korvel Data", {{0, 1, Filled(12000, 1)}, {0, 2, Filled(11000, 2)}, {0, 3, Filled(12005, 3)}, {0, 4, Filled(40, 4)}});
    Handheld handheld({source});
    KorvelDatabase db(handheld);
    handheld.ClearCalls();
    EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), 0);
    EXPECT_EQ(test::ReadFile(handheld.BackupFile()), ExpectedBackup(source));

    handheld_test::ExpectRecordReads(handheld.Calls("SyncReadRecordAt"), {
        {"0", "10248", false}, {"0", "12010", true}, {"1", "12010", true}, {"2", "12010", true}, {"3", "12010", true},
    });
}

// Sizes never wrap at 16 bits and no block is too large for the backup.
TEST(HandheldBackup, LargestRecordAndLargeBlocksAreKeptWhole) {
    pdb::PdbFile source = Database("Korvel Data", {{0, 1, Filled(65535, 1)}, {0, 2, Filled(100, 2)}});
    source.appInfo = Filled(20000, 3);
    source.sortInfo = Filled(30000, 4);
    Handheld handheld({source});
    const pdb::Bytes backup = Backup(handheld);
    EXPECT_EQ(backup, ExpectedBackup(source));
    EXPECT_EQ(U32At(backup, 52), 96u);
    EXPECT_EQ(U32At(backup, 56), 20096u);

    const auto records = handheld.Calls("SyncReadRecordAt");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(Field(records[records.size() - 2], "buffer"), "65535");
    EXPECT_EQ(Field(records.back(), "buffer"), "65535");
    const auto appInfo = handheld.Calls("SyncReadAppInfoBlock");
    ASSERT_GE(appInfo.size(), 2u);
    EXPECT_EQ(Field(appInfo.back(), "buffer"), "20000");
    const auto sortInfo = handheld.Calls("SyncReadDBSortInfoBlock");
    ASSERT_EQ(sortInfo.size(), 2u);
    EXPECT_EQ(Field(sortInfo[0], "buffer"), "10248");
    EXPECT_EQ(Field(sortInfo[1], "buffer"), "30000");

    // Data of several mebibytes, in records of every size up to the largest, lands back
    // to back and in order however the backup holds it until it is written.
    std::vector<pdb::Record> many;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; total < 3u * 1024 * 1024; ++i) {
        const std::size_t size = i % 7 == 0 ? 65535 : (i * 7919) % 65536;
        many.push_back({static_cast<std::uint8_t>(i % 16), i + 1, Filled(size, static_cast<std::uint8_t>(i))});
        total += static_cast<std::uint32_t>(size);
    }
    pdb::PdbFile large = Database("Korvel Data", many);
    Handheld largeHandheld({large});
    EXPECT_EQ(Backup(largeHandheld), ExpectedBackup(large));
}

// The list comes in batches of at most 20, each starting where the delivered ones end;
// the search stops at the first match, or when a batch brings nothing.
TEST(HandheldBackup, DatabaseListIsSearchedInBatches) {
    struct Case {
        const char* what;
        bool present;
        const char* faults;
        std::vector<std::string> starts;
        std::int32_t result;
    };
    const Case cases[] = {
        {"found in the second batch", true, "", {"0", "20"}, 0},
        {"short batches", true, "dblist-short=7", {"0", "7", "14", "21", "28"}, 0},
        {"absent: every batch", false, "", {"0", "20", "40"}, 1},
        {"a failing batch ends the search", true, "dblist-fail=20", {"0", "20"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 30 databases sort before "Korvel Data" and 20 after it: it is at index 30.
        std::vector<pdb::PdbFile> databases;
        for (int i = 0; i < 30; ++i) databases.push_back(Database("Address " + std::to_string(100 + i), {}, 0x61646472));
        for (int i = 0; i < 20; ++i) databases.push_back(Database("Zmemo " + std::to_string(100 + i), {}, 0x6D656D6F));
        databases.push_back(Database("Korvel Data", {{0, 1, Filled(3, 1)}}, c.present ? kCreator : 0x6F746872));
        Handheld handheld(databases);
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        // The reading looks the database up by name first; the backup's own search follows.
        KorvelDatabase db(handheld);
        db.ReadAllRecords();
        const std::size_t beforeBackup = handheld.Calls("SyncReadDatabaseList").size();
        EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), c.result);
        const auto calls = handheld.Calls("SyncReadDatabaseList");
        const std::vector<std::string> batches(calls.begin() + static_cast<std::ptrdiff_t>(beforeBackup), calls.end());
        std::vector<std::string> starts;
        for (const std::string& line : batches) {
            starts.push_back(Field(line, "start"));
            EXPECT_EQ(Field(line, "asked"), "20") << line;
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(test::FileExists(handheld.BackupFile()), c.result == 0);
    }
}

// A copy of the database under another name shares its creator and type; the backup
// takes the entry of the database it read, whether the copy is listed before or after it.
TEST(HandheldBackup, CopyUnderAnotherNameLendsTheBackupNothing) {
    for (const char* copyName : {"Korvel Archive", "Korvel Zcopy"}) {
        SCOPED_TRACE(copyName);
        const pdb::PdbFile source = Database("Korvel Data", {{0, 1, Filled(3, 1)}});
        pdb::PdbFile copy = Database(copyName, {{0, 7, Filled(5, 9)}, {0, 8, Filled(4, 6)}});
        copy.attributes = 0x0018;
        copy.version = 9;
        copy.modificationNumber = 77;
        copy.appInfo = Filled(12, 5);
        Handheld handheld({source, copy});
        EXPECT_EQ(Backup(handheld), ExpectedBackup(source));
    }
}

TEST(HandheldBackup, NoMatchingDatabaseWritesNothingAndReadsNothing) {
    // The name alone does not match: creator and type do.
    Handheld handheld({Database("Korvel Data", {{0, 1, Filled(3, 1)}}, FourCharCode("othr"))});
    KorvelDatabase db(handheld);
    handheld.ClearCalls();
    EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), 1);
    EXPECT_FALSE(test::FileExists(handheld.BackupFile()));
    for (const char* operation : {"SyncReadSysDateTime", "SyncOpenDatabase", "SyncGetDBRecordCount",
                                  "SyncReadAppInfoBlock", "SyncReadDBSortInfoBlock", "SyncReadRecordAt"}) {
        EXPECT_TRUE(handheld.Calls(operation).empty()) << operation;
    }
}

TEST(HandheldBackup, WithoutFileNameTheDatabaseNameIsUsed) {
    const pdb::PdbFile source = Database("Korvel Data", {{0, 1, Filled(3, 1)}});
    Handheld handheld({source});
    KorvelDatabase db(handheld);
    EXPECT_EQ(db.BackupToPdb(nullptr, "Backup"), 0);
    EXPECT_EQ(test::ListDirectory(handheld.BackupDir()), std::vector<std::string>{"Korvel Data.pdb"});
    EXPECT_EQ(test::ReadFile(handheld.BackupFile("Korvel Data.pdb")), ExpectedBackup(source));
}

TEST(HandheldBackup, OpensTheDatabaseItselfWhenNotOpen) {
    const pdb::PdbFile source = Database("Korvel Data", {{0, 1, Filled(3, 1)}});
    Handheld handheld({source});
    KorvelDatabase db(handheld);
    EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), 0);
    EXPECT_NE(db.GetHandle(), 0);
    EXPECT_EQ(test::ReadFile(handheld.BackupFile()), ExpectedBackup(source));
}

TEST(HandheldBackup, WithoutTheClockTheListDatesStay) {
    const pdb::PdbFile source = Database("Korvel Data", {});
    Handheld handheld({source});
    test::ScopedEnv faults("KORVEL_FAULTS", "clock-fail");
    const pdb::Bytes backup = Backup(handheld);
    EXPECT_EQ(U32At(backup, 36), source.creationDate);
    EXPECT_EQ(U32At(backup, 40), source.modificationDate);
    EXPECT_EQ(U32At(backup, 44), source.modificationDate);
}

// Whatever the handheld cannot deliver leaves the previous backup as it was, with no
// temporary file beside it; a read that fails once and succeeds on its retry does not.
TEST(HandheldBackup, PreviousBackupSurvivesAnIncompleteOne) {
    pdb::PdbFile source = Database("Korvel Data", {{0, 1, Filled(30, 1)}, {0, 2, Filled(20, 2)}});
    source.appInfo = Filled(50, 3);
    source.sortInfo = Filled(60, 4);
    struct Case {
        const char* faults;
        std::int32_t result;
    };
    const Case cases[] = {
        {"read-fail-always=1", 1},  // a record still unreadable after the retry
        {"appinfo-fail=2", 1},      // a block failing once its size was known
        {"sortinfo-fail=2", 1},
        {"appinfo-fail=1", 1},      // a block whose size could not be learnt is not absent
        {"sortinfo-fail", 1},
        {"count-fail", 1},
        {"open-fail=Korvel Data", 1},
        {"read-fail=1", 0},         // the retry reads it
    };
    const pdb::Bytes previous = test::ToBytes("the previous backup");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Handheld handheld({source});
        _mkdir(handheld.BackupDir().c_str());
        test::WriteFile(handheld.BackupFile(), previous);
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        KorvelDatabase db(handheld);
        EXPECT_EQ(db.BackupToPdb("Korvel_DB.pdb", "Backup"), c.result);
        EXPECT_EQ(test::ReadFile(handheld.BackupFile()), c.result == 0 ? ExpectedBackup(source) : previous);
        EXPECT_EQ(test::ListDirectory(handheld.BackupDir()), std::vector<std::string>{"Korvel_DB.pdb"});
    }
}

// Random databases, as an independent writer would make them: the backup carries every
// field, block, record and attribute byte; a backup of that backup is the same file.
TEST(HandheldBackup, CarriesEverythingAndBacksUpToTheSameBytes) {
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pdb::PdbFile source;
        source.SetName("Korvel Data");
        const bool resource = round == 5;
        source.attributes = static_cast<std::uint16_t>((next(0x10000) & ~pdb::kResourceDatabase) | (resource ? 1 : 0));
        source.version = static_cast<std::uint16_t>(next(0x10000));
        source.creationDate = next(0xFFFFFF);
        source.modificationDate = next(0xFFFFFF);
        source.backupDate = next(0xFFFFFF);
        source.modificationNumber = next(1000000);
        source.type = kType;
        source.creator = kCreator;
        source.uniqueIdSeed = next(0xFFFFFF);
        if (next(3) != 0) source.appInfo = Filled(1 + next(600), static_cast<std::uint8_t>(next(256)));
        if (next(3) != 0) source.sortInfo = Filled(1 + next(600), static_cast<std::uint8_t>(next(256)));
        const std::uint32_t count = next(40);
        for (std::uint32_t i = 0; i < count; ++i) {
            const pdb::Bytes data = next(6) == 0 ? pdb::Bytes{} : Filled(next(400), static_cast<std::uint8_t>(next(256)));
            if (resource) {
                source.resources.push_back({next(0xFFFFFFFF), static_cast<std::uint16_t>(next(0x10000)), data});
            } else {
                source.records.push_back({static_cast<std::uint8_t>(next(256)), next(0x1000000), data});
            }
        }

        Handheld handheld({source});
        const pdb::Bytes first = Backup(handheld);
        pdb::PdbFile parsed;
        std::string error;
        ASSERT_TRUE(pdb::PdbFile::Parse(first, parsed, error)) << error;
        EXPECT_EQ(parsed.nameField, source.nameField);
        EXPECT_EQ(parsed.attributes, source.attributes);
        EXPECT_EQ(parsed.version, source.version);
        EXPECT_EQ(parsed.creationDate, kClock);
        EXPECT_EQ(parsed.modificationDate, kClock);
        EXPECT_EQ(parsed.backupDate, kClock);
        EXPECT_EQ(parsed.modificationNumber, source.modificationNumber);
        EXPECT_EQ(parsed.type, source.type);
        EXPECT_EQ(parsed.creator, source.creator);
        EXPECT_EQ(parsed.appInfo, source.appInfo);
        EXPECT_EQ(parsed.sortInfo, source.sortInfo);
        ASSERT_EQ(parsed.records.size(), source.records.size());
        for (std::size_t i = 0; i < source.records.size(); ++i) {
            EXPECT_EQ(parsed.records[i].attributes, source.records[i].attributes) << "record " << i;
            EXPECT_EQ(parsed.records[i].uniqueId, source.records[i].uniqueId) << "record " << i;
            EXPECT_EQ(parsed.records[i].data, source.records[i].data) << "record " << i;
        }
        ASSERT_EQ(parsed.resources.size(), source.resources.size());
        for (std::size_t i = 0; i < source.resources.size(); ++i) {
            EXPECT_EQ(parsed.resources[i].type, source.resources[i].type) << "resource " << i;
            EXPECT_EQ(parsed.resources[i].id, source.resources[i].id) << "resource " << i;
            EXPECT_EQ(parsed.resources[i].data, source.resources[i].data) << "resource " << i;
        }

        // The backup served as the handheld's database, backed up at the same clock.
        test::WriteFile(handheld.DatabaseFile(0), first);
        EXPECT_EQ(Backup(handheld), first);
    }
}

}  // namespace
