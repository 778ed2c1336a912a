// The emulated handheld's writing calls as the conduit meets them: database creation,
// record writes with fresh unique IDs, deletes, the application-information block, the
// two finishing calls, saving on close (and never saving what was only read), the
// injected faults of the write side and the call log of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/SyncLibrary.h"
#include "pdb/Image.h"
#include "tests/unit/WriteBackFixture.h"

namespace {

using pdb::Bytes;
using writeback::Handheld;
using writeback::KorvelFile;

namespace fs = std::filesystem;

// Returning by value hands the caller a temporary of the field's own type. gtest's comparison
// macros bind their arguments by reference, so going through here keeps them from holding a
// reference into a descriptor.
template <typename T>
T Value(T field) {
    return field;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. After a failed open the test therefore runs on with whatever is in handle,
// which starts as 0.
std::uint8_t OpenOrFail(const char* name = "Korvel Data") {
    std::uint8_t handle = 0;
    EXPECT_EQ(SyncOpenDatabase(name, 0, &handle, kOpenModeReadWrite), 0) << name;
    EXPECT_NE(handle, 0) << name;
    return handle;
}

// Every field not set here is zero, including the handle, the version and the card number; tests
// that need another value change the result afterwards. The default flags of 8 come back as the
// database attributes 0x0008.
DatabaseCreateRequest Request(const char* name, std::uint32_t flags = 8) {
    DatabaseCreateRequest request;
    std::memset(&request, 0, sizeof request);
    request.creator = writeback::kCreator;
    request.flags = flags;
    request.type = writeback::kType;
    // The whole field, up to 32 characters of the name and zeros after them.
    char field[32] = {};
    // strnlen stops at 32, so a longer name is cut rather than read past. A name of 32 characters
    // or more fills the field and leaves no terminator in it.
    std::memcpy(field, name, strnlen(name, sizeof field));
    std::memcpy(request.name, field, sizeof field);
    return request;
}

// Writes `data` as the record `id` (0: a new record); the result, and in `stored` the
// ID the handheld gave back.
std::int32_t Write(std::uint8_t handle, std::uint32_t id, const Bytes& data, std::int16_t category = 0,
                   std::uint8_t attributes = 0, std::uint32_t* stored = nullptr) {
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordId = id;
    // An empty record goes out with a null buffer and size 0, a combination the tests expect to be
    // accepted. The cast is needed because the descriptor serves reads too and its buffer is not
    // const.
    d.buffer = data.empty() ? nullptr : const_cast<std::uint8_t*>(data.data());
    // This size is 16 bits wide while recordSize is 32, so data must stay below 65536 bytes: at
    // exactly that length bufferSize would become 0 and recordSize would not.
    d.bufferSize = static_cast<std::uint16_t>(data.size());
    d.recordSize = static_cast<std::uint32_t>(data.size());
    d.category = category;
    d.attributes = attributes;
    const std::int32_t result = SyncWriteRecord(&d);
    // Copied whatever the result was. After a failed call this is what the descriptor then holds,
    // which lets a test check that a refused new record still shows the 0 that was sent.
    if (stored != nullptr) *stored = d.recordId;
    return result;
}

// Only the handle and the ID are filled in; the zeroed rest means that a delete carries no buffer,
// category or index.
std::int32_t Delete(std::uint8_t handle, std::uint32_t id) {
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordId = id;
    return SyncDeleteRecord(&d);
}

// Both sizes are set to the length of the block. An empty vector gives a byte count of 0, possibly
// with a null pointer, and that is a valid write of an empty block.
std::int32_t WriteBlock(std::uint8_t handle, const Bytes& bytes) {
    InfoBlockDescriptor b;
    std::memset(&b, 0, sizeof b);
    b.buffer = const_cast<std::uint8_t*>(bytes.data());
    b.bufferSize = static_cast<std::uint16_t>(bytes.size());
    b.byteCount = static_cast<std::uint16_t>(bytes.size());
    return SyncWriteAppInfoBlock(handle, &b);
}

// What the handheld serves at an index: ID, descriptor attributes, category, data.
struct Served {
    std::uint32_t id;
    std::uint8_t attributes;
    std::int16_t category;
    Bytes data;
    // Compares every field, so EXPECT_EQ on two vectors of these checks order, IDs, attributes,
    // categories and contents at once.
    bool operator==(const Served& o) const {
        return id == o.id && attributes == o.attributes && category == o.category && data == o.data;
    }
};

// Lets gtest print a mismatch readably. The attributes are widened to int because a uint8_t would
// be streamed as a character, and the data is given only by its length.
std::ostream& operator<<(std::ostream& out, const Served& s) {
    return out << "{id " << s.id << ", attributes " << int{s.attributes} << ", category " << s.category << ", "
               << s.data.size() << " bytes}";
}

// Reads by index from 0 until a call returns anything but 0. The end of the database and a failing
// read look alike here, so callers compare the whole list or its size to notice a shortfall. Each
// buffer holds 1000 bytes, which is enough for these tests: their largest record has 500.
std::vector<Served> Records(std::uint8_t handle) {
    std::vector<Served> out;
    for (std::uint16_t index = 0;; ++index) {
        Bytes buffer(1000);
        RawRecordDescriptor d;
        std::memset(&d, 0, sizeof d);
        d.handle = handle;
        d.recordIndex = index;
        d.buffer = buffer.data();
        d.bufferSize = static_cast<std::uint16_t>(buffer.size());
        if (SyncReadRecordAt(&d) != 0) break;
        // Cuts the buffer down to the size reported for the record; otherwise the unused zeros
        // would take part in the comparison.
        buffer.resize(Value(d.recordSize));
        out.push_back({Value(d.recordId), Value(d.attributes), Value(d.category), buffer});
    }
    return out;
}

DatabaseListEntry ListEntry(const std::string& name) {
    DatabaseListEntry entries[20];
    // Goes in as the room in the array and comes back as the number of entries filled, which
    // bounds the search below.
    std::int16_t count = 20;
    EXPECT_EQ(SyncReadDatabaseList(0, 0, 1, entries, &count), 0);
    for (std::int16_t i = 0; i < count; ++i) {
        // One byte longer than the name field and zeroed, so that even a name using all 32
        // characters is terminated before it is compared.
        char field[33] = {};
        std::memcpy(field, reinterpret_cast<const char*>(&entries[i]) + offsetof(DatabaseListEntry, name), 32);
        if (name == field) return entries[i];
    }
    ADD_FAILURE() << name << " is not in the database list";
    // A zeroed entry lets the calling test go on after the failure is recorded, since this
    // function cannot use ASSERT.
    return DatabaseListEntry{};
}

// A file's bytes and modification time, to tell whether anything rewrote it.
struct Snapshot {
    Bytes bytes;
    // A rewrite with identical content would leave the bytes equal; only the time gives it away.
    fs::file_time_type time;
};

Snapshot Take(const std::string& path) { return {test::ReadFile(path), fs::last_write_time(path)}; }

// Moves the file's modification time an hour back, so that any rewrite shows.
void Age(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

// In these cases spaces, dots, separators, wildcards and bytes outside ASCII each become one
// underscore, so the six characters of "../../" give six. Names that Windows reserves for devices
// get an underscore in front, whatever their case; COM10 is not such a name and stays. An empty
// name yields an empty result, not a bare extension.
TEST(HandheldSyncWriting, NewDatabaseFileNamesStayInsideTheImage) {
    test::TempDir dir;
    const struct {
        const char* database;
        const char* file;
    } cases[] = {
        {"Korvel Data", "Korvel_Data.pdb"},
        {"Korvel-Log 2", "Korvel-Log_2.pdb"},
        {"../../escape", "______escape.pdb"},
        {"a/b\\c:d*e?", "a_b_c_d_e_.pdb"},
        {"..", "__.pdb"},
        {"nul", "_nul.pdb"},
        {"COM1", "_COM1.pdb"},
        {"COM10", "COM10.pdb"},
        {"Lpt9", "_Lpt9.pdb"},
        {"\xE9t\xE9", "_t_.pdb"},
        {"x.prc", "x_prc.pdb"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pdb::NewDatabaseFileName(dir.Path(), c.database), c.file) << c.database;

    // A file that is there already is never taken over, whatever it holds.
    test::WriteFile(dir / "Korvel_Data.pdb", std::string("something else"));
    test::WriteFile(dir / "Korvel_Data-2.pdb", std::string("and another"));
    // Numbering starts at 2 and goes on to the first free name: the plain name and "-2" are both
    // taken here, so the answer is "-3".
    EXPECT_EQ(pdb::NewDatabaseFileName(dir.Path(), "Korvel Data"), "Korvel_Data-3.pdb");
}

// Follows one database through its stages: open and listed straight after the creation, absent
// from the directory until the close, then written under the first free file name and served from
// there. The file that already has the natural name must come through unharmed.
TEST(HandheldSyncWriting, ACreatedDatabaseIsOpenAndBecomesANewFileWhenClosed) {
    Handheld handheld;
    handheld.Put(KorvelFile({}, "Alpha"), "a.pdb");
    handheld.Put(KorvelFile({}, "Zulu"), "z.pdb");
    // A file of the name the new database would take, holding another database.
    handheld.Put(KorvelFile({}, "Not Korvel"), "Korvel_Data.pdb");

    DatabaseCreateRequest request = Request("Korvel Data");
    request.version = 3;
    ASSERT_EQ(SyncCreateDatabase(&request), 0);
    const std::uint8_t handle = Value(request.handle);
    ASSERT_NE(handle, 0);
    // Listed at its place in name order at once, but not on disk before it is closed.
    const DatabaseListEntry entry = ListEntry("Korvel Data");
    EXPECT_EQ(Value(entry.creator), writeback::kCreator);
    EXPECT_EQ(Value(entry.type), writeback::kType);
    EXPECT_EQ(Value(entry.attributes), 0x0008) << "the creation flags";
    EXPECT_EQ(Value(entry.version), 3);
    // The request sets no date, so this must come from the fixture's fixed clock.
    EXPECT_EQ(Value(entry.creationDate), writeback::kClock);
    // The helper lists capitals before small letters, and the expected lists in this test follow
    // that order.
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), (std::vector<std::string>{"Korvel_Data.pdb", "a.pdb", "z.pdb"}));
    // Starts at 9 so that the 0 below proves the call wrote the count.
    std::uint16_t count = 9;
    ASSERT_EQ(SyncGetDBRecordCount(handle, &count), 0);
    EXPECT_EQ(count, 0);
    std::uint8_t again = 0;
    EXPECT_NE(SyncOpenDatabase("Korvel Data", 0, &again, kOpenModeReadWrite), 0) << "it is open";

    std::uint32_t id = 0;
    ASSERT_EQ(Write(handle, 0, test::ToBytes("first"), 2, 0, &id), 0);
    // A database with no records starts its IDs at 1.
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);

    // "Korvel_Data-2.pdb" comes first because a hyphen sorts before a dot.
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()),
              (std::vector<std::string>{"Korvel_Data-2.pdb", "Korvel_Data.pdb", "a.pdb", "z.pdb"}));
    EXPECT_EQ(handheld.Load("Korvel_Data.pdb").Name(), "Not Korvel") << "the other file is untouched";
    const pdb::PdbFile created = handheld.Load("Korvel_Data-2.pdb");
    EXPECT_EQ(created.Name(), "Korvel Data");
    EXPECT_EQ(created.creator, writeback::kCreator);
    EXPECT_EQ(created.type, writeback::kType);
    EXPECT_EQ(created.attributes, 0x0008);
    EXPECT_EQ(created.version, 3);
    EXPECT_EQ(created.creationDate, writeback::kClock);
    EXPECT_FALSE(created.appInfo.has_value());
    ASSERT_EQ(created.records.size(), 1u);
    EXPECT_EQ(created.records[0].uniqueId, 1u);
    // In the file the category takes the low four bits of the attribute byte and the flags the
    // high ones. Category 2 with no flags is 0x02, so the write itself did not set the dirty bit
    // 0x40.
    EXPECT_EQ(created.records[0].attributes, 0x02);
    EXPECT_EQ(created.records[0].data, test::ToBytes("first"));

    // Served from its new file from now on; a second creation of the name is refused.
    const std::uint8_t reopened = OpenOrFail();
    EXPECT_EQ(Records(reopened).size(), 1u);
    EXPECT_EQ(SyncCloseDatabase(reopened), 0);
    request = Request("Korvel Data");
    EXPECT_EQ(SyncCreateDatabase(&request), 12);
    EXPECT_EQ(Value(request.handle), 0);
}

