// Round trips through the write side: a record list written back to the handheld comes
// back the same from the image on disk, from ReadAllRecords and from the backup, also
// when it went through a desktop record file on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "databases/DesktopFile.h"
#include "tests/unit/WriteBackFixture.h"

namespace {

using pdb::Bytes;
using writeback::Contents;
using writeback::Entry;
using writeback::Filled;
using writeback::Handheld;
using writeback::KorvelDatabase;
using writeback::KorvelFile;

// The flags that are not passed in keep Entry's defaults. With onHandheld left false the entry
// stands for a record the handheld has never seen, so a write-back sends it as new and the ID
// given here is replaced.
Entry Make(std::uint32_t id, std::uint16_t category, Bytes data, bool onHandheld = false) {
    Entry e;
    e.id = id;
    e.category = category;
    e.data = std::move(data);
    e.onHandheld = onHandheld;
    return e;
}

// Sets slots 0 to 2 and 15 and leaves 3 to 14 as they were. The same names and IDs are spelled out
// as bytes in CategoryBlock(), so the two functions must change together.
void SetCategories(CategoryTable& table) {
    const char* const names[] = {"Unfiled", "Log", "Exercises"};
    for (std::int16_t i = 0; i < 3; ++i) {
        table.SetCategoryName(i, names[i]);
        table.SetCategoryId(i, i);
    }
    table.SetCategoryName(15, "Last");
    table.SetCategoryId(15, 99);
}

// Builds the expected block by hand so that the library's own packing is not used to check itself.
// Two zero bytes come first, then sixteen names of 16 bytes, then sixteen one-byte IDs from 258,
// then four zero bytes. Slot 15 has its name at 2 + 16 * 15 = 242 and its ID at 258 + 15 = 273.
// Slot 0 has ID 0, which the zero fill already gives.
Bytes CategoryBlock() {
    Bytes block(278, 0);
    std::memcpy(&block[2], "Unfiled", 7);
    std::memcpy(&block[2 + 16], "Log", 3);
    std::memcpy(&block[2 + 32], "Exercises", 9);
    std::memcpy(&block[2 + 16 * 15], "Last", 4);
    block[258 + 1] = 1;
    block[258 + 2] = 2;
    block[258 + 15] = 99;
    return block;
}

// The records of a database file as a list would hold them after reading it.
std::vector<Entry> AsRead(const pdb::PdbFile& file) {
    std::vector<Entry> out;
    for (const pdb::Record& r : file.records) {
        // The low four bits of the attributes are the category and the high bits are flags, so
        // 0x4F becomes a dirty record in category 15.
        Entry e = Make(r.uniqueId, r.attributes & 0x0F, r.data.OwnBytes(), true);
        e.dirty = (r.attributes & 0x40) != 0;
        e.deleted = (r.attributes & 0x80) != 0;
        // Archived is not stored as a bit of its own: a record marked deleted that still has data
        // counts as both. 0x80 with "archived" as data gives deleted and archived, 0x80 with no
        // data gives deleted only.
        e.archived = e.deleted && !r.data.empty();
        out.push_back(e);
    }
    return out;
}

TEST(HandheldWriteBackRoundTrip, AListWrittenToAMissingDatabaseComesBackFromImageReaderAndBackup) {
    Handheld handheld;
    // The image holds a different database, so opening "Korvel Data" fails and the write-back has
    // to create it.
    handheld.Put(KorvelFile({}, "Other"), "Other.pdb");

    // Desktop records of every size around the reader's buffer, in all sixteen
    // categories' range, and two that must not reach the handheld.
    std::vector<Entry> list = {
        Make(101, 1, test::ToBytes("a log entry")),
        Make(102, 2, Bytes{}),
        Make(103, 15, Filled(10001, 5)),
        Make(104, 0, Filled(10000, 9)),
        Make(105, 2, Filled(65535, 1)),
        Make(106, 1, test::ToBytes("after the large ones")),
    };
    // Neither this entry nor the archived one is on the handheld, so there is nothing to remove
    // there either and no call is made for them.
    Entry deleted = Make(107, 1, test::ToBytes("deleted"));
    deleted.deleted = true;
    Entry archived = Make(108, 1, test::ToBytes("archived"));
    archived.archived = true;

    // The copy is declared outside the block because it is compared after the manager is gone.
    // Leaving the block closes the database, and only then is the created database in the image
    // for Load() to find.
    std::vector<Entry> written;
    {
        KorvelDatabase db(handheld);
        db.SetUseCategories(1);
        SetCategories(db.GetCategories());
        for (const Entry& e : list) writeback::Add(db.GetRecords(), e);
        writeback::Add(db.GetRecords(), deleted);
        writeback::Add(db.GetRecords(), archived);
        db.WriteBackRecords();
        ASSERT_NE(db.GetHandle(), 0) << "created because it was missing";
        written = Contents(db.GetRecords());
        // One pair of old and new ID is noted for each record sent, in list order. The deleted and
        // archived entries add none, so the count is that of the list alone.
        ASSERT_EQ(db.idChanges.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(db.idChanges[i].first, list[i].id);
            EXPECT_EQ(db.idChanges[i].second, written[i].id);
        }
    }
    ASSERT_EQ(written.size(), list.size() + 2);
    EXPECT_EQ(written[list.size()], deleted) << "left in the list, unsent";
    EXPECT_EQ(written[list.size() + 1], archived);
    // The two unsent entries were added last, at indexes 6 and 7. Cutting them off leaves just
    // what the handheld should hold, and the image, the reader and the backup are compared with
    // that.
    written.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i].data, list[i].data);
        EXPECT_EQ(written[i].category, list[i].category);
        EXPECT_TRUE(written[i].onHandheld);
        EXPECT_FALSE(written[i].dirty);
        EXPECT_NE(written[i].id, 0u);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(written[i].id, written[j].id) << "unique IDs";
    }

    // The image on disk holds exactly the records that were sent, and the category block.
    const pdb::PdbFile image = handheld.Load();
    EXPECT_EQ(image.Name(), "Korvel Data");
    EXPECT_EQ(image.creator, writeback::kCreator);
    EXPECT_EQ(image.type, writeback::kType);
    // This is the flags value 0x8 that the creation request carries.
    EXPECT_EQ(image.attributes, 0x0008);
    // A new database starts at 0, and finishing a write-back that changed something raises the
    // number by one, however many records were sent.
    EXPECT_EQ(image.modificationNumber, 1u);
    EXPECT_EQ(image.appInfo, CategoryBlock());
    EXPECT_EQ(AsRead(image), written);

    // A new manager reads the same records and categories from the image loaded again,
    // and backs them up.
    KorvelDatabase reader(handheld);
    // This has to come before ReadAllRecords(), which reads the category block only when
    // categories are in use.
    reader.SetUseCategories(1);
    reader.ReadAllRecords();
    EXPECT_TRUE(reader.IsReadComplete());
    EXPECT_EQ(Contents(reader.GetRecords()), written);
    CategoryTable expectedCategories;
    SetCategories(expectedCategories);
    // All sixteen slots are compared, so slots 3 to 14 must come back the same as in a table where
    // they were never set.
    for (std::int16_t i = 0; i < 16; ++i) {
        EXPECT_STREQ(reader.GetCategories().GetCategoryName(i), expectedCategories.GetCategoryName(i)) << i;
        EXPECT_EQ(reader.GetCategories().GetCategoryId(i), expectedCategories.GetCategoryId(i)) << i;
    }
    ASSERT_EQ(reader.BackupToPdb("Korvel_DB.pdb", "Backup"), 0);
    pdb::PdbFile backup;
    std::string error;
    ASSERT_TRUE(pdb::PdbFile::Load(handheld.UserFile("Backup" + std::string(1, kPathSeparator) + "Korvel_DB.pdb"),
                                   backup, error))
        << error;
    EXPECT_EQ(backup.Name(), "Korvel Data");
    // Still 1: reading the records and taking the backup do not count as a change.
    EXPECT_EQ(backup.modificationNumber, 1u);
    EXPECT_EQ(backup.appInfo, CategoryBlock());
    EXPECT_EQ(AsRead(backup), written);
}

