// The desktop record file: the exact bytes WriteRecords produces, what ReadRecords
// makes of them, and a clean stop on files that end early or hold nonsense.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "databases/DesktopFile.h"
#include "tests/TestSupport.h"

namespace {

using test::Bytes;

// Checks how DesktopFile writes and reads records by comparing with bytes laid out by hand. Entry
// is a plain copy of a record's contents: AddEntry puts one into a RecordList, Entries copies a
// list back out, and EntryBytes builds the file form independently of the writer. The fixture's
// Write sends entries through one DesktopFile into records.dat and returns the bytes, while Read
// stores given bytes there and reads them through a new DesktopFile. Each direction can thus be
// tested alone, or both as a round trip.
struct Entry {
    std::uint32_t id = 0;
    std::uint16_t category = 0;
    Bytes data;
    std::uint8_t attributes = 0;  // SyncRecord's bits
    bool operator==(const Entry& o) const {
        return id == o.id && category == o.category && data == o.data && attributes == o.attributes;
    }
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    // Prints the data's length only, as an entry can hold 65535 bytes. int{} makes the attribute
    // byte print as a number, not a character, and std::dec undoes std::hex, which would otherwise
    // stay on for the stream.
    return out << "{id " << e.id << ", category " << e.category << ", " << e.data.size() << " bytes, attributes 0x"
               << std::hex << int{e.attributes} << std::dec << "}";
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes;
    bytes.reserve(size);
    // Each byte is 13 above the one before, modulo 256: seed 1 gives 1, 14, 27. As 13 is odd, a
    // value recurs only after 256 bytes, so shifted data does not compare equal.
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 13 + seed));
    return bytes;
}

// An ASSERT that fails in here ends this helper only; the calling test goes on with the entry
// missing.
void AddEntry(RecordList& list, const Entry& e, std::int32_t onHandheld = 0, std::int32_t spare = 0) {
    SyncRecord r;
    r.SetRecordId(e.id);
    r.SetCategory(e.category);
    r.SetArchived((e.attributes & SyncRecord::kArchived) != 0);
    r.SetDeleted((e.attributes & SyncRecord::kDeleted) != 0);
    r.SetDirty((e.attributes & SyncRecord::kDirty) != 0);
    r.SetOnHandheld(onHandheld);
    r.SetSpare(spare);
    // The length is passed in 16 bits, so data may have at most 65535 bytes; 65536 would become 0.
    ASSERT_EQ(r.SetData(e.data.data(), static_cast<std::uint16_t>(e.data.size())), 1);
    ASSERT_EQ(list.Add(r), 1);
}

std::vector<Entry> Entries(RecordList& list) {
    std::vector<Entry> out;
    SyncRecord work;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.PeekAt(i, work), 1);
        Entry e;
        e.id = work.GetRecordId();
        e.category = work.GetCategory();
        if (work.GetData() != nullptr) e.data.assign(work.GetData(), work.GetData() + work.GetDataSize());
        // No data has one form: null pointer and size zero come together or not at all.
        EXPECT_EQ(work.GetData() == nullptr, work.GetDataSize() == 0) << "record " << i;
        e.attributes = work.GetAttributes();
        // Write sets these two fields to 1 and 99 on the records it stores, so zeros here show
        // that neither passes through the file.
        EXPECT_EQ(work.IsOnHandheld(), 0) << "record " << i;
        EXPECT_EQ(work.GetSpare(), 0) << "record " << i;
        out.push_back(e);
    }
    // Done after the last PeekAt and before `work` is destroyed. The entries returned hold their
    // own copies of the data and do not depend on it.
    work.DetachData();
    return out;
}

