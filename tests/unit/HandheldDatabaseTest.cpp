// Reading a handheld database through the sync library: opening, the records in
// order with their attributes, the growing read buffer, syncType, and telling a read
// cut short from the end of the database.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "korvel/LogDatabase.h"
#include "logging/SyncLogger.h"
#include "databases/HandheldDatabase.h"
#include "korvel/Records.h"
#include "pdb/PdbFile.h"
#include "platform/Platform.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

using handheld_test::Database;
using handheld_test::Field;
using handheld_test::Filled;
using handheld_test::Handheld;
using handheld_test::KorvelDatabase;

// One record copied out of the list as plain values. The data is its own byte vector, so a test
// can go on comparing it without holding on to the list or to a SyncRecord.
struct Read {
    std::uint32_t id;
    std::uint8_t attributes;
    std::uint16_t category;
    pdb::Bytes data;
    std::int32_t onHandheld;
};

// Walks the list by index, so the result has the list's order and the tests can match records by
// position. Each pass copies the fields and bytes out of a fresh SyncRecord; an empty list gives
// an empty vector.
std::vector<Read> Contents(RecordList& list) {
    std::vector<Read> out;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        SyncRecord peek;
        list.PeekAt(i, peek);
        out.push_back({peek.GetRecordId(), peek.GetAttributes(), peek.GetCategory(),
                       pdb::Bytes(peek.GetData(), peek.GetData() + peek.GetDataSize()), peek.IsOnHandheld()});
        // The detach has to follow the push_back above, which still reads through GetData to make
        // its copy, and has to come before peek goes out of scope at the end of the pass.
        peek.DetachData();
    }
    return out;
}

// The first number of each record is its attribute byte, whose low four bits are the category:
// 0x01 gives category 1 and 0x0F gives 15. The ids include 0xFFFFFF, the largest that fits in
// three bytes, and the second record has no data, which must not be taken for the end.
TEST(HandheldDatabaseRead, DeliversEveryRecordInIndexOrder) {
    Handheld handheld({Database("Korvel Data", {{0x01, 0x010203, test::ToBytes("abc")},
                                                 {0x02, 7, {}},
                                                 {0x0F, 0xFFFFFF, Filled(300, 9)}})});
    KorvelDatabase db;
    db.ReadAllRecords();

    const std::vector<Read> records = Contents(db.GetRecords());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, 0x010203u);
    EXPECT_EQ(records[0].category, 1);
    EXPECT_EQ(records[0].data, test::ToBytes("abc"));
    EXPECT_EQ(records[1].id, 7u);
    EXPECT_EQ(records[1].category, 2);
    EXPECT_TRUE(records[1].data.empty());
    EXPECT_EQ(records[2].id, 0xFFFFFFu);
    EXPECT_EQ(records[2].category, 15);
    EXPECT_EQ(records[2].data, Filled(300, 9));
    for (const Read& r : records) EXPECT_EQ(r.onHandheld, 1);

    // The index counts only reads that delivered a record, so the failed read at index 3 leaves it
    // at 3.
    EXPECT_EQ(db.GetNextRecordIndex(), 3);
    EXPECT_NE(db.GetHandle(), 0) << "the database stays open for the backup";
    EXPECT_TRUE(db.IsReadComplete());
    EXPECT_EQ(db.GetReportedRecordCount(), 3);
    // The end is found by the read at index 3 failing.
    const auto reads = handheld.Calls("SyncReadRecordAt");
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(Field(reads[3], "index"), "3");
    EXPECT_NE(Field(reads[3], "result"), "0");
}

// Opening succeeds and the single read, at index 0, fails at once. That is a normal end, because
// zero records were read and zero were there, so the reading counts as complete.
TEST(HandheldDatabaseRead, EmptyDatabaseAppendsNothingAndStaysOpen) {
    Handheld handheld({Database("Korvel Data", {})});
    KorvelDatabase db;
    db.ReadAllRecords();
    EXPECT_EQ(db.GetRecords().Count(), 0);
    EXPECT_EQ(db.GetNextRecordIndex(), 0);
    EXPECT_NE(db.GetHandle(), 0);
    EXPECT_TRUE(db.IsReadComplete());
    EXPECT_EQ(handheld.Calls("SyncReadRecordAt").size(), 1u);
}