// Databases are listed in name order, so a creation can shift the ones behind it. Zulu begins
// fourth and ends ninth while its handle stays in use. Each database holds its own name as a
// record, so a handle that slipped to a neighbour would show at once.
TEST(HandheldSyncWriting, DatabasesOpenDuringACreationKeepTheirHandles) {
    Handheld handheld;
    const char* const names[] = {"Alpha", "Bravo", "Yankee", "Zulu"};
    for (const char* name : names) handheld.Put(KorvelFile({{0, 1, test::ToBytes(name)}}, name), std::string(name) + ".pdb");
    const std::uint8_t alpha = OpenOrFail("Alpha");
    const std::uint8_t zulu = OpenOrFail("Zulu");
    // Each creation lands between the open ones in name order.
    std::vector<std::uint8_t> created;
    for (const char* name : {"Mike", "Charlie", "November", "Xray", "Delta"}) {
        DatabaseCreateRequest request = Request(name);
        ASSERT_EQ(SyncCreateDatabase(&request), 0) << name;
        created.push_back(Value(request.handle));
        // Each database numbers its own records, so every one of these gets ID 1.
        ASSERT_EQ(Write(created.back(), 0, test::ToBytes(name)), 0) << name;
    }
    EXPECT_EQ(Records(alpha), (std::vector<Served>{{1, 0, 0, test::ToBytes("Alpha")}}));
    EXPECT_EQ(Records(zulu), (std::vector<Served>{{1, 0, 0, test::ToBytes("Zulu")}}));
    // Mike was created first and then displaced by Charlie and Delta; Delta was created last.
    // Between them they cover a handle that had to survive later insertions and one that did not.
    EXPECT_EQ(Records(created[0]), (std::vector<Served>{{1, 0, 0, test::ToBytes("Mike")}}));
    EXPECT_EQ(Records(created[4]), (std::vector<Served>{{1, 0, 0, test::ToBytes("Delta")}}));
    EXPECT_EQ(Value(ListEntry("Xray").creator), writeback::kCreator);
    for (std::uint8_t handle : created) EXPECT_EQ(SyncCloseDatabase(handle), 0);
    EXPECT_EQ(SyncCloseDatabase(alpha), 0);
    EXPECT_EQ(SyncCloseDatabase(zulu), 0);
    // The four files from the start and the five created ones.
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()).size(), 9u);
    EXPECT_EQ(handheld.Load("November.pdb").records[0].data, test::ToBytes("November"));
}

