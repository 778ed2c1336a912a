// The emulated handheld as the conduit meets it: the sync library's reading calls
// against images written into a temporary directory, with the settings and faults
// that the environment gives. Works alike in both builds (on Windows the emulator is
// our sync20.dll).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "abi/SyncLibrary.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

using pdb::Bytes;
using pdb::PdbFile;

using handheld_test::Database;

// The assertion ends only this helper, since ASSERT macros return from the enclosing void
// function. After a failed write the calling test runs on, so a failure here may be followed by
// failed opens that merely result from it.
void Save(const PdbFile& file, const std::string& path) {
    std::string error;
    ASSERT_TRUE(file.Save(path, error)) << error;
}

// An image directory served for the life of the object.
class Handheld {
public:
    // The path handed to the image setting comes from dir, so dir has to be constructed first.
    // Members are initialised in the order they are declared, not in the order of this list. A
    // test that wants faults sets KORVEL_FAULTS again in a narrower scope, after this object
    // exists.
    Handheld() : image("KORVEL_HANDHELD", dir.Path().c_str()), noFaults("KORVEL_FAULTS", nullptr) {}
    std::string operator/(const std::string& name) const { return dir / name; }
    const std::string& Path() const { return dir.Path(); }
    // Has the emulator read the image's files anew.
    void Reload() { handheld_test::ReloadImage(); }

private:
    // Keep this member ahead of the two settings: image reads its path during construction, and
    // because destruction runs in reverse, the settings are undone before the directory object
    // goes.
    test::TempDir dir;
    test::ScopedEnv image;
    test::ScopedEnv noFaults;
};

// A copy of a packed field, so that no reference binds to it.
template <typename T>
T Value(T field) {
    return field;
}

// Uses EXPECT rather than ASSERT because an ASSERT cannot return from a function that yields a
// value. On failure the test therefore goes on with whatever handle came back, normally 0, which
// is never the handle of a successful open.
std::uint8_t OpenOrFail(const char* name) {
    std::uint8_t handle = 0;
    EXPECT_EQ(SyncOpenDatabase(name, 0, &handle, kOpenModeReadWrite), 0) << name;
    EXPECT_NE(handle, 0) << name;
    return handle;
}

// Every field not passed in starts at zero, so a value found there after a call was put there by
// the call. Tests build a fresh descriptor for most reads because a read writes its results into
// the same structure, and a resource read even replaces recordIndex. The size is 16 bits wide,
// which makes 65535 the largest buffer that can be offered.
RawRecordDescriptor Descriptor(std::uint8_t handle, std::uint16_t index, std::uint8_t* buffer,
                               std::uint16_t size) {
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordIndex = index;
    d.buffer = buffer;
    d.bufferSize = size;
    return d;
}

// The counterpart of Descriptor for the application and sort information calls: byteCount starts
// at zero and receives the block's size, while bufferSize stays the caller's limit.
InfoBlockDescriptor Block(std::uint8_t* buffer, std::uint16_t size) {
    InfoBlockDescriptor b;
    std::memset(&b, 0, sizeof b);
    b.buffer = buffer;
    b.bufferSize = size;
    return b;
}

// Reads one record of at most 512 bytes and leaves data empty on any failure. The result has to be
// checked before the size is used: a read refused for a short buffer still reports the record's
// full size, so copying that many bytes would run past the local array.
std::int32_t ReadAt(std::uint8_t handle, std::uint16_t index, Bytes& data) {
    std::uint8_t buffer[512];
    RawRecordDescriptor d = Descriptor(handle, index, buffer, sizeof buffer);
    const std::int32_t result = SyncReadRecordAt(&d);
    const std::uint32_t size = d.recordSize;
    data.assign(buffer, buffer + (result == 0 ? size : 0));
    return result;
}

// Copies the 32 bytes of the name field by offset, without naming the packed member. The 33rd byte
// stays zero and ends the string even if the field is full. Bytes after the first zero are dropped
// here, so they need a check of their own.
std::string ListName(const DatabaseListEntry& entry) {
    char name[33] = {};
    std::memcpy(name, reinterpret_cast<const char*>(&entry) + offsetof(DatabaseListEntry, name), 32);
    return name;
}

// Names must match in full and in case: a name one letter short and one in lower case are both
// refused. A database can be open only once at a time, and its handle is dead after the first
// close.
TEST(HandheldSync, OpensByNameOnCardZeroAndClosesOnce) {
    Handheld handheld;
    Save(Database("Korvel Data"), handheld / "Korvel_Data.pdb");

    // Begins nonzero so that the 0 expected after the failed open can only have been written by
    // the call.
    std::uint8_t handle = 0x55;
    EXPECT_NE(SyncOpenDatabase("Korvel Dat", 0, &handle, kOpenModeReadWrite), 0);
    EXPECT_EQ(handle, 0);
    EXPECT_NE(SyncOpenDatabase("korvel data", 0, &handle, kOpenModeReadWrite), 0);
    EXPECT_NE(SyncOpenDatabase("Korvel Data", 1, &handle, kOpenModeReadWrite), 0);
    EXPECT_EQ(handle, 0);

    handle = OpenOrFail("Korvel Data");
    std::uint8_t again = 0;
    EXPECT_NE(SyncOpenDatabase("Korvel Data", 0, &again, kOpenModeReadWrite), 0) << "already open";
    EXPECT_EQ(again, 0);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    EXPECT_NE(SyncCloseDatabase(handle), 0);
    Bytes data;
    EXPECT_NE(ReadAt(handle, 0, data), 0) << "a closed handle reads nothing";
}