// One entry's bytes as the file holds them.
Bytes EntryBytes(std::uint32_t size, std::uint32_t id, std::uint8_t category, std::uint8_t flags, const Bytes& data,
                 std::uint8_t reserved = 0) {
    // Layout: four bytes of size, four of id, category at 8, two reserved bytes at 9 and 10, flags
    // at 11, data from 12. The size is a parameter of its own so that a test can state one that
    // does not match the data.
    Bytes b(12 + data.size());
    const std::uint32_t words[] = {size, id};
    for (int w = 0; w < 2; ++w) {
        // Most significant byte first: the id 0x01020304 is shifted by 24, 16, 8 and 0 and gives
        // 01 02 03 04.
        for (int i = 0; i < 4; ++i) b[4 * w + i] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * i));
    }
    b[8] = category;
    b[9] = b[10] = reserved;
    b[11] = flags;
    std::copy(data.begin(), data.end(), b.begin() + 12);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class RecordFileTest : public ::testing::Test {
protected:
    std::unique_ptr<DesktopFile> Make() {
        std::memset(&properties, 0, sizeof properties);
        // Copies no terminator; the zero fill above supplies it. The path has to be shorter than
        // the field, as the length is not checked here.
        std::memcpy(properties.userDirectory, dir.Path().data(), dir.Path().size());
        auto file = std::make_unique<DesktopFile>();
        file->SetSyncProperties(&properties);
        file->SetFileName("records.dat");
        return file;
    }

    // Writes the entries through WriteRecords and returns the file's bytes.
    Bytes Write(const std::vector<Entry>& entries) {
        auto file = Make();
        for (const Entry& e : entries) AddEntry(file->GetRecords(), e, 1, 99);
        EXPECT_EQ(file->OpenFile(1), 1);
        file->WriteRecords();
        // Deleted records count here too: the writer leaves them out of the file but not out of
        // the list.
        EXPECT_EQ(file->GetRecords().Count(), static_cast<std::int32_t>(entries.size())) << "the list stays";
        // Closed before the bytes are read back and before WasReplaced is asked.
        file->Close();
        EXPECT_TRUE(file->WasReplaced());
        return test::ReadFile(dir / "records.dat");
    }

    // Reads `count` entries from a file of these bytes into `list`.
    std::int32_t Read(const Bytes& bytes, std::int32_t count, RecordList& list) {
        test::WriteFile(dir / "records.dat", bytes);
        auto file = Make();
        EXPECT_EQ(file->OpenFile(0), 1);
        // The result is the number of records the list then holds, earlier ones included, not the
        // number just read. Asking for 0 is the exception and gives 0.
        return file->ReadRecords(count, &list);
    }

    test::TempDir dir;
    SyncProperties properties{};
};

TEST_F(RecordFileTest, WritesEachLiveRecordAsAHeaderAndItsData) {
    EXPECT_TRUE(Write({}).empty()) << "an empty list writes nothing";

    const Bytes first = test::ToBytes("first");
    const Bytes third = test::ToBytes("3rd");
    // One record of each sort: plain, deleted, archived with a category above 255, and one without
    // data.
    const Bytes written = Write({
        {0x01020304, 5, first, 0},
        {0x0A0B0C0D, 6, test::ToBytes("deleted, left out"), SyncRecord::kDeleted},
        {0xFFFFFFFE, 0x1234, third, SyncRecord::kArchived | SyncRecord::kDirty},
        {7, 0x80, {}, SyncRecord::kDirty},
    });
    // The first entry in full: 00 00 00 05, 01 02 03 04, 05, 00 00, 00, then the five letters, 17
    // bytes. With 15 and 12 for the others the file has 44.
    const Bytes expected = Concat({
        EntryBytes(5, 0x01020304, 5, 0x00, first),
        EntryBytes(3, 0xFFFFFFFE, 0x34, 0x02, third),  // low byte of the category; dirty is not stored
        EntryBytes(0, 7, 0x80, 0x00, {}),              // no data: the header alone
    });
    EXPECT_EQ(written, expected) << test::Printable(written);
}

TEST_F(RecordFileTest, RoundTripKeepsIdCategoryDataAndArchivedBit) {
    std::vector<Entry> entries;
    // Stays within 0 to 255, because the file keeps one byte of the category and a larger one
    // would not come back. 127 and 128 lie either side of the sign bit.
    const std::uint16_t categories[] = {0, 1, 15, 127, 128, 200, 255};
    for (std::size_t i = 0; i < sizeof categories / sizeof categories[0]; ++i) {
        // Odd positions are archived, so both states alternate. The sizes run from 0 to 222 in
        // steps of 37, and the ids use their upper half as well: position 2 gets 0x20003.
        const std::uint8_t attributes = i % 2 ? SyncRecord::kArchived : 0;
        entries.push_back({static_cast<std::uint32_t>(0x10000 * i + 3), categories[i],
                           Pattern(i * 37, static_cast<unsigned>(i)), attributes});
    }
    // The extremes together: the highest id and the longest data a 16-bit size allows. The next
    // entry has id 0 and no data.
    entries.push_back({0xFFFFFFFF, 42, Pattern(65535, 9), SyncRecord::kArchived});
    entries.push_back({0, 3, {}, 0});
    const Bytes written = Write(entries);

    RecordList list;
    EXPECT_EQ(Read(written, static_cast<std::int32_t>(entries.size()), list),
              static_cast<std::int32_t>(entries.size()));
    EXPECT_EQ(Entries(list), entries);

    // Dirty is not stored, so it does not come back; deleted records never arrive.
    RecordList again;
    // Two are asked for but the file holds one, as the deleted record was not written.
    Read(Write({{5, 1, test::ToBytes("x"), SyncRecord::kArchived | SyncRecord::kDirty},
                {6, 1, test::ToBytes("y"), SyncRecord::kDeleted}}),
         2, again);
    EXPECT_EQ(Entries(again), (std::vector<Entry>{{5, 1, test::ToBytes("x"), SyncRecord::kArchived}}));
}