// The buffer starts at 10,000 bytes and only grows, to one byte more than a record
// that did not fit, but never past 65,535, which holds the largest record whole.
TEST(HandheldDatabaseRead, BufferGrowsForLargeRecordsAndStaysLarge) {
    // 10000 just fits the first buffer. 10001 does not, so index 1 is read again with 10001 + 1 =
    // 10002 bytes. 50 shows that the buffer does not shrink. 65535 would ask for 65536 and is held
    // to 65535, and 20 is then read with that size.
    const std::vector<std::size_t> sizes = {10000, 10001, 50, 65535, 20};
    std::vector<pdb::Record> records;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        records.push_back({0, static_cast<std::uint32_t>(i + 1), Filled(sizes[i], static_cast<std::uint8_t>(i))});
    }
    Handheld handheld({Database("Korvel Data", records)});
    KorvelDatabase db;
    db.ReadAllRecords();

    const std::vector<Read> read = Contents(db.GetRecords());
    ASSERT_EQ(read.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Comparing whole vectors checks the length too: the 50-byte record is read into a
        // 10002-byte buffer and must still come out as 50 bytes.
        EXPECT_EQ(read[i].data, records[i].data) << "record " << i;
    }
    EXPECT_TRUE(db.IsReadComplete());

    // index, buffer offered, whether it read the record
    handheld_test::ExpectRecordReads(handheld.Calls("SyncReadRecordAt"), {
        {"0", "10000", true},   {"1", "10000", false}, {"1", "10002", true},  {"2", "10002", true},
        {"3", "10002", false}, {"3", "65535", true},   {"4", "65535", true},  {"5", "65535", false},
    });
}

// The file's byte and the record's byte place their flags differently. In the file 0x80 is deleted
// and 0x40 is dirty, while the low four bits are the category. So 0x45 becomes dirty, 0x20, with
// category 5, and 0x80 becomes 0xC0 or 0x40 depending on whether data is left.
TEST(HandheldDatabaseRead, MapsDescriptorAttributesToRecordBits) {
    struct Case {
        std::uint8_t fileAttributes;
        bool hasData;
        std::uint8_t recordAttributes;  // archived 0x80, deleted 0x40, dirty 0x20
        std::uint16_t category;
    };
    const Case cases[] = {
        {0xC3, true, 0xE0, 3},   // deleted and dirty with data: the descriptor shows 0xC8
        {0x80, true, 0xC0, 0},   // deleted with data: archived
        {0x80, false, 0x40, 0},  // deleted, data gone
        {0x45, true, 0x20, 5},
        {0x10, true, 0x00, 0},   // neither 0x10
        {0x2F, true, 0x00, 15},  // nor 0x20 sets a bit of the record
        {0x00, true, 0x00, 0},
    };
    std::vector<pdb::Record> records;
    for (const Case& c : cases) {
        // Every record has the same id, 100, so the results can be matched to the cases only by
        // position.
        records.push_back({c.fileAttributes, 100, c.hasData ? pdb::Bytes{1, 2} : pdb::Bytes{}});
    }
    Handheld handheld({Database("Korvel Data", records)});
    KorvelDatabase db;
    db.ReadAllRecords();

    const std::vector<Read> read = Contents(db.GetRecords());
    ASSERT_EQ(read.size(), std::size(cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].attributes, cases[i].recordAttributes) << "case " << i;
        EXPECT_EQ(read[i].category, cases[i].category) << "case " << i;
    }
    // The first case has 0xC3 in the file. The descriptor keeps the flags 0xC0 and adds 0x08 for
    // the archived record, and the category 3 does not appear in it; the category check above
    // shows that it still arrives.
    EXPECT_EQ(Field(handheld.Calls("SyncReadRecordAt")[0], "attributes"), "0xc8");
}