TEST(HandheldSync, MapsEachRecordsAttributeByteToTheDescriptor) {
    struct Case {
        std::uint8_t file;
        bool hasData;
        std::uint8_t attributes;
        std::int16_t category;
    };
    // The file's byte holds flags in its high four bits and the category in its low four. The
    // descriptor gets them apart, and bit 0x08 is added to the attributes when 0x80 is set and the
    // record has data. So 0xC8 with data gives attributes 0xC8 and category 8, but without data
    // 0xC0 and category 8. The 0x08 in file byte 0x08 is category only, hence attributes 0x00.
    const Case cases[] = {
        {0x00, true, 0x00, 0},  {0x43, true, 0x40, 3},  {0x80, true, 0x88, 0},  {0x80, false, 0x80, 0},
        {0xC8, true, 0xC8, 8},  {0xC8, false, 0xC0, 8}, {0x25, true, 0x20, 5},  {0x1F, true, 0x10, 15},
        {0xF2, true, 0xF8, 2},  {0x08, true, 0x00, 8},  {0x02, false, 0x00, 2}, {0x41, true, 0x40, 1},
    };
    Handheld handheld;
    std::vector<pdb::Record> records;
    // The ids given out start at 0x00010001, too wide for 16 bits, so an id cut to its low half
    // would fail the comparison below.
    std::uint32_t id = 0x00010000;
    for (const Case& c : cases) records.push_back({c.file, ++id, c.hasData ? Bytes{1, 2, 3} : Bytes{}});
    Save(Database("Korvel Data", records), handheld / "Korvel_Data.pdb");

    const std::uint8_t handle = OpenOrFail("Korvel Data");
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        std::uint8_t buffer[16];
        RawRecordDescriptor d = Descriptor(handle, static_cast<std::uint16_t>(i), buffer, sizeof buffer);
        ASSERT_EQ(SyncReadRecordAt(&d), 0) << i;
        const std::uint8_t attributes = d.attributes;
        const std::int16_t category = d.category;
        const std::uint32_t recordId = d.recordId;
        EXPECT_EQ(attributes, cases[i].attributes) << "file byte " << int{cases[i].file};
        EXPECT_EQ(category, cases[i].category) << "file byte " << int{cases[i].file};
        // The mask 0xF0 removes the added 0x08 before the category is put back: 0x88 with category
        // 0 becomes 0x80 again, and 0xF8 with category 2 becomes 0xF2.
        EXPECT_EQ((attributes & 0xF0) | (category & 0x0F), cases[i].file) << "the file's byte comes back";
        EXPECT_EQ(recordId, records[i].uniqueId);
    }
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

