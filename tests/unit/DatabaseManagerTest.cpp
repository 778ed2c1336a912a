// The database manager base: a new manager, four-character codes, Recategorize, and
// records handed from one manager to another.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "databases/DatabaseManager.h"

namespace {

// Tests the manager through its record list by taking snapshots before and after an operation and
// comparing them whole. A snapshot entry holds a record's ID, attributes, category, a copy of its
// bytes and the address of its data. Equality includes that address, so a record whose contents
// were copied to another buffer counts as changed. Lists are filled through one helper and read
// through another, both of which also check the list's return codes.
struct Stored {
    std::uint32_t id;
    std::uint8_t attributes;
    std::uint16_t category;
    const std::uint8_t* data;
    std::string bytes;
    bool operator==(const Stored& o) const {
        return id == o.id && attributes == o.attributes && category == o.category && data == o.data &&
               bytes == o.bytes;
    }
};

// Reads the list by index with one work record, in list order. A record without data gives an
// empty string, because a string must not be built from a null pointer.
std::vector<Stored> Contents(RecordList& list) {
    std::vector<Stored> out;
    SyncRecord work;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.PeekAt(i, work), 1);
        const char* bytes = reinterpret_cast<const char*>(work.GetData());
        out.push_back({work.GetRecordId(), work.GetAttributes(), work.GetCategory(), work.GetData(),
                       bytes != nullptr ? std::string(bytes, work.GetDataSize()) : std::string()});
    }
    // The last peeked buffer still belongs to the list, so the work record lets go of it before it
    // is destroyed.
    work.DetachData();
    return out;
}

// The text must fit a 16-bit size, at most 65,535 bytes. Callers pass temporaries, so the list's
// data has to outlive both the text and the local record. A failed ASSERT leaves only this helper,
// not the calling test.
void AddRecord(RecordList& list, std::uint32_t id, std::uint16_t category, const std::string& text,
               bool archived = false) {
    SyncRecord r;
    r.SetRecordId(id);
    r.SetCategory(category);
    r.SetArchived(archived ? 1 : 0);
    r.SetData(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
    ASSERT_EQ(list.Add(r), 1);
}

TEST(DatabaseManager, BaseOperationsOfANewManagerTouchNothing) {
    DatabaseManager manager;
    EXPECT_EQ(manager.Open(), 0) << "the base opens nothing";
    manager.Close();
    manager.Recategorize(0, 1);  // without records: nothing to do
    manager.ClearRecords();
    EXPECT_EQ(manager.GetRecords().Count(), 0);
    EXPECT_FALSE(manager.GetRecords().HasBlock()) << "no block is taken until a record is added";
}

TEST(FourCharCode, PutsTheFirstCharacterHighAndTakesCharactersAsUnsignedBytes) {
    EXPECT_EQ(FourCharCode("KoRv"), 0x4B6F5276u);
    EXPECT_EQ(FourCharCode("DATA"), 0x44415441u);
    // Signed characters would spoil the code: 0x80 extended to 0xFFFFFF80 and shifted by 8 would
    // turn the 01 above it into FF, giving 0xFFFF805A.
    EXPECT_EQ(FourCharCode("\xFF\x01\x80Z"), 0xFF01805Au);
}

TEST(DatabaseManager, RecategorizeChangesOnlyTheMatchingCategory) {
    // Two neighbours share category 2, and 0xFFFF is the largest value the field holds. The cases
    // below merge 2 into the existing 5, map a category to itself, name an absent one, and treat 0
    // and 0xFFFF as ordinary categories.
    const std::vector<std::uint16_t> categories = {0, 2, 2, 5, 0xFFFF};
    const struct {
        std::uint16_t from;
        std::uint16_t to;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        {2, 5, {0, 5, 5, 5, 0xFFFF}},
        {2, 2, {0, 2, 2, 5, 0xFFFF}},
        {7, 1, {0, 2, 2, 5, 0xFFFF}},
        {0, 3, {3, 2, 2, 5, 0xFFFF}},
        {0xFFFF, 0, {0, 2, 2, 5, 0}},
    };
    for (const auto& c : cases) {
        DatabaseManager manager;
        for (std::size_t i = 0; i < categories.size(); ++i) {
            // IDs run from 10 to 14 and every second record is archived, so a mix-up between
            // neighbours would show in the ID, the attributes or the text.
            AddRecord(manager.GetRecords(), static_cast<std::uint32_t>(10 + i), categories[i],
                      "data " + std::to_string(i), i % 2 == 0);
        }
        const std::vector<Stored> before = Contents(manager.GetRecords());
        manager.Recategorize(c.from, c.to);
        const std::vector<Stored> after = Contents(manager.GetRecords());
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Only the category may differ from the earlier snapshot; order, attributes and even
            // the data address must stay.
            Stored expected = before[i];
            expected.category = c.expected[i];
            EXPECT_EQ(after[i], expected) << c.from << " -> " << c.to << ", record " << i;
        }
        manager.ClearRecords();
    }
}

TEST(DatabaseManager, TakeRecordsReleasesItsOwnAndTakesTheOthers) {
    DatabaseManager from;
    DatabaseManager to;
    AddRecord(from.GetRecords(), 1, 1, "first");
    AddRecord(from.GetRecords(), 2, 2, "second", true);
    AddRecord(from.GetRecords(), 3, 1, "third");
    // This record must vanish: the comparison after the transfer allows just the three moved ones.
    AddRecord(to.GetRecords(), 99, 0, "released before the transfer");
    // Taken before the transfer, because the source list is empty afterwards.
    const std::vector<Stored> moving = Contents(from.GetRecords());

    to.TakeRecords(from.GetRecords());
    EXPECT_EQ(from.GetRecords().Count(), 0);
    EXPECT_FALSE(from.GetRecords().HasBlock());
    EXPECT_EQ(Contents(to.GetRecords()), moving) << "the very records, buffers included, in order";

    // The emptied manager can be filled again on its own.
    AddRecord(from.GetRecords(), 4, 0, "new");
    // Counts of 1 and 3 show that adding to the emptied list does not reach the records that
    // moved.
    EXPECT_EQ(from.GetRecords().Count(), 1);
    EXPECT_EQ(to.GetRecords().Count(), 3);
    from.ClearRecords();
    to.ClearRecords();
    EXPECT_EQ(to.GetRecords().Count(), 0);
}

}  // namespace