TEST(HandheldSyncWriting, ANameFromTheDesktopNeverWritesOutsideTheImage) {
    Handheld handheld;
    DatabaseCreateRequest request = Request("../../Korvel");
    ASSERT_EQ(SyncCreateDatabase(&request), 0);
    ASSERT_EQ(SyncCloseDatabase(Value(request.handle)), 0) << "an empty new database is saved too";
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), (std::vector<std::string>{"______Korvel.pdb"}));
    // Only the file name is altered. The database name inside the file stays exactly as the
    // desktop sent it, so later opens by that name can still find it.
    EXPECT_EQ(handheld.Load("______Korvel.pdb").Name(), "../../Korvel");
    EXPECT_FALSE(test::FileExists(handheld.ImageDir() + kPathSeparator + ".." + kPathSeparator + "Korvel.pdb"));
}

// Each refusal has its own result code: 1 for a malformed request, 3 for a card that is not there,
// 12 for a name in use, 9 for an injected fault and 11 for an image that cannot take another
// database. None of them may leave a file or a handle behind.
TEST(HandheldSyncWriting, CreationRefusals) {
    Handheld handheld;
    handheld.Put(KorvelFile());
    struct Case {
        const char* what;
        DatabaseCreateRequest request;
        const char* faults;
        std::int32_t result;
    };
    DatabaseCreateRequest unterminated = Request("x");
    // Fills the name field to its last byte, leaving no terminator. Request could do this only
    // with a name of 32 characters or more.
    std::memset(reinterpret_cast<char*>(&unterminated) + offsetof(DatabaseCreateRequest, name), 'n', 32);
    DatabaseCreateRequest card = Request("New");
    card.cardNumber = 1;
    // The flags case uses 0x10008 because its low 16 bits are the valid 0x0008: cutting the value
    // down instead of checking it would let the request through.
    const Case cases[] = {
        {"an empty name", Request(""), nullptr, 1},
        {"a name without its terminator", unterminated, nullptr, 1},
        {"flags past 16 bits", Request("New", 0x10008), nullptr, 1},
        {"card 1", card, nullptr, 3},
        {"a name that exists", Request("Korvel Data"), nullptr, 12},
        {"create-fail", Request("New"), "create-fail", 9},
        {"create-fail=New", Request("New"), "create-fail=New", 9},
    };
    for (const Case& c : cases) {
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        DatabaseCreateRequest request = c.request;
        // A value other than 0 beforehand shows that the refusal itself clears the handle.
        request.handle = 0x55;
        EXPECT_EQ(SyncCreateDatabase(&request), c.result) << c.what;
        EXPECT_EQ(Value(request.handle), 0) << c.what;
    }
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "create-fail=Other");
        DatabaseCreateRequest request = Request("New");
        ASSERT_EQ(SyncCreateDatabase(&request), 0) << "the fault names another database";
        EXPECT_EQ(SyncCloseDatabase(Value(request.handle)), 0);
    }
    // New.pdb comes from the one creation that succeeded; the refused ones left nothing.
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), (std::vector<std::string>{"Korvel_Data.pdb", "New.pdb"}));

    // A single-file image is one database and takes no other.
    test::ScopedEnv single("KORVEL_HANDHELD", handheld.ImageFile("Korvel_Data.pdb").c_str());
    // Captured so that the message can be checked as well as the code. The capture has to be ended
    // by GetCapturedStderr before another one can begin.
    testing::internal::CaptureStderr();
    DatabaseCreateRequest request = Request("Second");
    EXPECT_EQ(SyncCreateDatabase(&request), 11);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("a single-file image takes no new database"), std::string::npos) << reported;
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), (std::vector<std::string>{"Korvel_Data.pdb", "New.pdb"}));
}