TEST(HandheldWriteBackRoundTrip, AfterAWriteBackAndACloseTheImageHoldsEveryChange) {
    Handheld handheld;
    pdb::PdbFile file = KorvelFile({{0x01, 5, test::ToBytes("five")},
                                    {0x42, 6, test::ToBytes("six, changed on the handheld")},
                                    {0x01, 77, test::ToBytes("to archive")},
                                    {0x01, 78, test::ToBytes("to delete")},
                                    {0x03, 79, test::ToBytes("untouched")}});
    // The block must exist before a name is copied into it. Offset 2 is where the name of slot 0
    // starts, so slot 0 reads as "Old name".
    file.appInfo = Bytes(278, 0);
    std::memcpy(&(*file.appInfo)[2], "Old name", 8);
    handheld.Put(file);

    {
        KorvelDatabase db(handheld);
        db.SetUseCategories(1);
        db.ReadAllRecords();
        ASSERT_EQ(db.GetRecords().Count(), 5);
        EXPECT_STREQ(db.GetCategories().GetCategoryName(0), "Old name");
        // What the desktop made of them: 5 changed, 77 archived, 78 deleted, one new.
        std::vector<Entry> list = Contents(db.GetRecords());
        list[0].data = test::ToBytes("FIVE, changed on the desktop");
        list[0].dirty = true;
        list[2].archived = true;
        list[3].deleted = true;
        list.push_back(Make(500, 4, test::ToBytes("new on the desktop")));
        // The edits were made on a copy, so the manager's list is emptied before they are added.
        // Otherwise each record would be in it twice, once as read and once as changed.
        db.ClearRecords();
        for (const Entry& e : list) writeback::Add(db.GetRecords(), e);
        // The new names are set after the read, which filled the table with "Old name" from the
        // handheld's block.
        SetCategories(db.GetCategories());
        db.WriteBackRecords();
        // Only the new record changes its ID. The highest ID in the database was 79, so it gets
        // 80, and the freed 77 and 78 are not used again.
        EXPECT_EQ(db.idChanges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{500, 80}}));
    }

    const pdb::PdbFile saved = handheld.Load();
    EXPECT_EQ(saved.appInfo, CategoryBlock());
    // The file started at 7, and the whole write-back with its writes, deletions and category
    // block counts as one change.
    EXPECT_EQ(saved.modificationNumber, 8u);
    EXPECT_EQ(saved.modificationDate, writeback::kClock);
    // Records 77 and 78 are gone, the rest keep their order and the new one is last. Record 6 went
    // from 0x42 to 0x02, losing the dirty bit and keeping category 2.
    const std::vector<pdb::Record> expected = {
        {0x01, 5, test::ToBytes("FIVE, changed on the desktop")},
        {0x02, 6, test::ToBytes("six, changed on the handheld")},  // sent back, and clean now
        {0x03, 79, test::ToBytes("untouched")},
        {0x04, 80, test::ToBytes("new on the desktop")},
    };
    ASSERT_EQ(saved.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved.records[i].attributes, expected[i].attributes);
        EXPECT_EQ(saved.records[i].uniqueId, expected[i].uniqueId);
        EXPECT_EQ(saved.records[i].data, expected[i].data);
    }

    // Loading the image again shows the same.
    KorvelDatabase reader(handheld);
    reader.ReadAllRecords();
    EXPECT_EQ(Contents(reader.GetRecords()), AsRead(saved));
}

