// Writing a record list back to the handheld: exactly what is sent for each kind of
// record, opening or creating the database, the category block, the two finishing
// calls, and that a call which fails leaves its record to be sent again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/SyncLibrary.h"
#include "tests/unit/WriteBackFixture.h"

namespace {

using pdb::Bytes;
using writeback::Contents;
using writeback::Entry;
using writeback::Handheld;
using writeback::KorvelDatabase;
using writeback::KorvelFile;

using IdChanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// These constants are whole lines of the call log, so a test that compares them checks each
// argument and result as well as the order. The handle is 1 because it is the first one given out
// in each test that uses them.
const char* const kOpen = "SyncOpenDatabase name=\"Korvel Data\" card=0 mode=0xc0 result=0 handle=1";
// Result 3 is what opening a missing database gives. The write-back answers it with the creation
// request in kCreate, whose handle it then uses.
const char* const kOpenMissing = "SyncOpenDatabase name=\"Korvel Data\" card=0 mode=0xc0 result=3 handle=0";
const char* const kCreate =
    "SyncCreateDatabase name=\"Korvel Data\" card=0 creator=0x4b6f5276 type=0x44415441 flags=0x8 version=0 "
    "result=0 handle=1";
const char* const kBlock = "SyncWriteAppInfoBlock handle=1 buffer=278 size=278 result=0";
// Nothing is left to clear in these tests: the database starts with clean records, and those
// written are sent with attributes 0x0.
const char* const kClear = "SyncClearDirtyFlags handle=1 result=0 cleared=0";

// The number tells whether the sync changed anything. PutKorvel's database stays at 7 when nothing
// was sent and goes to 8 when something was, while a newly created one starts from 0.
std::string EndSync(unsigned modification) {
    return "SyncEndDatabaseSync handle=1 result=0 modification=" + std::to_string(modification);
}

// The image's "Korvel Data": records 5 and 77, so that new records get 78 onwards.
void PutKorvel(Handheld& handheld) {
    handheld.Put(KorvelFile({{0x01, 5, test::ToBytes("five")}, {0x02, 77, test::ToBytes("seventy-seven")}}));
}

Entry Record(std::uint32_t id, bool onHandheld, const char* data = "data", std::uint16_t category = 2) {
    Entry e;
    e.id = id;
    e.onHandheld = onHandheld;
    e.category = category;
    e.data = test::ToBytes(data);
    return e;
}

// This helper and the ones after it take the entry by value and return the changed copy, so they
// can be nested, as in Dirty(Deleted(...)), without touching the entry passed in.
Entry Dirty(Entry e) {
    e.dirty = true;
    return e;
}
Entry Deleted(Entry e) {
    e.deleted = true;
    return e;
}
Entry Archived(Entry e) {
    e.archived = true;
    return e;
}
// What a successful write makes of a record that was sent as new: it has the ID the handheld
// chose, is on the handheld and is clean. The ID that e had before does not matter.
Entry OnHandheld(Entry e, std::uint32_t id) {
    e.id = id;
    e.onHandheld = true;
    e.dirty = false;
    return e;
}

TEST(HandheldWriteBack, EachKindOfRecordSendsExactlyWhatItNeeds) {
    struct Case {
        const char* what;
        Entry record;
        std::vector<std::string> sent;  // between the open and the finishing calls
        Entry after;
        IdChanges idChanges;
    };
    // A deletion is sent only for a record that is on the handheld, and afterwards the entry keeps
    // its ID and its mark but no longer counts as being there. A write uses the record's own ID
    // only if it is on the handheld. The last case shows why: desktop ID 5 is sent as id=0 and
    // gets 78, so the handheld's own record 5 is not overwritten.
    const Case cases[] = {
        {"deleted, not on the handheld", Deleted(Record(3, false)), {}, Deleted(Record(3, false)), {}},
        {"deleted and dirty, not on the handheld", Dirty(Deleted(Record(0, false))), {},
         Dirty(Deleted(Record(0, false))), {}},
        {"archived on the handheld, ID 77",
         Archived(Record(77, true)),
         {"SyncDeleteRecord handle=1 id=77 result=0"},
         Archived(Record(77, false)),
         {}},
        {"deleted on the handheld, ID 77",
         Deleted(Record(77, true)),
         {"SyncDeleteRecord handle=1 id=77 result=0"},
         Deleted(Record(77, false)),
         {}},
        {"clean on the handheld", Record(5, true), {}, Record(5, true), {}},
        {"dirty on the handheld, ID 5",
         Dirty(Record(5, true, "FIVE", 3)),
         {"SyncWriteRecord handle=1 id=5 size=4 buffer=4 category=3 attributes=0x0 result=0 id=5"},
         Record(5, true, "FIVE", 3),
         {}},
        {"not on the handheld, ID 9",
         Record(9, false, "nine", 15),
         {"SyncWriteRecord handle=1 id=0 size=4 buffer=4 category=15 attributes=0x0 result=0 id=78"},
         OnHandheld(Record(9, false, "nine", 15), 78),
         {{9, 78}}},
        {"dirty on the handheld, ID 0",
         Dirty(Record(0, true, "", 0)),
         {"SyncWriteRecord handle=1 id=0 size=0 buffer=0 category=0 attributes=0x0 result=0 id=78"},
         OnHandheld(Record(0, true, "", 0), 78),
         {{0, 78}}},
        {"dirty, not on the handheld, ID 5",
         Dirty(Record(5, false, "another five")),
         {"SyncWriteRecord handle=1 id=0 size=12 buffer=12 category=2 attributes=0x0 result=0 id=78"},
         OnHandheld(Record(5, false, "another five"), 78),
         {{5, 78}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh handheld for each case keeps the expected numbers fixed: the handle is 1, the
        // next free ID is 78 and the modification number starts at 7.
        Handheld handheld;
        PutKorvel(handheld);
        KorvelDatabase db(handheld);
        writeback::Add(db.GetRecords(), c.record);
        db.WriteBackRecords();
        EXPECT_NE(db.GetHandle(), 0) << "left open";

        std::vector<std::string> expected = {kOpen};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        expected.push_back(kClear);
        // One record is sent at most, and a write and a deletion both count as a change, so the
        // number is 8 if anything was sent and 7 if not.
        expected.push_back(EndSync(c.sent.empty() ? 7 : 8));
        EXPECT_EQ(handheld.Calls(), expected);
        EXPECT_EQ(Contents(db.GetRecords()), std::vector<Entry>{c.after}) << "the record stays in the list";
        EXPECT_EQ(db.idChanges, c.idChanges);
    }
}

TEST(HandheldWriteBack, AnEmptyListOpensOrCreatesAndOnlyFinishes) {
    struct Case {
        const char* what;
        bool present;
        std::int32_t useCategories;
        std::vector<std::string> sent;
    };
    // Finishing happens even with no records. Creating a database does not raise the modification
    // number, but writing the category block does: 0 becomes 1 for a new database and 7 becomes 8
    // for one that was there.
    const Case cases[] = {
        {"present", true, 0, {kOpen, kClear, EndSync(7)}},
        {"present, with categories", true, 1, {kOpen, kBlock, kClear, EndSync(8)}},
        {"missing", false, 0, {kOpenMissing, kCreate, kClear, EndSync(0)}},
        {"missing, with categories", false, 1, {kOpenMissing, kCreate, kBlock, kClear, EndSync(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handheld handheld;
        handheld.Put(KorvelFile({}, "Other"), "Other.pdb");
        if (c.present) PutKorvel(handheld);
        {
            KorvelDatabase db(handheld);
            db.SetUseCategories(c.useCategories);
            db.WriteBackRecords();
            EXPECT_NE(db.GetHandle(), 0);
            EXPECT_EQ(handheld.Calls(), c.sent);
        }
        // The created database is in the image once it is closed.
        EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), (std::vector<std::string>{"Korvel_Data.pdb", "Other.pdb"}));
        const pdb::PdbFile saved = handheld.Load();
        EXPECT_EQ(saved.Name(), "Korvel Data");
        // PutKorvel's file has no category block, so one is present afterwards only if the
        // write-back sent it.
        EXPECT_EQ(saved.appInfo.has_value(), c.useCategories != 0);
    }
}

TEST(HandheldWriteBack, NothingIsSentWhenTheDatabaseIsNeitherOpenedNorCreated) {
    struct Case {
        const char* what;
        const char* faults;
        bool present;
        std::vector<std::string> sent;
    };
    // Any failed open leads to a creation attempt, not just result 3. In the second case the
    // database exists, so the library refuses the creation with result 12 and the manager is left
    // without a handle.
    const Case cases[] = {
        {"creation fails", "create-fail", false,
         {kOpenMissing,
          "SyncCreateDatabase name=\"Korvel Data\" card=0 creator=0x4b6f5276 type=0x44415441 flags=0x8 version=0 "
          "result=9 handle=0"}},
        {"there, but it does not open: no second one is made", "open-fail=Korvel Data", true,
         {"SyncOpenDatabase name=\"Korvel Data\" card=0 mode=0xc0 result=9 handle=0",
          "SyncCreateDatabase name=\"Korvel Data\" card=0 creator=0x4b6f5276 type=0x44415441 flags=0x8 version=0 "
          "result=12 handle=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handheld handheld;
        if (c.present) PutKorvel(handheld);
        // Set after PutKorvel() and before the manager makes its first call, and undone at the end
        // of each pass so that the next case starts without faults.
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        KorvelDatabase db(handheld);
        db.SetUseCategories(1);
        // Each of these would cause a call if the database were open, and categories are on as
        // well. The log must still end with the failed creation, without even the two finishing
        // calls.
        const std::vector<Entry> list = {Record(9, false), Dirty(Record(5, true)), Archived(Record(77, true))};
        for (const Entry& e : list) writeback::Add(db.GetRecords(), e);
        db.WriteBackRecords();
        EXPECT_EQ(db.GetHandle(), 0);
        EXPECT_EQ(handheld.Calls(), c.sent);
        EXPECT_EQ(Contents(db.GetRecords()), list);
        EXPECT_TRUE(db.idChanges.empty());
    }
}

TEST(HandheldWriteBack, FailedCallsLeaveTheirRecordsToBeSentAgain) {
    Handheld handheld;
    PutKorvel(handheld);
    const std::vector<Entry> list = {
        Dirty(Record(5, true, "FIVE")),        // changed on the desktop
        Record(9, false, "nine"),              // new on the desktop
        Dirty(Record(0, true, "zero", 4)),     // on the handheld without an ID
        Archived(Record(77, true)),            // to be removed from the handheld
        Record(5, true, "clean"),              // nothing to send
    };
    KorvelDatabase db(handheld);
    for (const Entry& e : list) writeback::Add(db.GetRecords(), e);
    {
        // The faults last only for this block, so the second write-back runs on the same manager
        // and list without them.
        test::ScopedEnv faults("KORVEL_FAULTS", "record-write-fail,record-delete-fail");
        db.WriteBackRecords();
    }
    EXPECT_EQ(Contents(db.GetRecords()), list) << "every record exactly as it was";
    EXPECT_TRUE(db.idChanges.empty()) << "no ID changed";
    // The three writes and the deletion were each tried once although the ones before them failed.
    // The clean record 5 causes no call.
    EXPECT_EQ(handheld.Calls("SyncWriteRecord").size(), 3u);
    EXPECT_EQ(handheld.Calls("SyncDeleteRecord").size(), 1u);

    // The next write-back sends the same records again, and now they succeed.
    handheld.ClearCalls();
    db.WriteBackRecords();
    // There is no open call here, because the first write-back left the database open and its
    // handle is used again. The modification number goes to 8 only now, since the failed calls
    // changed nothing.
    EXPECT_EQ(handheld.Calls(),
              (std::vector<std::string>{
                  "SyncWriteRecord handle=1 id=5 size=4 buffer=4 category=2 attributes=0x0 result=0 id=5",
                  "SyncWriteRecord handle=1 id=0 size=4 buffer=4 category=2 attributes=0x0 result=0 id=78",
                  "SyncWriteRecord handle=1 id=0 size=4 buffer=4 category=4 attributes=0x0 result=0 id=79",
                  "SyncDeleteRecord handle=1 id=77 result=0", kClear, EndSync(8)}));
    EXPECT_EQ(Contents(db.GetRecords()),
              (std::vector<Entry>{Record(5, true, "FIVE"), OnHandheld(Record(0, false, "nine"), 78),
                                  OnHandheld(Record(0, false, "zero", 4), 79), Archived(Record(77, false)),
                                  Record(5, true, "clean")}));
    // The pairs follow the order of sending. The entry that was on the handheld with ID 0 was
    // written as new too, so it is listed with 0 as its old ID.
    EXPECT_EQ(db.idChanges, (IdChanges{{9, 78}, {0, 79}}));

    // A third sends nothing: the list and the handheld agree.
    handheld.ClearCalls();
    db.WriteBackRecords();
    // Two finishing calls and no more. The number stays at 8 because this pass changed nothing.
    EXPECT_EQ(handheld.Calls(), (std::vector<std::string>{kClear, EndSync(8)}));
}

TEST(HandheldWriteBack, OneFailedWriteDoesNotStopTheOthers) {
    Handheld handheld;
    PutKorvel(handheld);
    // Only the second write fails, which is the one for record 102.
    test::ScopedEnv faults("KORVEL_FAULTS", "record-write-fail=#2");
    KorvelDatabase db(handheld);
    for (std::uint32_t id : {101u, 102u, 103u}) writeback::Add(db.GetRecords(), Record(id, false, "new"));
    db.WriteBackRecords();
    // A failed write uses up no ID, so 101 gets 78 and 103 gets 79. Record 102 keeps its desktop
    // ID and is still not on the handheld, which is what makes the next write-back send it.
    EXPECT_EQ(Contents(db.GetRecords()),
              (std::vector<Entry>{OnHandheld(Record(0, false, "new"), 78), Record(102, false, "new"),
                                  OnHandheld(Record(0, false, "new"), 79)}));
    EXPECT_EQ(db.idChanges, (IdChanges{{101, 78}, {103, 79}}));
    db.Close();
    const pdb::PdbFile saved = handheld.Load();
    // Two records from PutKorvel() and the two that were written, with the new ones at the end.
    ASSERT_EQ(saved.records.size(), 4u);
    EXPECT_EQ(saved.records[2].uniqueId, 78u);
    EXPECT_EQ(saved.records[3].uniqueId, 79u);
}

TEST(HandheldWriteBack, CategoryBlockCarriesNamesAndIdsAndNoChangedMarks) {
    Handheld handheld;
    pdb::PdbFile file = KorvelFile();
    file.appInfo = Bytes(278, 0x7F);  // a block whose bytes must not survive the write
    handheld.Put(file);
    KorvelDatabase db(handheld);
    ASSERT_EQ(db.Open(), 1);
    // The old block is read before the new one is written, so a 0x7F byte carried over into the
    // gaps or behind a short name would show in the comparison.
    db.ReadCategories();
    CategoryTable& categories = db.GetCategories();
    for (std::int16_t i = 0; i < 16; ++i) {
        categories.SetCategoryName(i, "");
        // IDs 200 to 215 need all eight bits of their byte, so treating it as signed would show
        // here.
        categories.SetCategoryId(i, 200 + i);
        // Every slot is marked as changed, yet the first two bytes of the expected block are zero:
        // the marks stay out of what is sent.
        categories.SetCategoryDirty(i, 1);
    }
    categories.SetCategoryName(0, "Unfiled");
    categories.SetCategoryName(1, "Log");
    // Fifteen characters and the closing NUL fill a 16-byte name slot exactly. This is the last
    // slot, so one byte more would run into the IDs at 258.
    categories.SetCategoryName(15, "fifteen chars..");
    EXPECT_EQ(db.WriteCategories(), 0);

    Bytes expected(278, 0);
    std::memcpy(&expected[2], "Unfiled", 7);
    std::memcpy(&expected[2 + 16], "Log", 3);
    std::memcpy(&expected[2 + 16 * 15], "fifteen chars..", 15);
    for (int i = 0; i < 16; ++i) expected[258 + i] = static_cast<std::uint8_t>(200 + i);
    EXPECT_EQ(Bytes(db.GetAppInfoBlock(), db.GetAppInfoBlock() + 278), expected);
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "appinfo-write-fail");
        EXPECT_EQ(db.WriteCategories(), 9) << "the library's result";
    }
    db.Close();
    // The write that failed with result 9 leaves the block from the first write in place.
    EXPECT_EQ(handheld.Load().appInfo, expected);
    EXPECT_EQ(handheld.Calls("SyncWriteAppInfoBlock"),
              (std::vector<std::string>{kBlock, "SyncWriteAppInfoBlock handle=1 buffer=278 size=278 result=9"}));
}

TEST(HandheldWriteBack, UseCategoriesDecidesWhetherTheBlockIsReadAndWritten) {
    for (const std::int32_t useCategories : {0, 1}) {
        SCOPED_TRACE(useCategories);
        Handheld handheld;
        pdb::PdbFile file = KorvelFile({{0, 1, test::ToBytes("r")}});
        file.appInfo = Bytes(278, 0);
        std::memcpy(&(*file.appInfo)[2], "Unfiled", 7);
        handheld.Put(file);
        KorvelDatabase db(handheld);
        db.SetUseCategories(useCategories);
        db.ReadAllRecords();
        db.WriteBackRecords();
        // The loop's value doubles as the expected number of calls: none with 0, one read and one
        // write with 1.
        EXPECT_EQ(handheld.Calls("SyncReadAppInfoBlock").size(), static_cast<std::size_t>(useCategories));
        EXPECT_EQ(handheld.Calls("SyncWriteAppInfoBlock").size(), static_cast<std::size_t>(useCategories));
        EXPECT_STREQ(db.GetCategories().GetCategoryName(0), useCategories ? "Unfiled" : "");
        db.Close();
        // With 0 the block was never touched, with 1 it was unpacked into the table and packed
        // again. Both must leave the same 278 bytes.
        EXPECT_EQ(handheld.Load().appInfo, file.appInfo) << "the block went back as it came";
    }
}

TEST(HandheldWriteBack, CreateDatabaseSendsTheRequestAndKeepsTheNewDatabaseOpen) {
    Handheld handheld;
    // Two characters more than the 31 that a database name can hold besides its NUL, so the
    // request must carry a shortened name.
    const std::string longName(33, 'K');
    KorvelDatabase db(handheld, longName.c_str());
    // Called directly, without the open that a write-back tries first, so the log holds the
    // creation alone.
    db.CreateDatabase();
    const std::uint8_t handle = db.GetHandle();
    EXPECT_NE(handle, 0);
    const std::string shortened(31, 'K');
    EXPECT_EQ(handheld.Calls(),
              std::vector<std::string>{"SyncCreateDatabase name=\"" + shortened +
                                       "\" card=0 creator=0x4b6f5276 type=0x44415441 flags=0x8 version=0 result=0 "
                                       "handle=1"});
    EXPECT_EQ(db.CreationFlags(), 8u);

    // A second creation of the same name fails and leaves the manager without a handle.
    KorvelDatabase second(handheld, shortened.c_str());
    second.CreateDatabase();
    EXPECT_EQ(second.GetHandle(), 0);
    db.Close();
    EXPECT_EQ(handheld.Load(shortened + ".pdb").Name(), shortened);
}

}  // namespace