// New IDs follow the highest one ever in use, not the number of records or the seed found in the
// file. Writing an ID that exists replaces that record where it stands; an unknown ID is appended
// under that ID and raises the mark for later ones.
TEST(HandheldSyncWriting, RecordWritesReplaceOrAddAndNewRecordsGetFreshIds) {
    Handheld handheld;
    pdb::PdbFile file = KorvelFile({{0x41, 5, test::ToBytes("five")}, {0x02, 0x300, test::ToBytes("three hundred")}});
    // Deliberately behind the highest record ID, 0x300. Trusting this seed alone would give 0x123
    // or the ID after it, and counting on from there would in time collide with an existing
    // record.
    file.uniqueIdSeed = 0x123;
    handheld.Put(file);
    const std::uint8_t handle = OpenOrFail();

    std::uint32_t first = 0, second = 0, third = 0;
    ASSERT_EQ(Write(handle, 0, test::ToBytes("new one"), 3, 0, &first), 0);
    ASSERT_EQ(Write(handle, 0, {}, 0, 0, &second), 0) << "an empty record needs no buffer";
    EXPECT_EQ(first, 0x301u) << "past every ID in use";
    EXPECT_EQ(second, 0x302u);
    // Removes the record with the highest ID. A search for the highest ID still present would then
    // find 0x301 and hand out 0x302 again; the expected 0x303 shows that the mark is remembered.
    ASSERT_EQ(Delete(handle, second), 0);
    ASSERT_EQ(Write(handle, 0, test::ToBytes("x"), 0, 0, &third), 0);
    EXPECT_EQ(third, 0x303u) << "the ID of a deleted record does not come back";
    std::uint32_t stored = 0;
    ASSERT_EQ(Write(handle, 5, test::ToBytes("FIVE!"), 15, 0, &stored), 0);
    EXPECT_EQ(stored, 5u);
    ASSERT_EQ(Write(handle, 900, test::ToBytes("nine hundred"), 1, 0x40, &stored), 0);
    EXPECT_EQ(stored, 900u) << "an ID the database does not have is added with that ID";
    // The attributes 0x18 are the secret bit 0x10 and the archive bit 0x08. The record is served
    // with 0x98 because archiving also sets the deleted bit 0x80.
    ASSERT_EQ(Write(handle, 0, test::ToBytes("secret, archived"), 4, 0x18, &stored), 0);
    EXPECT_EQ(stored, 901u);

    const std::vector<Served> expected = {
        {5, 0x00, 15, test::ToBytes("FIVE!")},  // replaced in place, with its category and attributes
        {0x300, 0x00, 2, test::ToBytes("three hundred")},
        {0x301, 0x00, 3, test::ToBytes("new one")},
        {0x303, 0x00, 0, test::ToBytes("x")},
        {900, 0x40, 1, test::ToBytes("nine hundred")},
        {901, 0x98, 4, test::ToBytes("secret, archived")},
    };
    EXPECT_EQ(Records(handle), expected);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
    // The file keeps the next ID to give: the last one handed out was 901.
    EXPECT_EQ(handheld.Load().uniqueIdSeed, 902u);
}