TEST(HandheldWriteBackRoundTrip, ThroughADesktopRecordFileIntoANewDatabase) {
    Handheld handheld;
    handheld.Put(KorvelFile({{0x01, 0x10, test::ToBytes("first")},
                             {0x4F, 0x11, Filled(6000, 3)},  // dirty, category 15, past the file's first buffer
                             {0x80, 0x12, test::ToBytes("archived")},  // read as deleted and archived
                             {0x80, 0x13, {}},                         // deleted
                             {0x02, 0x14, {}}}));

    // Handheld to desktop record file.
    std::vector<Entry> original;
    std::int32_t live = 0;
    {
        KorvelDatabase source(handheld);
        source.ReadAllRecords();
        // Copied before the list is handed to the file, so the comparison at the end does not
        // depend on what is left in the source.
        original = Contents(source.GetRecords());
        DesktopFile file;
        file.SetSyncProperties(handheld.Properties());
        file.SetFileName("Korvel.records");
        file.TakeRecords(source.GetRecords());
        // OpenFile(1) opens the file for writing, and OpenFile(0) further down opens it for
        // reading. The sync properties and the file name are set before either call.
        ASSERT_EQ(file.OpenFile(1), 1);
        file.WriteRecords();
        file.Close();
        ASSERT_TRUE(file.WasReplaced());
        live = file.GetRecords().CountLive();
    }
    ASSERT_EQ(original.size(), 5u);
    // Of the five records, the archived and the deleted one are not live, which leaves three.
    ASSERT_EQ(live, 3);

    // Record file to a database the handheld does not have yet.
    {
        KorvelDatabase copy(handheld, "Korvel Copy");
        DesktopFile file;
        file.SetSyncProperties(handheld.Properties());
        file.SetFileName("Korvel.records");
        ASSERT_EQ(file.OpenFile(0), 1);
        // The records go straight into the list of the manager that will write them, and the live
        // count from the first half says how many to read.
        EXPECT_EQ(file.ReadRecords(live, &copy.GetRecords()), live);
        file.Close();
        copy.WriteBackRecords();
        ASSERT_NE(copy.GetHandle(), 0);
        EXPECT_EQ(copy.idChanges.size(), 3u) << "every record is new to this database";
    }

    // What arrives: the live records with their data and categories.
    KorvelDatabase reader(handheld, "Korvel Copy");
    reader.ReadAllRecords();
    const std::vector<Entry> copied = Contents(reader.GetRecords());
    // Indexes of the live records in the original list: 0x10, 0x11 and 0x14. The two between them,
    // 0x12 and 0x13, were archived and deleted and do not arrive.
    const std::size_t kept[] = {0, 1, 4};
    ASSERT_EQ(copied.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copied[i].data, original[kept[i]].data);
        EXPECT_EQ(copied[i].category, original[kept[i]].category);
        EXPECT_TRUE(copied[i].onHandheld);
        // Record 0x11 was dirty at the source, but a record just written to the handheld is clean.
        EXPECT_FALSE(copied[i].dirty);
    }
    // A space in a database name becomes an underscore in its file name, and the source database
    // is still there beside the copy.
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()),
              (std::vector<std::string>{"Korvel_Copy.pdb", "Korvel_Data.pdb"}));
}

}  // namespace