TEST(HandheldSync, RecordReadsBehaveLikeTheDevice) {
    Handheld handheld;
    Bytes big(100);
    // The bytes run from 1 to 100, all different and none equal to the 0xEE filler, so both a
    // shifted copy and a partial one would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i + 1);
    Save(Database("Korvel Data", {{0x40, 7, big}, {0x00, 8, Bytes{}}, {0x02, 9, Bytes{'x'}}}),
         handheld / "Korvel_Data.pdb");
    const std::uint8_t handle = OpenOrFail("Korvel Data");

    std::uint16_t count = 0;
    ASSERT_EQ(SyncGetDBRecordCount(handle, &count), 0);
    EXPECT_EQ(count, 3);

    // One byte short: refused, the size still reported, the buffer untouched.
    Bytes buffer(100, 0xEE);
    RawRecordDescriptor d = Descriptor(handle, 0, buffer.data(), 99);
    EXPECT_NE(SyncReadRecordAt(&d), 0);
    EXPECT_EQ(Value(d.recordSize), 100u);
    EXPECT_EQ(buffer, Bytes(100, 0xEE));
    // Exactly large enough.
    d = Descriptor(handle, 0, buffer.data(), 100);
    ASSERT_EQ(SyncReadRecordAt(&d), 0);
    EXPECT_EQ(Value(d.recordSize), 100u);
    EXPECT_EQ(buffer, big);
    // An empty record needs no buffer.
    d = Descriptor(handle, 1, nullptr, 0);
    EXPECT_EQ(SyncReadRecordAt(&d), 0);
    EXPECT_EQ(Value(d.recordSize), 0u);
    // Past the last record: the end of the database.
    d = Descriptor(handle, 3, buffer.data(), 100);
    // A nonzero start value proves that the failing read clears the size. That is how a caller
    // tells the end of the database from a buffer that was too small, where the real size is
    // reported.
    d.recordSize = 55;
    EXPECT_NE(SyncReadRecordAt(&d), 0);
    EXPECT_EQ(Value(d.recordSize), 0u);
    // Resource reads are for resource databases only.
    d = Descriptor(handle, 2, buffer.data(), 100);
    // Index 2 is a record that exists and the buffer is ample, so the kind of database is the only
    // thing left for the call to refuse.
    EXPECT_NE(SyncReadResRecordByIndex(&d, 1), 0);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

// 65535 bytes is also the most that the descriptor's 16-bit buffer size can express. One byte more
// makes the whole database impossible to open, instead of failing later at the record, and the
// other database in the same image is still served.
TEST(HandheldSync, RecordsUpToTheHandheldLimitAreServedWhole) {
    Handheld handheld;
    const Bytes largest(65535, 0x61);
    Save(Database("Large", {{0, 1, largest}}), handheld / "Large.pdb");
    Save(Database("Too Large", {{0, 1, Bytes(65536, 0x62)}}), handheld / "TooLarge.pdb");
    const std::uint8_t handle = OpenOrFail("Large");
    Bytes buffer(65535);
    RawRecordDescriptor d = Descriptor(handle, 0, buffer.data(), 65535);
    ASSERT_EQ(SyncReadRecordAt(&d), 0);
    EXPECT_EQ(Value(d.recordSize), 65535u);
    EXPECT_EQ(buffer, largest);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    std::uint8_t refused = 0;
    EXPECT_NE(SyncOpenDatabase("Too Large", 0, &refused, kOpenModeReadWrite), 0);
}

TEST(HandheldSync, InformationBlocksReportTheirSizeWhenTheBufferIsTooSmall) {
    Handheld handheld;
    PdbFile withBlocks = Database("With Blocks");
    // The block is tried with 277 and then 278 bytes of buffer, so the comparison of sizes is
    // tested on both sides of equality.
    withBlocks.appInfo = Bytes(278, 0x11);
    withBlocks.sortInfo = Bytes{1, 2, 3};
    Save(withBlocks, handheld / "WithBlocks.pdb");
    Save(Database("Without Blocks"), handheld / "WithoutBlocks.pdb");

    const std::uint8_t handle = OpenOrFail("With Blocks");
    std::uint8_t buffer[300];
    InfoBlockDescriptor b = Block(buffer, 277);
    EXPECT_NE(SyncReadAppInfoBlock(handle, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 278);
    b = Block(buffer, 278);
    ASSERT_EQ(SyncReadAppInfoBlock(handle, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 278);
    EXPECT_EQ(Bytes(buffer, buffer + 278), Bytes(278, 0x11));
    b = Block(buffer, 2);
    EXPECT_NE(SyncReadDBSortInfoBlock(handle, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 3);
    b = Block(buffer, 300);
    ASSERT_EQ(SyncReadDBSortInfoBlock(handle, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(SyncCloseDatabase(handle), 0);

    const std::uint8_t bare = OpenOrFail("Without Blocks");
    b = Block(buffer, 300);
    // Set to 9 so that the 0 below must come from the call. A missing block is a failure with size
    // 0, unlike an empty record, whose read succeeds with size 0.
    b.byteCount = 9;
    EXPECT_NE(SyncReadAppInfoBlock(bare, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 0);
    EXPECT_NE(SyncReadDBSortInfoBlock(bare, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 0);
    EXPECT_EQ(SyncCloseDatabase(bare), 0);
    EXPECT_NE(SyncReadAppInfoBlock(bare, &b), 0) << "closed";
}

// A resource read uses recordIndex in both directions: the position goes in and, on success, the
// resource's id comes out, while its type arrives in recordId. Position 1 here turns into id 1000,
// so a caller that loops over positions must set the index again before each read.
TEST(HandheldSync, ResourceDatabasesGiveTypeAndIdOfEachResource) {
    Handheld handheld;
    PdbFile app = Database("Korvel App");
    app.attributes = pdb::kResourceDatabase;
    app.resources.push_back({0x636F6465, 1, Bytes{0xAA, 0xBB}});
    app.resources.push_back({0x74535452, 1000, Bytes(20, 0x33)});
    Save(app, handheld / "KorvelApp.prc");
    const std::uint8_t handle = OpenOrFail("Korvel App");

    std::uint8_t buffer[32];
    RawRecordDescriptor d = Descriptor(handle, 1, buffer, 10);
    EXPECT_NE(SyncReadResRecordByIndex(&d, 1), 0);
    EXPECT_EQ(Value(d.recordSize), 20u);
    EXPECT_EQ(Value(d.recordIndex), 1) << "a failed read keeps the index for the retry";
    // Only the buffer size is changed for the second attempt. This works because the refused read
    // left recordIndex at 1; had it already been replaced by the id, the retry would ask for
    // position 1000.
    d.bufferSize = sizeof buffer;
    ASSERT_EQ(SyncReadResRecordByIndex(&d, 1), 0);
    EXPECT_EQ(Value(d.recordId), 0x74535452u);
    EXPECT_EQ(Value(d.recordIndex), 1000);
    EXPECT_EQ(Bytes(buffer, buffer + 20), Bytes(20, 0x33));
    // With two resources, position 2 is the first one past the end.
    d = Descriptor(handle, 2, buffer, sizeof buffer);
    EXPECT_NE(SyncReadResRecordByIndex(&d, 1), 0);
    d = Descriptor(handle, 0, buffer, sizeof buffer);
    EXPECT_NE(SyncReadRecordAt(&d), 0) << "no records in a resource database";
    std::uint16_t count = 0;
    EXPECT_EQ(SyncGetDBRecordCount(handle, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

TEST(HandheldSync, ListsDatabasesSortedByNameInBatches) {
    Handheld handheld;
    // 25 databases written in an order unlike their names.
    for (int i = 24; i >= 0; --i) {
        char name[32];
        // 7 and 25 have no common factor, so i * 7 % 25 gives each number from 0 to 24 exactly
        // once: i = 24 gives 18, i = 23 gives 11, i = 22 gives 4. The two-digit format makes the
        // order by name equal to the order by number, which the checks below rely on.
        std::snprintf(name, sizeof name, "DB %02d", (i * 7) % 25);
        PdbFile file = Database(name);
        // Version and modification number both follow from the number in the name, so an entry
        // that mixed fields of two databases would be noticed.
        file.version = static_cast<std::uint16_t>((i * 7) % 25);
        file.attributes = 0x0008;
        file.modificationNumber = 1000u + static_cast<unsigned>((i * 7) % 25);
        file.creationDate = 111;
        file.modificationDate = 222;
        file.backupDate = 333;
        // Byte 20 lies well after the end of a five-letter name. It reaches the list only if the
        // field is copied whole and not as a string.
        file.nameField[20] = 'z';
        Save(file, handheld / ("file" + std::to_string(i) + ".pdb"));
    }
    CardInfoRecord card;
    std::memset(&card, 0, sizeof card);
    ASSERT_EQ(SyncReadSingleCardInfo(&card), 0);
    EXPECT_EQ(Value(card.databaseCount), 25);
    const std::uint8_t* raw = reinterpret_cast<const std::uint8_t*>(&card);
    // Reads the count from its raw position, low byte first, so a change in the structure's
    // packing is caught even when the named field still reads back correctly.
    EXPECT_EQ(raw[87] | (raw[88] << 8), 25) << "the count at bytes 87-88";

    DatabaseListEntry entries[20];
    // The count goes both ways: the room in the array on entry, the number of entries filled in on
    // return. It has to be set again before every call, or the next request would ask for as many
    // as the last one returned.
    std::int16_t count = 20;
    ASSERT_EQ(SyncReadDatabaseList(0, 0, 1, entries, &count), 0);
    ASSERT_EQ(count, 20);
    for (int i = 0; i < 20; ++i) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "DB %02d", i);
        EXPECT_EQ(ListName(entries[i]), expected);
        EXPECT_EQ(Value(entries[i].version), i);
        EXPECT_EQ(Value(entries[i].modificationNumber), 1000u + static_cast<unsigned>(i));
    }
    EXPECT_EQ(Value(entries[3].type), 0x44415441u);
    EXPECT_EQ(Value(entries[3].creator), 0x4B6F5276u);
    EXPECT_EQ(Value(entries[3].attributes), 0x0008);
    EXPECT_EQ(Value(entries[3].creationDate), 111u);
    EXPECT_EQ(Value(entries[3].modificationDate), 222u);
    EXPECT_EQ(Value(entries[3].backupDate), 333u);
    EXPECT_EQ(reinterpret_cast<const char*>(&entries[3])[offsetof(DatabaseListEntry, name) + 20], 'z')
        << "the whole name field";

    count = 20;
    // Starting at index 20 leaves 25 - 20 = 5 entries, and a batch that is only partly filled is
    // still a success. Starting at 25, where nothing is left, is an error with count 0, which is
    // how a caller paging through the list finds its end.
    ASSERT_EQ(SyncReadDatabaseList(0, 20, 1, entries, &count), 0);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(ListName(entries[4]), "DB 24");
    count = 3;
    ASSERT_EQ(SyncReadDatabaseList(0, 10, 1, entries, &count), 0);
    ASSERT_EQ(count, 3) << "never more than asked";
    EXPECT_EQ(ListName(entries[0]), "DB 10");
    count = 20;
    EXPECT_NE(SyncReadDatabaseList(0, 25, 1, entries, &count), 0);
    EXPECT_EQ(count, 0);
    count = 20;
    EXPECT_NE(SyncReadDatabaseList(1, 0, 1, entries, &count), 0) << "only card 0";
}

TEST(HandheldSync, MalformedFilesAreLeftOutAndReportedOnce) {
    Handheld handheld;
    Save(Database("Good One"), handheld / "a.pdb");
    test::WriteFile(handheld / "b.pdb", Bytes(40, 0));
    Save(Database("Good Two"), handheld / "c.PDB");
    Save(Database("Good One"), handheld / "d.pdb");  // a second database of that name
    test::WriteFile(handheld / "notes.txt", std::string("not a database"));

    // Capturing has to begin before the first sync call, because complaints about the files come
    // out only once. The second card query and the open below give the emulator further chances to
    // repeat them.
    testing::internal::CaptureStderr();
    CardInfoRecord card;
    std::memset(&card, 0, sizeof card);
    ASSERT_EQ(SyncReadSingleCardInfo(&card), 0);
    // Two of five files count: a.pdb and c.PDB, whose extension is in capitals. The truncated
    // file, the second database named Good One and the text file do not.
    EXPECT_EQ(Value(card.databaseCount), 2);
    ASSERT_EQ(SyncReadSingleCardInfo(&card), 0);
    const std::uint8_t handle = OpenOrFail("Good Two");
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    const std::string reported = testing::internal::GetCapturedStderr();

    const std::string bad = (handheld / "b.pdb") + ": not a Palm database file: truncated: 40 bytes, shorter than the 78-byte header";
    const std::size_t first = reported.find(bad);
    EXPECT_NE(first, std::string::npos) << reported;
    EXPECT_EQ(reported.find(bad, first + 1), std::string::npos) << "reported once: " << reported;
    EXPECT_NE(reported.find((handheld / "d.pdb") + ": the database \"Good One\" is already served from " +
                            (handheld / "a.pdb")),
              std::string::npos)
        << reported;
}

TEST(HandheldSync, AMalformedSingleFileImageServesNothing) {
    test::TempDir dir;
    const std::string path = dir / "Korvel_Data.pdb";
    Bytes bytes = Database("Korvel Data", {{0, 1, Bytes{1, 2, 3}}}).Serialize();
    // Bytes 76 and 77 of the header hold the number of records, high byte first. The count was
    // 0x0001 and becomes 0x2001, which is 8193. At 8 bytes an entry after the 78-byte header, the
    // list would end at 78 + 8193 * 8 = 65622, the figure in the message checked below.
    bytes[76] = 0x20;  // a record list far longer than the file
    test::WriteFile(path, bytes);
    test::ScopedEnv image("KORVEL_HANDHELD", path.c_str());

    testing::internal::CaptureStderr();
    std::uint8_t handle = 0;
    EXPECT_NE(SyncOpenDatabase("Korvel Data", 0, &handle, kOpenModeReadWrite), 0);
    EXPECT_EQ(handle, 0);
    CardInfoRecord card;
    std::memset(&card, 0, sizeof card);
    // An image that cannot be read makes the card query itself fail; it is not presented as a card
    // with no databases.
    EXPECT_NE(SyncReadSingleCardInfo(&card), 0);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find(path + ": not a Palm database file: the record list of 8193 entries"), std::string::npos) << reported;

    // The tool that loads the image can refuse it with the same reason.
    std::string error;
    EXPECT_FALSE(pdb::LoadHandheldImage(path, error));
    // A find result of 0 means the message begins with this text, so more words may follow it.
    EXPECT_EQ(error.find(path + ": not a Palm database file: the record list of 8193 entries ends at byte 65622, past the end of the file"),
              0u)
        << error;
    EXPECT_FALSE(pdb::LoadHandheldImage(dir / "missing", error));
    EXPECT_EQ(error, (dir / "missing") + ": no such file or directory");

    // A good single file is an image of one database.
    Save(Database("Korvel Data"), path);
    // The path is the same as before, so without this call the emulator would keep to the unusable
    // image it has already read.
    handheld_test::ReloadImage();
    std::vector<std::string> skipped;
    EXPECT_TRUE(pdb::LoadHandheldImage(path, error, &skipped));
    EXPECT_TRUE(skipped.empty());
    handle = OpenOrFail("Korvel Data");
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

TEST(HandheldSync, ServesTheImageAsFirstReadUntilAnotherIsNamed) {
    Handheld first;
    Save(Database("Korvel Data", {{0, 1, Bytes{'o', 'l', 'd'}}}), first / "Korvel_Data.pdb");
    std::uint8_t handle = OpenOrFail("Korvel Data");
    // Changes on disk are not seen while a database is open ...
    Save(Database("Korvel Data", {{0, 1, Bytes{'n', 'e', 'w'}}}), first / "Korvel_Data.pdb");
    Save(Database("Other"), first / "Other.pdb");
    Bytes data;
    ASSERT_EQ(ReadAt(handle, 0, data), 0);
    EXPECT_EQ(data, (Bytes{'o', 'l', 'd'}));
    std::uint8_t other = 0;
    EXPECT_NE(SyncOpenDatabase("Other", 0, &other, kOpenModeReadWrite), 0);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    // ... nor after it was closed: a HotSync's reader and its backup see one database ...
    handle = OpenOrFail("Korvel Data");
    ASSERT_EQ(ReadAt(handle, 0, data), 0);
    EXPECT_EQ(data, (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    // ... until the emulator is told.
    first.Reload();
    handle = OpenOrFail("Korvel Data");
    ASSERT_EQ(ReadAt(handle, 0, data), 0);
    EXPECT_EQ(data, (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(SyncCloseDatabase(handle), 0);

    // Creating this object points the image setting at another directory while the first one still
    // exists. The changed path alone is enough for the emulator to switch; no reload is asked for.
    Handheld second;  // another image in the same process
    Save(Database("Second"), second / "Second.pdb");
    EXPECT_NE(SyncOpenDatabase("Korvel Data", 0, &handle, kOpenModeReadWrite), 0);
    handle = OpenOrFail("Second");
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

// A database whose file is large enough for the emulator to let its bytes go behind
// the reader: records of 1 to 500 bytes, cut across every window boundary.
PdbFile LargeDatabase(std::uint8_t seed) {
    std::vector<pdb::Record> records;
    for (std::uint32_t i = 0; i < 1500; ++i) {
        // 37 and 500 have no common factor, so the 1500 records take each length from 1 to 500
        // three times, 375,750 bytes in all: record 0 has 1 byte, record 1 has 38, record 14 has
        // 19. No length exceeds the 512 bytes ReadAt can take. The seed changes the filling but
        // not the lengths, so two such databases differ in content alone.
        records.push_back({0, i + 1, handheld_test::Filled(1 + (i * 37) % 500, static_cast<std::uint8_t>(seed + i))});
    }
    return Database("Large", records);
}

TEST(HandheldSync, ALargeDatabaseReadsAlikeOnEveryPass) {
    Handheld handheld;
    const PdbFile large = LargeDatabase(1);
    Save(large, handheld / "Large.pdb");
    const std::uint8_t handle = OpenOrFail("Large");
    std::vector<std::uint16_t> forward(large.records.size());
    for (std::size_t i = 0; i < forward.size(); ++i) forward[i] = static_cast<std::uint16_t>(i);
    std::vector<std::uint16_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::uint16_t> strided;
    // 1500 and 7 have no common factor, so this order also visits every record once: 0, 7, 14 up
    // to 1498, then on from 5. Together with the backward pass it asks for bytes the reader has
    // already left behind, at near and far distances.
    for (std::size_t i = 0; i < forward.size(); ++i) strided.push_back(static_cast<std::uint16_t>(i * 7 % forward.size()));
    for (const std::vector<std::uint16_t>* pass : {&forward, &forward, &backward, &strided}) {
        for (const std::uint16_t index : *pass) {
            Bytes data;
            ASSERT_EQ(ReadAt(handle, index, data), 0) << index;
            ASSERT_EQ(data, large.records[index].data) << index;
        }
    }
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

TEST(HandheldSync, TheImageIsReadOnceAndHeldWhateverHappensToItsFiles) {
    Handheld handheld;
    const std::string path = handheld / "Large.pdb";
    const PdbFile first = LargeDatabase(1);
    Save(first, path);
    // As a HotSync begins: the list is read, then the database opened. A file cut short
    // in between (a rewrite caught half way) is not what the open finds.
    DatabaseListEntry entries[4];
    std::int16_t count = 4;
    // This first call is what makes the emulator read the image, so it must come before the file
    // is cut short.
    ASSERT_EQ(SyncReadDatabaseList(0, 0, 1, entries, &count), 0);
    ASSERT_EQ(count, 1);
    const Bytes whole = test::ReadFile(path);
    // 100 bytes hold the 78-byte header and less than three of the 1500 list entries. An open that
    // went back to the file could not succeed.
    test::WriteFile(path, Bytes(whole.begin(), whole.begin() + 100));
    std::uint8_t handle = OpenOrFail("Large");
    Bytes data;
    ASSERT_EQ(ReadAt(handle, 700, data), 0);
    EXPECT_EQ(data, first.records[700].data);

    // Rewritten, removed, or joined by another database: the handheld holds what it
    // held, open or closed, as a device holds its memory.
    Save(LargeDatabase(2), path);
    // The new file has records of the same lengths with other bytes, so data taken from it by
    // mistake would show as wrong content and not be hidden behind a size error. The middle, first
    // and last records are then compared.
    for (const std::uint16_t i : {700, 0, 1499}) {
        ASSERT_EQ(ReadAt(handle, i, data), 0) << i;
        EXPECT_EQ(data, first.records[i].data) << i;
    }
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    Save(Database("Other"), handheld / "Other.pdb");
    handle = OpenOrFail("Large");
    ASSERT_EQ(ReadAt(handle, 0, data), 0);
    EXPECT_EQ(data, first.records[0].data);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    std::uint8_t other = 0;
    EXPECT_EQ(SyncOpenDatabase("Other", 0, &other, kOpenModeReadWrite), kSyncErrorNotFound);
    // The database was opened for reading and writing and then closed, yet the file still holds
    // what the test wrote last. Closing does not put the older contents held by the emulator back
    // on disk.
    EXPECT_EQ(test::ReadFile(path), LargeDatabase(2).Serialize()) << "a database only read is never saved";

    // Told so, the emulator reads the files as they are now.
    handheld.Reload();
    handle = OpenOrFail("Large");
    ASSERT_EQ(ReadAt(handle, 0, data), 0);
    EXPECT_EQ(data, LargeDatabase(2).records[0].data);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    EXPECT_EQ(SyncCloseDatabase(OpenOrFail("Other")), 0);
}

// Each block sets its own fault list and closes its handle before the next begins, all on one
// image that is never reloaded. A fault setting thus takes effect without the files being read
// again.
TEST(HandheldSync, InjectedFaults) {
    Handheld handheld;
    PdbFile korvel = Database("Korvel Data", {{0, 1, Bytes{'a'}}, {0, 2, Bytes{'b'}}, {0, 3, Bytes{'c'}}});
    korvel.appInfo = Bytes(278, 0);
    korvel.sortInfo = Bytes(4, 0);
    Save(korvel, handheld / "Korvel_Data.pdb");
    for (int i = 0; i < 5; ++i) Save(Database("Other " + std::to_string(i)), handheld / ("o" + std::to_string(i) + ".pdb"));
    std::uint8_t buffer[300];

    {
        test::ScopedEnv faults("KORVEL_FAULTS", "open-fail=Korvel Data");
        std::uint8_t handle = 0;
        EXPECT_NE(SyncOpenDatabase("Korvel Data", 0, &handle, kOpenModeReadWrite), 0);
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(SyncCloseDatabase(OpenOrFail("Other 1")), 0) << "other databases still open";
    }
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "read-fail=1");
        // The second round shows that the memory of a failed first attempt belongs to the open
        // database: closing and opening it again arms the fault once more.
        for (int session = 0; session < 2; ++session) {
            const std::uint8_t handle = OpenOrFail("Korvel Data");
            RawRecordDescriptor d = Descriptor(handle, 1, buffer, sizeof buffer);
            EXPECT_NE(SyncReadRecordAt(&d), 0) << "the first attempt in each session fails";
            EXPECT_EQ(Value(d.recordSize), 1u) << "with the record's size";
            EXPECT_EQ(SyncReadRecordAt(&d), 0) << "the next succeeds";
            d = Descriptor(handle, 0, buffer, sizeof buffer);
            EXPECT_EQ(SyncReadRecordAt(&d), 0) << "other indexes are not touched";
            EXPECT_EQ(SyncCloseDatabase(handle), 0);
        }
    }
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "read-fail-always=2");
        const std::uint8_t handle = OpenOrFail("Korvel Data");
        Bytes data;
        EXPECT_NE(ReadAt(handle, 2, data), 0);
        EXPECT_NE(ReadAt(handle, 2, data), 0);
        EXPECT_EQ(ReadAt(handle, 1, data), 0);
        EXPECT_EQ(SyncCloseDatabase(handle), 0);
    }
    {
        // Faults are separated by commas. Without a number the fault hits every read of its kind;
        // with =2 it hits the second read only, so the third works again.
        test::ScopedEnv faults("KORVEL_FAULTS", "appinfo-fail,sortinfo-fail=2");
        const std::uint8_t handle = OpenOrFail("Korvel Data");
        InfoBlockDescriptor b = Block(buffer, sizeof buffer);
        EXPECT_NE(SyncReadAppInfoBlock(handle, &b), 0);
        EXPECT_NE(SyncReadAppInfoBlock(handle, &b), 0) << "every application-information read";
        EXPECT_EQ(SyncReadDBSortInfoBlock(handle, &b), 0) << "the first sort-information read works";
        EXPECT_EQ(Value(b.byteCount), 4);
        EXPECT_NE(SyncReadDBSortInfoBlock(handle, &b), 0) << "the second fails";
        EXPECT_EQ(SyncReadDBSortInfoBlock(handle, &b), 0) << "the third works";
        EXPECT_EQ(SyncCloseDatabase(handle), 0);
    }
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "count-fail");
        const std::uint8_t handle = OpenOrFail("Korvel Data");
        // A failed count leaves the caller's variable alone, so 77 must survive. This differs from
        // the list call, which sets its count to 0 on failure.
        std::uint16_t count = 77;
        EXPECT_NE(SyncGetDBRecordCount(handle, &count), 0);
        EXPECT_EQ(count, 77);
        EXPECT_EQ(SyncCloseDatabase(handle), 0);
    }
    DatabaseListEntry entries[20];
    std::int16_t count = 20;
    {
        // A short batch is still a success, so a caller must move on by the count returned and not
        // by the count it asked for. Sorted by name, the six databases begin with Korvel Data,
        // Other 0 and Other 1, so the batch from index 2 starts with Other 1.
        test::ScopedEnv faults("KORVEL_FAULTS", "dblist-short=2");
        ASSERT_EQ(SyncReadDatabaseList(0, 0, 1, entries, &count), 0);
        EXPECT_EQ(count, 2);
        count = 20;
        ASSERT_EQ(SyncReadDatabaseList(0, 2, 1, entries, &count), 0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(ListName(entries[0]), "Other 1");
    }
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "dblist-fail");
        count = 20;
        EXPECT_NE(SyncReadDatabaseList(0, 0, 1, entries, &count), 0);
        EXPECT_EQ(count, 0);
    }
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "dblist-fail=3");
        // Asking for three entries keeps the first batch to indexes 0 to 2, short of the faulty
        // index 3. Here the number names a place in the list, not which call fails as it does for
        // sortinfo-fail.
        count = 3;
        EXPECT_EQ(SyncReadDatabaseList(0, 0, 1, entries, &count), 0);
        count = 3;
        EXPECT_NE(SyncReadDatabaseList(0, 3, 1, entries, &count), 0) << "the batch from index 3";
    }
}

TEST(HandheldSync, TheClockComesFromKorvelClock) {
    std::uint32_t seconds = 0;
    {
        // This value is above 2147483647, so it would not survive a signed 32-bit conversion. The
        // next block uses 2 to the power 32, the first value that no longer fits.
        test::ScopedEnv clock("KORVEL_CLOCK", "3000000000");
        ASSERT_EQ(SyncReadSysDateTime(&seconds), 0);
        EXPECT_EQ(seconds, 3000000000u);
    }
    {
        test::ScopedEnv clock("KORVEL_CLOCK", "4294967296");
        EXPECT_NE(SyncReadSysDateTime(&seconds), 0) << "past 32 bits";
    }
    {
        // The text starts with a valid number, so reading just the leading digits would accept it.
        // The setting must be a number as a whole.
        test::ScopedEnv clock("KORVEL_CLOCK", "12 o'clock");
        EXPECT_NE(SyncReadSysDateTime(&seconds), 0);
    }
    test::ScopedEnv clock("KORVEL_CLOCK", nullptr);
    ASSERT_EQ(SyncReadSysDateTime(&seconds), 0);
    // Local time now: within a day of UTC now, seconds counted from 1904.
    const long long utc = static_cast<long long>(std::time(nullptr)) + 2082844800LL;
    EXPECT_LT(std::llabs(static_cast<long long>(seconds) - utc), 86400LL);
}

TEST(HandheldSync, LogsEveryCallItReceives) {
    Handheld handheld;
    PdbFile korvel = Database("Korvel Data", {{0x42, 0x1001, Bytes(5, 1)}});
    korvel.appInfo = Bytes(278, 0);
    Save(korvel, handheld / "Korvel_Data.pdb");
    test::TempDir logDir;
    const std::string log = logDir / "calls.log";
    test::ScopedEnv calls("KORVEL_CALL_LOG", log.c_str());

    std::uint8_t buffer[300];
    std::uint8_t handle = 0;
    EXPECT_NE(SyncOpenDatabase("No \"Such\"", 0, &handle, kOpenModeReadWrite), 0);
    handle = OpenOrFail("Korvel Data");
    // Four bytes are offered for a record of five. The call fails with result 5, and its log line
    // still gives the size, the id 4097 (0x1001) and the category 2 taken from 0x42. The read past
    // the end that follows logs result 3 and size 0, without those other fields.
    RawRecordDescriptor d = Descriptor(handle, 0, buffer, 4);
    SyncReadRecordAt(&d);
    d = Descriptor(handle, 1, buffer, 300);
    SyncReadRecordAt(&d);
    InfoBlockDescriptor b = Block(buffer, 300);
    SyncReadAppInfoBlock(handle, &b);
    std::uint16_t count = 0;
    SyncGetDBRecordCount(handle, &count);
    SyncHostToHHWord(1);  // byte order never reaches the handheld
    EXPECT_EQ(SyncCloseDatabase(handle), 0);

    const std::string expected =
        "SyncOpenDatabase name=\"No \\\"Such\\\"\" card=0 mode=0xc0 result=3 handle=0\n"
        "SyncOpenDatabase name=\"Korvel Data\" card=0 mode=0xc0 result=0 handle=1\n"
        "SyncReadRecordAt handle=1 index=0 buffer=4 result=5 id=4097 size=5 category=2 attributes=0x40\n"
        "SyncReadRecordAt handle=1 index=1 buffer=300 result=3 size=0\n"
        "SyncReadAppInfoBlock handle=1 buffer=300 result=0 size=278\n"
        "SyncGetDBRecordCount handle=1 result=0 count=1\n"
        "SyncCloseDatabase handle=1 result=0\n";
    const Bytes written = test::ReadFile(log);
    // Comparing the complete text fixes the order of the lines as well as their form, and an extra
    // line, such as one for the byte order call, would fail it. The log setting is still in force
    // at this point, so the lines must have reached the file without waiting for it to end.
    EXPECT_EQ(std::string(written.begin(), written.end()), expected);
}

}  // namespace