// 0xFFFFFF is the largest ID that fits in 24 bits, so nothing can follow it. With 1, 3 and the top
// in use, the search from below gives 2; with 2 then taken as well, it gives 4.
TEST(HandheldSyncWriting, AtTheTopOfTheIdRangeTheLowestFreeIdIsGiven) {
    Handheld handheld;
    handheld.Put(KorvelFile({{0, 1, {}}, {0, 0xFFFFFF, {}}, {0, 3, {}}}));
    const std::uint8_t handle = OpenOrFail();
    std::uint32_t id = 0;
    ASSERT_EQ(Write(handle, 0, {}, 0, 0, &id), 0);
    EXPECT_EQ(id, 2u);
    ASSERT_EQ(Write(handle, 0, {}, 0, 0, &id), 0);
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

// Every refusal here must leave both the record and the file alone. A refused call that still
// marked the database as changed would be noticed at the close, when the file would be written
// again.
TEST(HandheldSyncWriting, WritesThatCannotBeStoredAreRefusedAndChangeNothing) {
    Handheld handheld;
    handheld.Put(KorvelFile({{0x01, 5, test::ToBytes("five")}}));
    pdb::PdbFile app = KorvelFile({}, "Korvel App");
    app.attributes = pdb::kResourceDatabase;
    handheld.Put(app, "app.prc");
    const Snapshot before = Take(handheld.ImageFile("Korvel_Data.pdb"));

    const std::uint8_t handle = OpenOrFail();
    // A category has four bits, so 16 and -1 lie just outside its range on either side. The
    // attribute 0x01 is refused because the low bits belong to the category, and 0x1000000 is the
    // first ID that needs a 25th bit.
    const struct {
        const char* what;
        std::uint32_t id;
        std::int16_t category;
        std::uint8_t attributes;
    } cases[] = {
        {"category 16", 5, 16, 0},      {"category -1", 0, -1, 0},
        {"the deleted bit", 5, 0, 0x80}, {"the busy bit", 0, 0, 0x20},
        {"a low bit", 5, 0, 0x01},       {"an ID past 24 bits", 0x1000000, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Write(handle, c.id, test::ToBytes("new"), c.category, c.attributes), 1) << c.what;
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    // The buffer is still null from the memset, so this claims four bytes that are nowhere. A null
    // buffer is accepted only with size 0.
    d.bufferSize = 4;
    EXPECT_EQ(SyncWriteRecord(&d), 1) << "bytes without a buffer";
    EXPECT_EQ(SyncWriteRecord(nullptr), 1);
    EXPECT_EQ(Delete(handle, 6), 3) << "no record 6";
    EXPECT_EQ(SyncDeleteRecord(nullptr), 1);
    EXPECT_EQ(Records(handle), (std::vector<Served>{{5, 0x00, 1, test::ToBytes("five")}}));

    // A resource database can be opened like any other, but the record calls on it answer 6.
    const std::uint8_t resources = OpenOrFail("Korvel App");
    EXPECT_EQ(Write(resources, 0, test::ToBytes("x")), 6);
    EXPECT_EQ(Delete(resources, 1), 6);
    EXPECT_EQ(SyncClearDirtyFlags(resources), 6);
    EXPECT_EQ(SyncCloseDatabase(resources), 0);
    EXPECT_EQ(SyncCloseDatabase(handle), 0);

    // Nothing to save: the file was not rewritten.
    EXPECT_EQ(Write(handle, 0, test::ToBytes("x")), 4) << "a closed handle";
    // Handle numbers are used again after a close, so these checks must come before anything else
    // is opened; otherwise the old number could belong to another database.
    EXPECT_EQ(Delete(handle, 5), 4);
    EXPECT_EQ(WriteBlock(handle, Bytes(4)), 4);
    EXPECT_EQ(SyncClearDirtyFlags(handle), 4);
    EXPECT_EQ(SyncEndDatabaseSync(handle), 4);
    const Snapshot after = Take(handheld.ImageFile("Korvel_Data.pdb"));
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.time, before.time);
}

TEST(HandheldSyncWriting, ApplicationInformationBlockIsReplacedWhole) {
    Handheld handheld;
    pdb::PdbFile file = KorvelFile({{0, 1, test::ToBytes("r")}});
    // Longer than its replacement on purpose: if the 278 new bytes were copied over the old 400,
    // 122 bytes of 0xAA would remain at the end. The sort block beside it must survive unchanged.
    file.appInfo = Bytes(400, 0xAA);
    file.sortInfo = Bytes{1, 2};
    handheld.Put(file);
    const std::uint8_t handle = OpenOrFail();
    const Bytes block = writeback::Filled(278, 3);
    ASSERT_EQ(WriteBlock(handle, block), 0);
    Bytes buffer(500);
    InfoBlockDescriptor b;
    std::memset(&b, 0, sizeof b);
    b.buffer = buffer.data();
    // Roomier than the block, so the byte count has to report the 278 bytes really there and not
    // the size of the buffer.
    b.bufferSize = 500;
    ASSERT_EQ(SyncReadAppInfoBlock(handle, &b), 0);
    EXPECT_EQ(Value(b.byteCount), 278);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 278), block);
    EXPECT_EQ(SyncWriteAppInfoBlock(handle, nullptr), 1);
    b.buffer = nullptr;
    b.byteCount = 2;
    EXPECT_EQ(SyncWriteAppInfoBlock(handle, &b), 1) << "bytes without a buffer";
    ASSERT_EQ(SyncCloseDatabase(handle), 0);

    const pdb::PdbFile saved = handheld.Load();
    EXPECT_EQ(saved.appInfo, block);
    EXPECT_EQ(saved.sortInfo, (Bytes{1, 2}));
    EXPECT_EQ(saved.records.size(), 1u);

    // An empty block is a block that is there.
    const std::uint8_t again = OpenOrFail();
    ASSERT_EQ(WriteBlock(again, {}), 0);
    ASSERT_EQ(SyncCloseDatabase(again), 0);
    // The member is optional, and this comparison holds only if it has a value that is empty. A
    // block that is absent would not be equal.
    EXPECT_EQ(handheld.Load().appInfo, Bytes{});
}