// The reader accepts more than the writer produces: deleted and dirty flags are honoured if a file
// has them. The five upper bits are ignored, so 0xF8 gives no attribute, and 0xFD, where only bit
// 1 is clear, gives deleted and dirty.
TEST_F(RecordFileTest, ReaderMapsTheFlagBitsAndSkipsTheReservedBytes) {
    const struct {
        std::uint8_t flags;
        std::uint8_t attributes;
    } cases[] = {
        {0x00, 0},
        {0x01, SyncRecord::kDeleted},
        {0x02, SyncRecord::kArchived},
        {0x04, SyncRecord::kDirty},
        {0x07, SyncRecord::kDeleted | SyncRecord::kArchived | SyncRecord::kDirty},
        {0xF8, 0},
        {0xFD, SyncRecord::kDeleted | SyncRecord::kDirty},
    };
    Bytes file;
    std::vector<Entry> expected;
    std::uint32_t id = 1;
    for (const auto& c : cases) {
        const Bytes data = Pattern(id, id);
        // Size, id and category all equal the running number, so every entry differs from its
        // neighbours. The reserved bytes are 0xEE, not zero, to show that their value has no
        // effect.
        file = Concat({file, EntryBytes(id, id, static_cast<std::uint8_t>(id), c.flags, data, 0xEE)});
        expected.push_back({id, static_cast<std::uint16_t>(id), data, c.attributes});
        ++id;
    }
    RecordList list;
    EXPECT_EQ(Read(file, static_cast<std::int32_t>(expected.size()), list), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Entries(list), expected);
    list.Clear();
}

TEST_F(RecordFileTest, ReadsIntoAnyListAndCountsWhatItHolds) {
    const Bytes file = Concat({EntryBytes(1, 10, 1, 0, {'a'}), EntryBytes(1, 11, 1, 0, {'b'}),
                               EntryBytes(1, 12, 1, 0, {'c'})});
    RecordList list;
    AddEntry(list, {99, 0, test::ToBytes("held before"), 0});

    EXPECT_EQ(Read(file, 0, list), 0) << "count 0 reads nothing, whatever the list holds";
    EXPECT_EQ(list.Count(), 1);

    // Two of three entries, appended after the record already held.
    EXPECT_EQ(Read(file, 2, list), 3);
    std::vector<Entry> got = Entries(list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 99u);
    EXPECT_EQ(got[1].id, 10u);
    EXPECT_EQ(got[2].id, 11u);

    // Null: into the file's own records.
    test::WriteFile(dir / "records.dat", file);
    auto own = Make();
    ASSERT_EQ(own->OpenFile(0), 1);
    EXPECT_EQ(own->ReadRecords(0, nullptr), 0);
    EXPECT_EQ(own->ReadRecords(1, nullptr), 1);
    // Five are asked for and two are left, so the list ends at 1 + 2 = 3. The position in the file
    // carries over between calls on one open file.
    EXPECT_EQ(own->ReadRecords(5, nullptr), 3) << "continues where it stopped, ends with the file";
    std::vector<Entry> mine = Entries(own->GetRecords());
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[2].data, test::ToBytes("c"));
    list.Clear();
}