// An absent database turns the two synchronizing types into kSyncDesktopOverwrites and leaves the
// others alone. A present one is opened for each type tried here, but with kSyncDesktopOverwrites
// its records are not read.
TEST(HandheldDatabaseRead, SyncTypeDecidesWhetherToReadAndChangesOnlyForSynchronize) {
    struct Case {
        std::int32_t syncType;
        bool present;
        std::int32_t syncTypeAfter;
        bool open;
        int records;
    };
    const Case cases[] = {
        {kSyncSynchronize, true, kSyncSynchronize, true, 2},
        {kSyncHandheldOverwrites, true, kSyncHandheldOverwrites, true, 2},
        {kSyncDesktopOverwrites, true, kSyncDesktopOverwrites, true, 0},
        {kSyncSynchronize, false, kSyncDesktopOverwrites, false, 0},
        {kSyncSynchronizeAlternate, false, kSyncDesktopOverwrites, false, 0},
        {kSyncHandheldOverwrites, false, kSyncHandheldOverwrites, false, 0},
        {kSyncDoNothing, false, kSyncDoNothing, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("syncType " + std::to_string(c.syncType) + (c.present ? ", present" : ", absent"));
        // In the absent cases the handheld still holds a database with two records, under another
        // name, so a count of 0 also shows that nothing was read from the wrong one.
        Handheld handheld({Database(c.present ? "Korvel Data" : "Other Data", {{0, 1, {1}}, {0, 2, {2}}})});
        SyncProperties properties{};
        properties.syncType = c.syncType;
        KorvelDatabase db;
        // The manager is given a pointer and changes syncType through it, which is why the check
        // below looks at the local variable. Declared before db, properties also outlives it.
        db.SetSyncProperties(&properties);
        db.ReadAllRecords();
        EXPECT_EQ(properties.syncType, c.syncTypeAfter);
        EXPECT_EQ(db.GetHandle() != 0, c.open);
        EXPECT_EQ(db.GetRecords().Count(), c.records);
        if (c.records == 0) {
            // A count of 0 alone could also come from an empty database, where one read is tried
            // and fails. Here not even that read may happen.
            EXPECT_TRUE(handheld.Calls("SyncReadRecordAt").empty());
        }
    }
}

// With no properties set there is no syncType to change, so the path for an absent database has to
// manage without one.
TEST(HandheldDatabaseRead, AbsentDatabaseWithoutSyncPropertiesReadsNothing) {
    Handheld handheld({Database("Other Data", {{0, 1, {1}}})});
    KorvelDatabase db;
    db.ReadAllRecords();
    EXPECT_EQ(db.GetHandle(), 0);
    EXPECT_EQ(db.GetRecords().Count(), 0);
}

TEST(HandheldDatabaseOpen, OpensOnceAndClosesOnlyWhatIsOpen) {
    Handheld handheld({Database("Korvel Data", {{0, 1, {1}}})});
    KorvelDatabase db;
    db.Close();
    EXPECT_TRUE(handheld.Calls("SyncCloseDatabase").empty()) << "closing a closed manager calls nothing";

    EXPECT_EQ(db.Open(), 1);
    // Kept in a local because Close sets the manager's handle back to 0, and the close call is
    // checked against this value at the end.
    const std::uint8_t handle = db.GetHandle();
    EXPECT_NE(handle, 0);
    // A second Open reports success without a new call to the handheld, and ReadAllRecords goes on
    // with the same handle. That is why just one SyncOpenDatabase is expected below.
    EXPECT_EQ(db.Open(), 1);
    db.ReadAllRecords();
    EXPECT_EQ(db.GetHandle(), handle);
    EXPECT_EQ(db.GetRecords().Count(), 1);
    const auto opens = handheld.Calls("SyncOpenDatabase");
    ASSERT_EQ(opens.size(), 1u);
    // The spaces and quotes around the name make the search match the complete field, so a longer
    // name that merely contains it would not pass.
    EXPECT_NE(opens[0].find(" name=\"Korvel Data\" "), std::string::npos) << opens[0];
    EXPECT_EQ(Field(opens[0], "card"), "0");
    EXPECT_EQ(Field(opens[0], "mode"), "0xc0");

    db.Close();
    EXPECT_EQ(db.GetHandle(), 0);
    db.Close();
    const auto closes = handheld.Calls("SyncCloseDatabase");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(Field(closes[0], "handle"), std::to_string(handle));
}

TEST(HandheldDatabaseOpen, FailureIsLoggedOnlyThroughALogger) {
    Handheld handheld({Database("Korvel Data", {{0, 1, {1}}})});
    // The database exists, so it is this fault alone that makes both opens fail.
    test::ScopedEnv faults("KORVEL_FAULTS", "open-fail=Korvel Data");
    const std::string logPath = handheld.Dir() / "hotsync.log";
    test::ScopedEnv log("KORVEL_HOTSYNC_LOG", logPath.c_str());

    KorvelDatabase silent;
    EXPECT_EQ(silent.Open(), 0);
    EXPECT_EQ(silent.GetHandle(), 0);
    // This has to be checked before the second manager runs, because that one creates the file.
    EXPECT_FALSE(test::FileExists(logPath));

    SyncLogger logger;
    KorvelDatabase logged;
    logged.SetLogger(&logger);
    EXPECT_EQ(logged.Open(), 0);
    const auto opens = handheld.Calls("SyncOpenDatabase");
    ASSERT_EQ(opens.size(), 2u);
    // Both managers made an open call. The first, opens[0], belongs to the silent one, so the
    // logged error code must be the result of opens[1].
    EXPECT_EQ(test::ReadFile(logPath),
              test::ToBytes("Couldn't open database Korvel Data, error " + Field(opens[1], "result") + "\n"));
}

// The first failing read ends the reading; when it comes before the count the
// database reports, the records read are kept and the reading says it is incomplete.
TEST(HandheldDatabaseRead, ReadingCutShortIsIncomplete) {
    struct Case {
        const char* faults;
        int records;
        bool complete;
    };
    const Case cases[] = {
        {"", 4, true},
        {"read-fail=1", 1, false},         // even a failure that would pass on retry
        {"read-fail-always=3", 3, false},
        {"read-fail-always=4", 4, true},   // past the last record: the normal end
        {"count-fail", 4, false},          // without the count, an early end cannot be ruled out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("KORVEL_FAULTS=") + c.faults);
        Handheld handheld({Database("Korvel Data", {{0, 1, {1}}, {0, 2, {2}}, {0, 3, {3}}, {0, 4, {4}}})});
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        KorvelDatabase db;
        db.ReadAllRecords();
        EXPECT_EQ(db.GetRecords().Count(), c.records);
        EXPECT_EQ(db.IsReadComplete(), c.complete);
        // The next index stays at the read that failed, so it equals the number of records kept,
        // whether or not the reading is complete.
        EXPECT_EQ(db.GetNextRecordIndex(), c.records);
    }
}

// With useCategories set, the table comes from the application-information block
// before the records.
TEST(HandheldDatabaseRead, ReadsCategoriesFromTheApplicationBlock) {
    // The two values set the lowest and the highest bit, for categories 0 and 15. With its bytes
    // swapped, 0x0001 would be 0x0100 and mark category 8 instead, so the byte order is checked as
    // well.
    for (const std::uint16_t changed : {std::uint16_t{0x0001}, std::uint16_t{0x8000}}) {
        SCOPED_TRACE("changed word " + std::to_string(changed));
        // The block starts with the two-byte changed word, high byte first. Sixteen names of 16
        // bytes follow from offset 2 to 257, then sixteen one-byte ids from 258 to 273, and the
        // rest reaches up to 278.
        pdb::Bytes block(278, 0);
        block[0] = static_cast<std::uint8_t>(changed >> 8);
        block[1] = static_cast<std::uint8_t>(changed);
        // The copy leaves out the terminator; the zeros the block was filled with end the name.
        std::memcpy(&block[2], "Unfiled", 7);
        std::memcpy(&block[2 + 16], "Log", 3);
        std::memset(&block[2 + 16 * 15], 'n', 16);  // no terminator within the field
        for (int i = 0; i < 16; ++i) block[258 + i] = static_cast<std::uint8_t>(100 + i);
        block[274] = 0xEE;
        pdb::PdbFile file = Database("Korvel Data", {{0, 1, {1}}});
        file.appInfo = block;
        Handheld handheld({file});
        KorvelDatabase db;
        db.SetUseCategories(1);
        db.ReadAllRecords();

        CategoryTable& categories = db.GetCategories();
        EXPECT_STREQ(categories.GetCategoryName(0), "Unfiled");
        EXPECT_STREQ(categories.GetCategoryName(1), "Log");
        EXPECT_STREQ(categories.GetCategoryName(2), "");
        // The field holds sixteen characters and no terminator, so the name is cut to fifteen and
        // must not run on into the ids behind it.
        EXPECT_EQ(std::string(categories.GetCategoryName(15)), std::string(15, 'n'));
        for (std::int16_t i = 0; i < 16; ++i) {
            EXPECT_EQ(categories.GetCategoryId(i), 100 + i) << "category " << i;
            EXPECT_EQ(categories.GetCategoryDirty(i), ((changed >> i) & 1) ? 1 : 0) << "category " << i;
        }
        // The raw block is kept byte for byte beside the parsed table, including the unterminated
        // name and the 0xEE after the ids.
        EXPECT_EQ(std::vector<std::uint8_t>(db.GetAppInfoBlock(), db.GetAppInfoBlock() + 278), block);
        EXPECT_EQ(db.GetRecords().Count(), 1);
        const auto reads = handheld.Calls("SyncReadAppInfoBlock");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(Field(reads[0], "buffer"), "278");
    }
}

// Any database of the name opens, so the database list has to vouch for it (creator,
// type, records rather than resources) after the open and before the first record is
// read; what it does not vouch for is left open for the owner to close, and unread.
TEST(HandheldDatabaseRead, ReadsOnlyWhatTheDatabaseListVouchesFor) {
    using Listing = HandheldDatabase::Listing;
    pdb::PdbFile otherType = Database("Korvel Data", {{0, 1, test::ToBytes("x")}});
    otherType.type = 0x44415458;  // DATX
    pdb::PdbFile resources = Database("Korvel Data");
    resources.attributes = pdb::kResourceDatabase;
    resources.resources.push_back(pdb::Resource{0x74535452, 1, test::ToBytes("x")});
    std::vector<pdb::PdbFile> many;
    // These 24 come first and put the wanted database in 25th place, so one read of the list does
    // not reach it and a second is needed.
    for (int i = 0; i < 24; ++i) many.push_back(Database("Address " + std::to_string(100 + i)));
    many.push_back(Database("Korvel Data", {{0, 1, test::ToBytes("x")}}));

    const struct {
        const char* what;
        std::vector<pdb::PdbFile> databases;
        const char* faults;
        Listing listing;
        std::size_t listReads;
    } cases[] = {
        {"the exercise log", {Database("Korvel Data", {{0, 1, test::ToBytes("x")}})}, nullptr, Listing::kConfirmed, 1},
        {"found in the second batch", many, nullptr, Listing::kConfirmed, 2},
        {"another creator", {Database("Korvel Data", {{0, 1, test::ToBytes("x")}}, 0x4B6F5278)}, nullptr,
         Listing::kForeign, 1},
        {"another type", {otherType}, nullptr, Listing::kForeign, 1},
        {"a resource database", {resources}, nullptr, Listing::kForeign, 1},
        {"the list cannot be read", {Database("Korvel Data", {{0, 1, test::ToBytes("x")}})}, "dblist-fail",
         Listing::kUnconfirmed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handheld handheld(c.databases);
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        KorvelDatabase db(handheld);
        db.ReadAllRecords();
        EXPECT_EQ(db.GetListing(), c.listing);
        EXPECT_NE(db.GetHandle(), 0);
        const std::vector<std::string> calls = handheld.Calls();
        std::vector<std::string> operations;
        // Each logged call starts with its operation's name, so the text up to the first space is
        // enough to check the order. A line without a space would be taken whole.
        for (const std::string& call : calls) operations.push_back(call.substr(0, call.find(' ')));
        // The operations are indexed below, so a short log has to stop the test here. The 2 stands
        // for the open and the card information that come before the list reads.
        ASSERT_GE(operations.size(), 2u + c.listReads);
        EXPECT_EQ(operations[0], "SyncOpenDatabase");
        EXPECT_EQ(operations[1], "SyncReadSingleCardInfo");
        for (std::size_t i = 0; i < c.listReads; ++i) EXPECT_EQ(operations[2 + i], "SyncReadDatabaseList");
        EXPECT_EQ(handheld.Calls("SyncReadDatabaseList").size(), c.listReads);
        if (c.listing == Listing::kConfirmed) {
            EXPECT_TRUE(db.IsReadComplete());
            EXPECT_EQ(db.GetRecords().Count(), 1);
            EXPECT_EQ(db.GetListedEntry().name, std::string("Korvel Data"));
        } else {
            EXPECT_FALSE(db.IsReadComplete());
            // The total is exact: nothing may follow the last list read, neither a record read nor
            // a close. The calls were collected while db was still alive, so its destruction
            // cannot add to them.
            EXPECT_EQ(operations.size(), 2u + c.listReads) << "something was read after the list";
            EXPECT_EQ(db.GetRecords().Count(), 0);
        }
    }
}

// The same rule for a database file, as the tools see one.
TEST(HandheldDatabaseRead, TheExerciseLogRuleHoldsForADatabaseFile) {
    pdb::PdbFile file = Database("Korvel Data");
    EXPECT_TRUE(korvel::IsExerciseLog(file));
    // The right name with one more character must fail, so the name is compared whole and not as a
    // prefix.
    file.SetName("Korvel Data2");
    EXPECT_FALSE(korvel::IsExerciseLog(file));
    // Building the file anew brings back the right name, so that only the creator can be the
    // reason for the refusal. The resource case below starts afresh likewise.
    file = Database("Korvel Data", {}, 0x4B6F5278);
    EXPECT_FALSE(korvel::IsExerciseLog(file));
    file = Database("Korvel Data");
    file.attributes = pdb::kResourceDatabase;
    EXPECT_FALSE(korvel::IsExerciseLog(file));
}

// The one form of a creator or type in messages, the conduit's log and the tools' alike:
// the characters only when all four are printable ASCII.
TEST(HandheldDatabaseRead, CodesAreNamedByTheirCharactersOrInHex) {
    // The cases sit on both sides of the printable range: 0x20 and 0x7E are shown as characters,
    // 0x1F and 0x7F are not. One byte outside it, in whatever place, turns the whole code into
    // eight upper-case hex digits with leading zeros kept.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x4B6F5276, "KoRv"},       {0x20202020, "    "},       {0x7E212121, "~!!!"},
        {0x4B6F5200, "0x4B6F5200"}, {0x1F414141, "0x1F414141"}, {0x4141417F, "0x4141417F"},
        {0x80414141, "0x80414141"}, {0xFFFFFFFF, "0xFFFFFFFF"}, {0x00000000, "0x00000000"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(korvel::CodeText(code), text) << std::hex << code;
}

TEST(HandheldDatabase, NewManagerAndDatabaseName) {
    HandheldDatabase db;
    EXPECT_EQ(db.GetHandle(), 0);
    EXPECT_EQ(db.GetNextRecordIndex(), 0);
    EXPECT_EQ(db.GetSyncProperties(), nullptr);
    EXPECT_FALSE(db.IsReadComplete());
    const std::uint8_t* block = db.GetAppInfoBlock();
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + HandheldDatabase::kAppInfoSize),
              std::vector<std::uint8_t>(HandheldDatabase::kAppInfoSize, 0));
    EXPECT_EQ(db.CreationFlags(), 8u);

    db.SetDatabaseName("Korvel Data");
    EXPECT_STREQ(db.GetDatabaseName(), "Korvel Data");
    const std::string longName(40, 'x');
    db.SetDatabaseName(longName.c_str());
    // A name of 40 characters is cut to 33 without any error, and the result must still be
    // terminated, since it is read back as a C string.
    EXPECT_EQ(std::string(db.GetDatabaseName()), std::string(33, 'x'));
}

}  // namespace