// Clearing takes only the dirty bit 0x40 away: 0x43 becomes 0x03, 0xC0 becomes 0x80 and 0x51
// becomes 0x11. The served form splits each byte into flags and category, so the last one reads as
// 0x10 and 1. Record 3, marked as deleted, is kept.
TEST(HandheldSyncWriting, FinishingCallsClearDirtyFlagsAndCountOneModification) {
    Handheld handheld;
    pdb::PdbFile file = KorvelFile({{0x43, 1, test::ToBytes("a")}, {0x02, 2, test::ToBytes("b")},
                                    {0xC0, 3, {}}, {0x51, 4, test::ToBytes("d")}});
    // An old date that differs from the fixture's clock, so that a changed date would show.
    file.modificationDate = 1000;
    handheld.Put(file);

    std::uint8_t handle = OpenOrFail();
    ASSERT_EQ(SyncClearDirtyFlags(handle), 0);
    EXPECT_EQ(Records(handle),
              (std::vector<Served>{{1, 0x00, 3, test::ToBytes("a")}, {2, 0x00, 2, test::ToBytes("b")},
                                   {3, 0x80, 0, {}}, {4, 0x10, 1, test::ToBytes("d")}}));
    ASSERT_EQ(SyncEndDatabaseSync(handle), 0);
    // Clearing flags changes the database enough for it to be saved, but it does not count as a
    // modification: the number stays at the 7 it had in the file and the date stays at 1000.
    EXPECT_EQ(Value(ListEntry("Korvel Data").modificationNumber), 7u) << "nothing was written";
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    pdb::PdbFile saved = handheld.Load();
    EXPECT_EQ(saved.records[0].attributes, 0x03) << "clearing the flags is saved";
    EXPECT_EQ(saved.records[2].attributes, 0x80);
    EXPECT_EQ(saved.modificationNumber, 7u);
    EXPECT_EQ(saved.modificationDate, 1000u);

    handle = OpenOrFail();
    // One write and one delete before the finishing call raise the number by one together, from 7
    // to 8.
    ASSERT_EQ(Write(handle, 2, test::ToBytes("B")), 0);
    ASSERT_EQ(Delete(handle, 4), 0);
    ASSERT_EQ(SyncClearDirtyFlags(handle), 0);
    ASSERT_EQ(SyncEndDatabaseSync(handle), 0);
    EXPECT_EQ(Value(ListEntry("Korvel Data").modificationNumber), 8u) << "one for the whole synchronisation";
    ASSERT_EQ(SyncEndDatabaseSync(handle), 0);
    EXPECT_EQ(Value(ListEntry("Korvel Data").modificationNumber), 8u) << "nothing written since";
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    saved = handheld.Load();
    EXPECT_EQ(saved.modificationNumber, 8u);
    EXPECT_EQ(saved.modificationDate, writeback::kClock);
    // Record 4 is gone from the original four. Record 3 still counts, since its deleted mark alone
    // does not remove it.
    ASSERT_EQ(saved.records.size(), 3u);
    EXPECT_EQ(saved.records[1].data, test::ToBytes("B"));
}

TEST(HandheldSyncWriting, AnImageThatWasOnlyReadIsNeverRewritten) {
    Handheld handheld;
    // Neither record has the dirty bit set, so clearing the flags below finds nothing to change
    // and must not cause a save.
    pdb::PdbFile file = KorvelFile({{0x01, 1, test::ToBytes("a")}, {0x80, 2, {}}});
    file.appInfo = Bytes(278, 0);
    handheld.Put(file);
    handheld.Put(KorvelFile({}, "Other"), "other.pdb");
    const std::string path = handheld.ImageFile("Korvel_Data.pdb");
    // Has to come before the snapshot, which would otherwise record the time from before the
    // change.
    Age(path);
    const Snapshot before = Take(path);

    {
        // Reads, the finishing calls with nothing to do, and writes that failed.
        test::ScopedEnv faults("KORVEL_FAULTS", "record-write-fail,record-delete-fail,appinfo-write-fail");
        const std::uint8_t handle = OpenOrFail();
        const std::uint8_t other = OpenOrFail("Other");
        EXPECT_EQ(Records(handle).size(), 2u);
        EXPECT_EQ(Write(handle, 0, test::ToBytes("x")), 9);
        EXPECT_EQ(Write(handle, 1, test::ToBytes("x")), 9);
        EXPECT_EQ(Delete(handle, 1), 9);
        EXPECT_EQ(WriteBlock(handle, Bytes(278, 1)), 9);
        EXPECT_EQ(SyncClearDirtyFlags(handle), 0);
        EXPECT_EQ(SyncEndDatabaseSync(handle), 0);
        EXPECT_EQ(SyncCloseDatabase(handle), 0);
        // A change to another database saves only that one.
        EXPECT_EQ(Write(other, 0, test::ToBytes("y")), 9);
        // The handle was opened while the faults were in force, and the next write succeeds all
        // the same: faults are looked up at the time of each call, not at the open.
        test::ScopedEnv none("KORVEL_FAULTS", nullptr);
        EXPECT_EQ(Write(other, 0, test::ToBytes("y")), 0);
        EXPECT_EQ(SyncCloseDatabase(other), 0);
    }
    const Snapshot after = Take(path);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.time, before.time);
    EXPECT_EQ(handheld.Load("other.pdb").records.size(), 1u);
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), (std::vector<std::string>{"Korvel_Data.pdb", "other.pdb"}))
        << "no temporary file is left";
}