// The file carries no count; a reader asking for more than is there must not invent
// records, and an entry that is cut short or impossibly large ends the reading.
TEST_F(RecordFileTest, StopsCleanlyAtTheEndOrAtAnEntryCutShort) {
    const Bytes one = EntryBytes(4, 0x55, 2, 0x02, {'d', 'a', 't', 'a'});
    const Bytes next = EntryBytes(3, 0x66, 3, 0, {'x', 'y', 'z'});
    // One above the largest 16-bit size, with all its data present, so the size alone must end the
    // reading. The good entry placed after it in the table must not be reached.
    const Bytes tooLarge = EntryBytes(65536, 0x77, 1, 0, Pattern(65536, 1));
    // A size at which size + 12 would wrap to 11 in 32 bits, so a length check done that way would
    // let it pass.
    const Bytes huge = EntryBytes(0xFFFFFFFF, 0x78, 1, 0, Pattern(100, 2));
    const struct {
        const char* what;
        Bytes file;
        std::int32_t count;
        std::size_t records;
    } cases[] = {
        {"empty file", {}, 3, 0},
        {"two asked, one there", one, 2, 1},
        {"header cut short", Concat({one, Bytes(next.begin(), next.begin() + 7)}), 5, 1},
        {"only the size of the header", Bytes(one.begin(), one.begin() + 4), 1, 0},
        {"data cut short", Concat({one, Bytes(next.begin(), next.end() - 1)}), 5, 1},
        {"data missing", Concat({one, Bytes(next.begin(), next.begin() + 12)}), 5, 1},
        {"size above 65535", Concat({one, tooLarge, next}), 5, 1},
        {"size 0xFFFFFFFF", Concat({huge, one}), 5, 0},
        {"all there", Concat({one, next}), 2, 2},
    };
    for (const auto& c : cases) {
        RecordList list;
        // A damaged entry is not reported as an error: the result is just the number of whole
        // records before it.
        EXPECT_EQ(Read(c.file, c.count, list), static_cast<std::int32_t>(c.records)) << c.what;
        const std::vector<Entry> got = Entries(list);
        ASSERT_EQ(got.size(), c.records) << c.what;
        if (c.records >= 1) {
            EXPECT_EQ(got[0], (Entry{0x55, 2, test::ToBytes("data"), SyncRecord::kArchived})) << c.what;
        }
        if (c.records >= 2) {
            EXPECT_EQ(got[1], (Entry{0x66, 3, test::ToBytes("xyz"), 0})) << c.what;
        }
    }
}

// The first read buffer holds 5120 bytes; larger entries replace it, and every entry,
// before and after, must still come back whole.
TEST_F(RecordFileTest, EntriesOfEverySizeAroundTheBufferComeBackWhole) {
    // Rises by single bytes past the first buffer, drops to 100, goes just below a size already
    // seen (5999 after 6000) and includes the maximum and nothing at all, so that leftovers of a
    // longer entry would show in a shorter one.
    const std::size_t sizes[] = {5120, 5121, 100, 5122, 6000, 5999, 65535, 5120, 0, 65534, 1};
    std::vector<Entry> entries;
    unsigned seed = 1;
    for (std::size_t size : sizes) {
        // The seed serves as id, category and start of the pattern, so bytes taken from another
        // entry do not match.
        entries.push_back({seed, static_cast<std::uint16_t>(seed), Pattern(size, seed), 0});
        ++seed;
    }
    RecordList list;
    EXPECT_EQ(Read(Write(entries), static_cast<std::int32_t>(entries.size()), list),
              static_cast<std::int32_t>(entries.size()));
    const std::vector<Entry> got = Entries(list);
    ASSERT_EQ(got.size(), entries.size());
    // Compared one at a time so that a failure names the entry instead of printing the whole list.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], entries[i]) << "entry " << i;
}

// Nonsense in, a clean stop out: never more records than the file has bytes for.
TEST_F(RecordFileTest, RandomBytesGiveACleanStop) {
    // A fixed start value and wrapping 32-bit arithmetic give the same files in every run, so a
    // failing round can be repeated.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 150; ++round) {
        Bytes file;
        // From 0 to 399 bytes, so empty files and files shorter than one header occur too.
        const std::size_t length = next() % 400;
        for (std::size_t i = 0; i < length; ++i) file.push_back(static_cast<std::uint8_t>(next()));
        // Often make the size fields small, so that entries parse and the reader goes deeper.
        for (std::size_t at = 0; at + 4 <= file.size(); at += 12 + (next() % 40)) {
            if (next() % 3 != 0) {
                // The size field is big-endian: three zero bytes and a last byte below 40 give a
                // size of 0 to 39.
                file[at] = file[at + 1] = file[at + 2] = 0;
                file[at + 3] = static_cast<std::uint8_t>(next() % 40);
            }
        }
        RecordList list;
        // Far more than can be there: 399 bytes have room for at most 33 headers. The end of the
        // data, not the count, must stop the reader.
        const std::int32_t count = Read(file, 32767, list);
        EXPECT_EQ(count, list.Count()) << "round " << round;
        std::size_t consumed = 0;
        // Each record must be paid for with 12 header bytes and its data; a sum above the file's
        // length would mean that data came from somewhere else.
        for (const Entry& e : Entries(list)) consumed += 12 + e.data.size();
        EXPECT_LE(consumed, file.size()) << "round " << round << ": records invented";
        list.Clear();
    }
}

}  // namespace