TEST(HandheldSyncWriting, ChangesReachTheImageOnlyWhenClosedAndThenWhole) {
    Handheld handheld;
    handheld.Put(KorvelFile({{0, 1, test::ToBytes("old")}}));
    const std::string path = handheld.ImageFile("Korvel_Data.pdb");
    const Bytes original = test::ReadFile(path);

    std::uint8_t handle = OpenOrFail();
    ASSERT_EQ(Write(handle, 1, test::ToBytes("new")), 0);
    EXPECT_EQ(test::ReadFile(path), original) << "not before the close";
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "save-fail");
        // The failed save reports to stderr which file and which database are affected, and the
        // test checks the text as well as the result 14.
        testing::internal::CaptureStderr();
        EXPECT_EQ(SyncCloseDatabase(handle), 14);
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_NE(reported.find(path + ": could not be replaced; the changes to \"Korvel Data\" are not saved"),
                  std::string::npos)
            << reported;
    }
    EXPECT_EQ(test::ReadFile(path), original) << "a save that failed leaves the file as it was";
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), std::vector<std::string>{"Korvel_Data.pdb"});
    EXPECT_NE(SyncCloseDatabase(handle), 0) << "the session ended all the same";

    // The handheld still holds the change the file could not take, as a device would,
    // and saves it at the next close. Where the file cannot be replaced (a directory
    // has taken its name meanwhile), the changes are not saved and said to be.
    handle = OpenOrFail();
    EXPECT_EQ(Records(handle)[0].data, test::ToBytes("new")) << "the handheld keeps what was written to it";
    ASSERT_EQ(Write(handle, 1, test::ToBytes("new")), 0);
    fs::remove(path);
    _mkdir(path.c_str());
    // A directory with something in it cannot simply be removed or replaced by a rename, so the
    // save has to fail. The file inside must still be there afterwards.
    test::WriteFile(path + kPathSeparator + "in the way", std::string("x"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(SyncCloseDatabase(handle), 14);
    // The text is not checked here, but the capture has to be ended all the same.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(test::FileExists(path + kPathSeparator + "in the way"));
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()), std::vector<std::string>{"Korvel_Data.pdb"});
    fs::remove_all(path);
    // Puts the old content back, so that finding "new" after the next close proves that this close
    // wrote it.
    test::WriteFile(path, original);

    // Nothing left at a temporary name blocks the save, nor is written through; what a
    // killed process left is removed.
    _mkdir((path + ".korvel-tmp").c_str());
    test::WriteFile(path + ".korvel-tmp" + kPathSeparator + "in the way", std::string("x"));
    test::WriteFile(path + ".4000000000-0.korvel-tmp", std::string("left over"));
    handle = OpenOrFail();
    ASSERT_EQ(Write(handle, 1, test::ToBytes("new")), 0);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    EXPECT_EQ(handheld.Load().records[0].data, test::ToBytes("new"));
    // The directory at the plain temporary name remains, since it is not the save's to remove,
    // while the leftover file with the numbered name is gone.
    EXPECT_EQ(test::ListDirectory(handheld.ImageDir()),
              (std::vector<std::string>{"Korvel_Data.pdb", "Korvel_Data.pdb.korvel-tmp"}));
}

TEST(HandheldSyncWriting, ALargeDatabaseSavesWhole) {
    std::vector<pdb::Record> records;
    for (std::uint32_t i = 0; i < 1500; ++i) {
        // The sizes run from 1 to 500 and vary from record to record: 1 for the first, 38 for the
        // second, and 19 for the fifteenth, after wrapping. With varied contents too, a wrong
        // offset in the saved file would show. Each ID is one more than its index.
        records.push_back({0, i + 1, handheld_test::Filled(1 + (i * 37) % 500, static_cast<std::uint8_t>(i))});
    }
    Handheld handheld;
    handheld.Put(KorvelFile(records));
    const std::string path = handheld.ImageFile("Korvel_Data.pdb");

    std::uint8_t handle = OpenOrFail();
    ASSERT_EQ(Records(handle).size(), records.size());
    ASSERT_EQ(Write(handle, 5, test::ToBytes("changed")), 0);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    const pdb::PdbFile saved = handheld.Load();
    ASSERT_EQ(saved.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Index 4 is the record with ID 5, the only one that was written.
        EXPECT_EQ(saved.records[i].data, i == 4 ? test::ToBytes("changed") : records[i].data.OwnBytes()) << i;
    }
    handle = OpenOrFail();
    const std::vector<Served> whole = Records(handle);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);

    // Saved while another database is open: every pass still reads what was saved.
    handheld.Put(KorvelFile({}, "Other"), "Other.pdb");
    // Stays open until after the reopening, so there is at no point here a moment with no database
    // open.
    const std::uint8_t keepsLoaded = OpenOrFail("Other");
    handle = OpenOrFail();
    ASSERT_EQ(Write(handle, 5, test::ToBytes("again")), 0);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    handle = OpenOrFail();
    std::vector<Served> expected = whole;
    expected[4].data = test::ToBytes("again");
    EXPECT_EQ(Records(handle), expected);
    // Read a second time on purpose: the first pass must not change what the next one is served.
    EXPECT_EQ(Records(handle), expected);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    ASSERT_EQ(SyncCloseDatabase(keepsLoaded), 0);

    // A file rewritten by someone else while the handheld holds the database is
    // replaced by what the handheld holds, whole, as a HotSync's write-back would.
    handle = OpenOrFail();
    ASSERT_EQ(Records(handle).size(), records.size());
    ASSERT_EQ(Write(handle, 6, test::ToBytes("ours")), 0);
    std::vector<pdb::Record> theirs = records;
    // Same count, IDs and sizes, but every byte is 0x5A. A save that took even one unchanged
    // record from the file on disk would therefore put wrong bytes into the result.
    for (pdb::Record& record : theirs) record.data = Bytes(record.data.size(), 0x5A);
    std::string error;
    ASSERT_TRUE(KorvelFile(theirs).Save(path, error)) << error;
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
    expected[5].data = test::ToBytes("ours");
    // Called before the reopening so that the comparison is made against what the save put on
    // disk.
    handheld_test::ReloadImage();
    handle = OpenOrFail();
    EXPECT_EQ(Records(handle), expected);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);
}

TEST(HandheldSyncWriting, InjectedWriteFaultsFailOnlyTheCallsTheyName) {
    struct Case {
        const char* faults;
        // Results of: write ID 5, write new, write new, delete 77, delete 78.
        std::int32_t results[5];
    };
    // A fault without a value hits every call of its kind. A plain number selects by the ID sent,
    // so 0 means new records, and # with a number selects by position among calls of that kind:
    // delete 77 is the fourth call here but the first delete, so "#1" hits it. A value that
    // matches nothing fails nothing.
    const Case cases[] = {
        {"record-write-fail", {9, 9, 9, 0, 0}},
        {"record-write-fail=5", {9, 0, 0, 0, 0}},
        {"record-write-fail=0", {0, 9, 9, 0, 0}},
        {"record-write-fail=#2", {0, 9, 0, 0, 0}},
        {"record-write-fail=#1,record-write-fail=#3", {9, 0, 9, 0, 0}},
        {"record-write-fail=x", {0, 0, 0, 0, 0}},
        {"record-delete-fail", {0, 0, 0, 9, 9}},
        {"record-delete-fail=78", {0, 0, 0, 0, 9}},
        {"record-delete-fail=#1", {0, 0, 0, 9, 0}},
        {"write-fail,abort", {0, 0, 0, 0, 0}},  // the desktop file store's faults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Handheld handheld;
        handheld.Put(KorvelFile({{0, 5, test::ToBytes("5")}, {0, 77, test::ToBytes("77")}, {0, 78, test::ToBytes("78")}}));
        test::ScopedEnv faults("KORVEL_FAULTS", c.faults);
        const std::uint8_t handle = OpenOrFail();
        std::uint32_t ids[3] = {};
        EXPECT_EQ(Write(handle, 5, test::ToBytes("five"), 0, 0, &ids[0]), c.results[0]);
        EXPECT_EQ(Write(handle, 0, test::ToBytes("n1"), 0, 0, &ids[1]), c.results[1]);
        EXPECT_EQ(Write(handle, 0, test::ToBytes("n2"), 0, 0, &ids[2]), c.results[2]);
        EXPECT_EQ(Delete(handle, 77), c.results[3]);
        EXPECT_EQ(Delete(handle, 78), c.results[4]);
        // Holds in the failing cases too, because the ID sent stays in the descriptor.
        EXPECT_EQ(ids[0], 5u);
        for (int i = 1; i < 3; ++i) {
            if (c.results[i] != 0) {
                EXPECT_EQ(ids[i], 0u) << "a failed write hands back no ID";
            }
        }

        // A failed call changed nothing; the others did their work.
        std::vector<Served> expected;
        expected.push_back({5, 0, 0, test::ToBytes(c.results[0] == 0 ? "five" : "5")});
        if (c.results[3] != 0) expected.push_back({77, 0, 0, test::ToBytes("77")});
        if (c.results[4] != 0) expected.push_back({78, 0, 0, test::ToBytes("78")});
        // The highest ID at the start is 78. A failed write uses up no ID: with "#2" the first new
        // record fails and the second one gets 79. The deletes come after the writes, so they have
        // no influence on the numbers.
        std::uint32_t next = 79;
        if (c.results[1] == 0) expected.push_back({next++, 0, 0, test::ToBytes("n1")});
        if (c.results[2] == 0) expected.push_back({next++, 0, 0, test::ToBytes("n2")});
        EXPECT_EQ(Records(handle), expected);
        EXPECT_EQ(SyncCloseDatabase(handle), 0);
    }
}

TEST(HandheldSyncWriting, LogsEveryWriteCallWithWhatWasSent) {
    Handheld handheld;
    handheld.Put(KorvelFile({{0x40, 77, test::ToBytes("old")}}));
    // Starts the log afresh, so that only the calls made below are compared.
    handheld.ClearCalls();

    DatabaseCreateRequest request = Request("New \"One\"");
    request.cardNumber = 0;
    ASSERT_EQ(SyncCreateDatabase(&request), 0);
    const std::uint8_t created = Value(request.handle);
    ASSERT_EQ(SyncCloseDatabase(created), 0);
    const std::uint8_t handle = OpenOrFail();
    ASSERT_EQ(WriteBlock(handle, Bytes(278)), 0);
    std::uint32_t id = 0;
    ASSERT_EQ(Write(handle, 0, test::ToBytes("hello"), 2, 0, &id), 0);
    ASSERT_EQ(Write(handle, 77, test::ToBytes("changed"), 15, 0x40), 0);
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "record-write-fail,record-delete-fail=77");
        EXPECT_EQ(Write(handle, 0, Bytes(3), 1), 9);
        EXPECT_EQ(Delete(handle, 77), 9);
    }
    // The same delete that has just failed now goes through, giving two log lines that differ only
    // in their result.
    ASSERT_EQ(Delete(handle, 77), 0);
    ASSERT_EQ(SyncClearDirtyFlags(handle), 0);
    ASSERT_EQ(SyncEndDatabaseSync(handle), 0);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);

    // Handle 1 recurs because each database is closed before the next is opened. The new record
    // gets ID 78, one past the 77 in the file, and a failed write logs no ID at the end. Nothing
    // is left to clear: record 77, the only dirty one, was deleted just before. The modification
    // number goes from 7 to 8 for all the changes together.
    const std::vector<std::string> expected = {
        "SyncCreateDatabase name=\"New \\\"One\\\"\" card=0 creator=0x4b6f5276 type=0x44415441 flags=0x8 version=0 "
        "result=0 handle=1",
        "SyncCloseDatabase handle=1 result=0",
        "SyncOpenDatabase name=\"Korvel Data\" card=0 mode=0xc0 result=0 handle=1",
        "SyncWriteAppInfoBlock handle=1 buffer=278 size=278 result=0",
        "SyncWriteRecord handle=1 id=0 size=5 buffer=5 category=2 attributes=0x0 result=0 id=78",
        "SyncWriteRecord handle=1 id=77 size=7 buffer=7 category=15 attributes=0x40 result=0 id=77",
        "SyncWriteRecord handle=1 id=0 size=3 buffer=3 category=1 attributes=0x0 result=9",
        "SyncDeleteRecord handle=1 id=77 result=9",
        "SyncDeleteRecord handle=1 id=77 result=0",
        "SyncClearDirtyFlags handle=1 result=0 cleared=0",
        "SyncEndDatabaseSync handle=1 result=0 modification=8",
        "SyncCloseDatabase handle=1 result=0",
    };
    EXPECT_EQ(handheld.Calls(), expected);
}

}  // namespace
