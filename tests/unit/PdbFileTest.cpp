// The handheld database file format: writing, reading back, and refusing files that
// are not well formed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdb/PdbFile.h"
#include "tests/TestSupport.h"

namespace {

using pdb::Bytes;
using pdb::PdbFile;

// Builds the record database that most tests below start from. Its part sizes fix the offsets
// those tests patch and expect: the list ends at 102, the blocks begin at 104 and 109, the records
// at 111, 114 and 114, and the file ends at 414. Changing the length of a block or record here
// shifts these numbers, so the literal offsets and messages in the other tests have to change with
// it.
PdbFile SampleRecordDatabase() {
    PdbFile file;
    file.SetName("Korvel Data");
    file.attributes = 0x0008;
    file.version = 3;
    file.creationDate = 0xC0000001;
    file.modificationDate = 0xC0000002;
    file.backupDate = 0xC0000003;
    file.modificationNumber = 41;
    file.type = 0x44415441;
    file.creator = 0x4B6F5276;
    file.uniqueIdSeed = 0x00ABCDEF;
    file.appInfo = Bytes{1, 2, 3, 4, 5};
    file.sortInfo = Bytes{9, 8};
    // A record is given as attribute byte, unique ID and data. The ID takes three bytes in the
    // file, so 0xFFFFFF in the last record is the largest that fits.
    file.records.push_back({0x42, 0x00123456, Bytes{'a', 'b', 'c'}});
    // The empty record makes two neighbouring entries carry the same offset, 114, so equal offsets
    // have to count as being in order.
    file.records.push_back({0x80, 0x000001, Bytes{}});
    file.records.push_back({0x0F, 0xFFFFFF, Bytes(300, 0x5A)});
    return file;
}

// Overwrites four bytes, most significant first, the order in which pdb::GetU32 reads them: 415
// (0x19F) becomes 00 00 01 9F. Nothing is inserted and the offset is not checked, so offset + 3
// must lie inside the buffer.
void PutU32At(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

// Checks the written bytes at literal offsets instead of parsing them back, so a mistake made
// alike in writer and reader would still show.
TEST(PdbFile, WritesTheLayoutFieldByField) {
    const Bytes bytes = SampleRecordDatabase().Serialize();
    // 78 header, 3 x 8 entries, 2 gap = 104; app info 5, sort info 2, data 3 + 0 + 300.
    ASSERT_EQ(bytes.size(), 104u + 5 + 2 + 303);
    // Building the string from a bare pointer stops at the first zero, so this also relies on the
    // terminator inside the 32-byte name field; the numeric fields follow from byte 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "Korvel Data");
    EXPECT_EQ(pdb::GetU16(&bytes[32]), 0x0008);
    EXPECT_EQ(pdb::GetU16(&bytes[34]), 3);
    EXPECT_EQ(pdb::GetU32(&bytes[36]), 0xC0000001u);
    EXPECT_EQ(pdb::GetU32(&bytes[44]), 0xC0000003u);
    EXPECT_EQ(pdb::GetU32(&bytes[48]), 41u);
    EXPECT_EQ(pdb::GetU32(&bytes[52]), 104u);  // application information
    // The sort block directly follows the five bytes of application information: 104 + 5 = 109.
    EXPECT_EQ(pdb::GetU32(&bytes[56]), 109u);  // sort information
    EXPECT_EQ(pdb::GetU32(&bytes[60]), 0x44415441u);
    EXPECT_EQ(pdb::GetU32(&bytes[64]), 0x4B6F5276u);
    EXPECT_EQ(pdb::GetU32(&bytes[68]), 0x00ABCDEFu);
    // Zero says that no further record list is chained; the refusal test below puts 200 here and
    // expects an error.
    EXPECT_EQ(pdb::GetU32(&bytes[72]), 0u);
    EXPECT_EQ(pdb::GetU16(&bytes[76]), 3);
    // First entry: data offset, attribute byte, unique ID most significant byte first.
    EXPECT_EQ(pdb::GetU32(&bytes[78]), 111u);
    EXPECT_EQ(bytes[82], 0x42);
    EXPECT_EQ(bytes[83], 0x12);
    EXPECT_EQ(bytes[84], 0x34);
    EXPECT_EQ(bytes[85], 0x56);
    // Entries are 8 bytes apart, so the second one's offset is at 78 + 8 = 86. Its value is the
    // first record's start plus its three bytes: 111 + 3 = 114.
    EXPECT_EQ(pdb::GetU32(&bytes[86]), 114u);
    EXPECT_EQ(pdb::GetU32(&bytes[94]), 114u);  // after an empty record
    EXPECT_EQ(pdb::GetU16(&bytes[102]), 0);    // the gap
    // The first byte of each part confirms that the data really lies where the offsets above
    // point.
    EXPECT_EQ(bytes[104], 1);
    EXPECT_EQ(bytes[109], 9);
    EXPECT_EQ(bytes[111], 'a');
}

TEST(PdbFile, ParsesWhatItWritesAndWritesWhatItParses) {
    const PdbFile original = SampleRecordDatabase();
    const Bytes bytes = original.Serialize();
    PdbFile parsed;
    std::string error;
    ASSERT_TRUE(PdbFile::Parse(bytes, parsed, error)) << error;
    EXPECT_EQ(parsed.Name(), "Korvel Data");
    EXPECT_EQ(parsed.version, 3);
    EXPECT_EQ(parsed.modificationDate, 0xC0000002u);
    EXPECT_EQ(parsed.uniqueIdSeed, 0x00ABCDEFu);
    // An ASSERT and not an EXPECT, because the next two lines dereference both optionals.
    ASSERT_TRUE(parsed.appInfo && parsed.sortInfo);
    EXPECT_EQ(*parsed.appInfo, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(*parsed.sortInfo, (Bytes{9, 8}));
    ASSERT_EQ(parsed.records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed.records[i].attributes, original.records[i].attributes) << i;
        EXPECT_EQ(parsed.records[i].uniqueId, original.records[i].uniqueId) << i;
        EXPECT_EQ(parsed.records[i].data, original.records[i].data) << i;
    }
    // Comparing the whole output also covers what is not checked one by one above, such as the
    // backup date, type and creator.
    EXPECT_EQ(parsed.Serialize(), bytes);
}

// An absent block is stored as offset 0, while a present but empty one has a real offset and no
// bytes. The reader must keep the two apart, or writing the file again would change it.
TEST(PdbFile, KeepsTheWholeNameFieldAndBlocksThatAreAbsentOrEmpty) {
    PdbFile file;
    file.SetName("A");
    file.nameField[5] = 'x';  // bytes after the terminator are part of the field
    file.sortInfo = Bytes{};  // present but empty, unlike the absent application block
    const Bytes bytes = file.Serialize();
    // With no entries the file is the 78-byte header plus the 2-byte gap.
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(pdb::GetU32(&bytes[52]), 0u);
    // The empty sort block begins at 80, which is also the end of the file; an offset equal to the
    // file size is therefore valid.
    EXPECT_EQ(pdb::GetU32(&bytes[56]), 80u);
    PdbFile parsed;
    std::string error;
    ASSERT_TRUE(PdbFile::Parse(bytes, parsed, error)) << error;
    EXPECT_EQ(parsed.nameField[5], 'x');
    // Name() ends at the first zero, so the stray byte at index 5 stays in the field without
    // showing up in the name.
    EXPECT_EQ(parsed.Name(), "A");
    EXPECT_FALSE(parsed.appInfo.has_value());
    ASSERT_TRUE(parsed.sortInfo.has_value());
    EXPECT_TRUE(parsed.sortInfo->empty());
    EXPECT_EQ(parsed.Serialize(), bytes);
}

TEST(PdbFile, ResourceDatabasesUseTenByteEntries) {
    PdbFile file;
    file.SetName("Korvel App");
    // This attribute makes the writer and the reader use the resource list in place of the record
    // list.
    file.attributes = pdb::kResourceDatabase;
    file.resources.push_back({0x636F6465, 1, Bytes{1, 2}});
    file.resources.push_back({0x74535452, 1000, Bytes{'h', 'i', 0}});
    const Bytes bytes = file.Serialize();
    // The list ends at 78 + 2 x 10 = 98 and the gap at 100, so the data lies at 100 and 102 and
    // the file ends at 105.
    ASSERT_EQ(bytes.size(), 78u + 20 + 2 + 5);
    EXPECT_EQ(pdb::GetU32(&bytes[78]), 0x636F6465u);
    // An entry holds a 4-byte type, a 2-byte ID and a 4-byte offset. The first has them at 78, 82
    // and 84, the second ten bytes later at 88, 92 and 94.
    EXPECT_EQ(pdb::GetU16(&bytes[82]), 1);
    EXPECT_EQ(pdb::GetU32(&bytes[84]), 100u);
    EXPECT_EQ(pdb::GetU16(&bytes[92]), 1000);
    EXPECT_EQ(pdb::GetU32(&bytes[94]), 102u);
    PdbFile parsed;
    std::string error;
    ASSERT_TRUE(PdbFile::Parse(bytes, parsed, error)) << error;
    ASSERT_EQ(parsed.resources.size(), 2u);
    EXPECT_TRUE(parsed.records.empty());
    EXPECT_EQ(parsed.resources[1].type, 0x74535452u);
    EXPECT_EQ(parsed.resources[1].id, 1000);
    EXPECT_EQ(parsed.resources[1].data, (Bytes{'h', 'i', 0}));
}

TEST(PdbFile, ReadsFilesWithoutTheGap) {
    // Other writers may put the first block right after the list.
    Bytes bytes = SampleRecordDatabase().Serialize();
    // Removing bytes 102 and 103 moves everything behind the list down by two, so each stored
    // offset must drop by two as well: 104 to 102, 109 to 107, and the records from 111 and 114 to
    // 109 and 112.
    bytes.erase(bytes.begin() + 102, bytes.begin() + 104);
    PutU32At(bytes, 52, 102);
    PutU32At(bytes, 56, 107);
    for (std::size_t i = 0; i < 3; ++i) PutU32At(bytes, 78 + 8 * i, pdb::GetU32(&bytes[78 + 8 * i]) - 2);
    PdbFile parsed;
    std::string error;
    ASSERT_TRUE(PdbFile::Parse(bytes, parsed, error)) << error;
    EXPECT_EQ(*parsed.appInfo, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(parsed.records[2].data, Bytes(300, 0x5A));
    EXPECT_TRUE(parsed.gap.empty());
    // The parsed file remembers that its gap was empty. If writing put the usual two zero bytes
    // back, the output would be two bytes longer than the input.
    EXPECT_EQ(parsed.Serialize(), bytes);
}

// Whatever lies between the list and the first part is the file's too: a gap that is
// not zero, bytes no offset points at, or all the data of a file without entries.
TEST(PdbFile, KeepsTheBytesBetweenTheListAndTheFirstPart) {
    struct Case {
        const char* what;
        bool records;
        Bytes gap;
    };
    const std::vector<Case> cases = {
        {"a gap that is not zero", true, {0x12, 0x34}},
        {"bytes no offset points at", true, Bytes(100, 0x01)},
        {"a file without entries or blocks", false, Bytes(25000, 0x07)},
    };
    for (const Case& c : cases) {
        PdbFile file = SampleRecordDatabase();
        // Without entries and blocks no offset marks where the first part begins, so all 25000
        // bytes after the 78-byte header have to come back as the gap.
        if (!c.records) {
            file.records.clear();
            file.appInfo.reset();
            file.sortInfo.reset();
        }
        // The writer must derive its offsets from the gap's length: with 100 bytes here the
        // application block begins at 102 + 100 = 202 and not at 104.
        file.gap = c.gap;
        const Bytes bytes = file.Serialize();
        PdbFile parsed;
        std::string error;
        ASSERT_TRUE(PdbFile::Parse(bytes, parsed, error)) << c.what << ": " << error;
        EXPECT_EQ(parsed.gap, c.gap) << c.what;
        EXPECT_EQ(parsed.Serialize(), bytes) << c.what;
        // The case without entries has no application block, so dereferencing it there would be
        // undefined behaviour.
        if (c.records) {
            EXPECT_EQ(*parsed.appInfo, (Bytes{1, 2, 3, 4, 5})) << c.what;
        }
    }
}

// Each case damages its own copy of the valid sample in one place, so that the fault meant is the
// one reported. Messages are matched as substrings, which lets some cases give only the beginning
// of the text.
TEST(PdbFile, RefusesMalformedFilesSayingWhatIsWrong) {
    const Bytes good = SampleRecordDatabase().Serialize();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", Bytes{}, "truncated: 0 bytes, shorter than the 78-byte header"});
    cases.push_back({"header cut short", Bytes(good.begin(), good.begin() + 77), "truncated: 77 bytes"});
    Bytes name = good;
    for (std::size_t i = 0; i < 32; ++i) name[i] = 'N';
    cases.push_back({"name without terminator", name, "the database name has no terminator within its 32 bytes"});
    Bytes list = good;
    // Byte 76 is the high byte of the entry count, so 0x0003 becomes 0x1003 = 4099, and the list
    // would end at 78 + 4099 x 8 = 32870.
    list[76] = 0x10;  // 4099 entries
    cases.push_back({"record list longer than the file", list,
                     "the record list of 4099 entries ends at byte 32870, past the end of the file (414 bytes)"});
    // 90 bytes hold the header, one whole entry and half of the second, while the count still
    // promises three entries ending at 102.
    Bytes cut(good.begin(), good.begin() + 90);
    cases.push_back({"truncated inside the record list", cut,
                     "the record list of 3 entries ends at byte 102, past the end of the file (90 bytes)"});
    Bytes pastEnd = good;
    // Record 2 has its offset at 78 + 2 x 8 = 94. The value 415 is the smallest that is refused as
    // past the end, since 414 would be an empty record at the end of the file.
    PutU32At(pastEnd, 78 + 16, 415);
    cases.push_back({"record offset past the end", pastEnd,
                     "record 2 begins at byte 415, past the end of the file (414 bytes)"});
    Bytes order = good;
    PutU32At(order, 78 + 8, 105);
    cases.push_back({"record offsets out of order", order,
                     "offsets out of order: record 1 begins at byte 105, before record 0 (byte 111)"});
    Bytes blocks = good;
    // 103 lies behind the list's end at 102 but before the application block at 104, so the order
    // check answers here and not the check for the header.
    PutU32At(blocks, 56, 103);
    cases.push_back({"sort block before the application block", blocks,
                     "offsets out of order: the sort-information block begins at byte 103, before the "
                     "application-information block (byte 104)"});
    Bytes inside = good;
    PutU32At(inside, 52, 40);
    cases.push_back({"block inside the header", inside,
                     "the application-information block begins at byte 40, inside the header and record list "
                     "(which end at byte 102)"});
    Bytes appPast = good;
    PutU32At(appPast, 52, 5000);
    cases.push_back({"block past the end", appPast, "the application-information block begins at byte 5000, past"});
    Bytes chained = good;
    PutU32At(chained, 72, 200);
    cases.push_back({"chained record list", chained, "a second record list is chained at offset 200"});

    for (const Case& c : cases) {
        PdbFile parsed;
        std::string error;
        EXPECT_FALSE(PdbFile::Parse(c.bytes, parsed, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// Entries whose offsets do not ascend, or that begin inside the part before them: the
// first part out of place in file order is the one named, whichever check it fails,
// and every reader (Parse, ParseShared, ParseShape) gives the same verdict and sizes.
TEST(PdbFile, OffsetsOutOfPlaceAreNamedByTheFirstPartInFileOrder) {
    // The sample: list ends at 102; application block 104, sort block 109, records at
    // 111 (3 bytes), 114 (empty) and 114 (300 bytes); 414 bytes in all. The offsets of
    // records 0-2 are at 78, 86 and 94.
    const Bytes good = SampleRecordDatabase().Serialize();
    PdbFile resources;
    resources.SetName("Korvel App");
    resources.attributes = pdb::kResourceDatabase;
    resources.resources.push_back({0x636F6465, 1, Bytes{1, 2}});
    resources.resources.push_back({0x74535452, 1000, Bytes{'h', 'i', 0}});
    const Bytes goodResources = resources.Serialize();  // resources at 100 and 102, offsets at 84 and 94
    struct Case {
        const char* what;
        Bytes base;
        std::vector<std::pair<std::size_t, std::uint32_t>> offsets;  // (field, value)
        std::string message;                                         // empty: read
        std::vector<std::size_t> sizes;                              // the entries' sizes when read
    };
    // Traced through two readable cases: with offsets 111, 113 and 113 the records run 111-113,
    // 113-113 and 113-414, giving sizes 2, 0 and 301. With the last offset at 414, record 1 takes
    // everything from 114, so the sizes are 3, 300 and 0. In the case that sets field 56 to 0 the
    // sort block counts as absent, so record 0 is measured against the application block.
    const std::vector<Case> cases = {
        {"the last record before the one ahead of it", good, {{94, 111}},
         "offsets out of order: record 2 begins at byte 111, before record 1 (byte 114)", {}},
        {"a record before the sort block", good, {{78, 105}},
         "offsets out of order: record 0 begins at byte 105, before the sort-information block (byte 109)", {}},
        {"a record before the application block, no sort block", good, {{56, 0}, {78, 103}},
         "offsets out of order: record 0 begins at byte 103, before the application-information block (byte 104)",
         {}},
        {"an earlier fault wins over a later one past the end", good, {{86, 110}, {94, 500}},
         "offsets out of order: record 1 begins at byte 110, before record 0 (byte 111)", {}},
        {"a record past the end wins over a later one out of order", good, {{86, 500}, {94, 110}},
         "record 1 begins at byte 500, past the end of the file (414 bytes)", {}},
        {"a later record inside the header after one out of order", good, {{86, 110}, {94, 50}},
         "offsets out of order: record 1 begins at byte 110, before record 0 (byte 111)", {}},
        {"a record inside the header", good, {{78, 50}},
         "record 0 begins at byte 50, inside the header and record list (which end at byte 102)", {}},
        {"records that begin inside the one before them end it there", good, {{86, 113}, {94, 113}}, "", {2, 0, 301}},
        {"a record at the very end is empty", good, {{94, 414}}, "", {3, 300, 0}},
        {"resources out of order", goodResources, {{84, 102}, {94, 100}},
         "offsets out of order: resource 1 begins at byte 100, before resource 0 (byte 102)", {}},
    };
    test::TempDir dir;
    const std::string path = dir / "input.pdb";
    for (const Case& c : cases) {
        Bytes bytes = c.base;
        // The patches go into a copy of the base, so one case cannot affect the next.
        for (const auto& field : c.offsets) PutU32At(bytes, field.first, field.second);
        PdbFile parsed;
        PdbFile shared;
        PdbFile shaped;
        pdb::Shape shape;
        std::string error;
        std::string sharedError;
        std::string shapeError;
        test::WriteFile(path, bytes);
        Bytes head;
        std::size_t size = 0;
        // Reading the head has to succeed for the malformed files too: it only fetches bytes and
        // the file's size, and the verdict on them is left to ParseShape.
        ASSERT_TRUE(pdb::ReadFileHead(path, head, size, shapeError)) << shapeError;
        const bool read = PdbFile::Parse(bytes, parsed, error);
        EXPECT_EQ(PdbFile::ParseShared(std::make_shared<const Bytes>(bytes), shared, sharedError), read) << c.what;
        EXPECT_EQ(PdbFile::ParseShape(head, size, shaped, shape, shapeError), read) << c.what;
        // An empty message marks a case that must be read. In the others all three readers must
        // give exactly the same text, and there are no sizes left to compare.
        if (!c.message.empty()) {
            EXPECT_FALSE(read) << c.what;
            EXPECT_EQ(error, c.message) << c.what;
            EXPECT_EQ(sharedError, c.message) << c.what;
            EXPECT_EQ(shapeError, c.message) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what << ": " << error;
        // The count checks are ASSERTs because the loop below indexes the entries of both
        // databases by the expected sizes.
        ASSERT_EQ(parsed.EntryCount(), c.sizes.size()) << c.what;
        ASSERT_EQ(shared.EntryCount(), c.sizes.size()) << c.what;
        ASSERT_EQ(shape.entrySizes, c.sizes) << c.what;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const pdb::ByteView own = parsed.BytesOf(i);
            const pdb::ByteView view = shared.BytesOf(i);
            EXPECT_EQ(own.size, c.sizes[i]) << c.what << ", entry " << i;
            // The views point into different buffers, so the bytes are copied out and compared by
            // content and not by address.
            EXPECT_EQ(Bytes(view.data, view.data + view.size), Bytes(own.data, own.data + own.size))
                << c.what << ", entry " << i;
        }
    }
}

// Every cut of the sample's file, and the sample with each byte of its header and entry
// list set to a few telling values.
std::vector<Bytes> CutAndCorruptedFiles() {
    // For the 414-byte sample this makes 414 cuts (lengths 0 to 413), 72 x 4 = 288 altered copies
    // and the intact file, 703 inputs in all.
    const Bytes good = SampleRecordDatabase().Serialize();
    std::vector<Bytes> inputs;
    for (std::size_t length = 0; length < good.size(); ++length) inputs.emplace_back(good.begin(), good.begin() + length);
    // The range starts behind the 32-byte name and runs through the two gap bytes at 102 and 103.
    // Where a byte already has the value written, the copy equals the sample, which does no harm.
    for (std::size_t at = 32; at < 104; ++at) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            Bytes corrupted = good;
            corrupted[at] = value;
            inputs.push_back(corrupted);
        }
    }
    // The cuts stop one byte short of the full length, so the intact sample is added by hand; it
    // also guarantees at least one input that can be read.
    inputs.push_back(good);
    return inputs;
}

TEST(PdbFile, EveryCutAndEveryCorruptedHeaderByteIsReadOrRefused) {
    // Whatever the bytes, reading either refuses with a reason or gives a database that
    // writes out in the same layout; under the sanitizers nothing reads past the input.
    // Records that share the file's bytes instead of copies give the same answers.
    const std::vector<Bytes> inputs = CutAndCorruptedFiles();
    std::size_t read = 0;
    for (const Bytes& input : inputs) {
        PdbFile parsed;
        std::string error;
        PdbFile shared;
        std::string sharedError;
        const bool sharedRead = PdbFile::ParseShared(std::make_shared<const Bytes>(input), shared, sharedError);
        if (PdbFile::Parse(input, parsed, error)) {
            ++read;
            PdbFile again;
            ASSERT_TRUE(PdbFile::Parse(parsed.Serialize(), again, error)) << error;
            // The second writing is compared with the first and not with the input, so what is
            // required here is that a file written from a parsed database reads back to the same
            // bytes.
            EXPECT_EQ(again.Serialize(), parsed.Serialize());
            ASSERT_TRUE(sharedRead) << sharedError;
            EXPECT_EQ(shared.Serialize(), parsed.Serialize());
            ASSERT_EQ(shared.EntryCount(), parsed.EntryCount());
            for (std::size_t i = 0; i < parsed.EntryCount(); ++i) {
                const pdb::ByteView own = parsed.BytesOf(i);
                const pdb::ByteView view = shared.BytesOf(i);
                EXPECT_EQ(Bytes(view.data, view.data + view.size), Bytes(own.data, own.data + own.size));
            }
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_FALSE(sharedRead);
            EXPECT_EQ(sharedError, error);
        }
    }
    // These two bounds show that both branches of the loop ran; a reader that refused everything,
    // or accepted everything, would otherwise pass unnoticed.
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, inputs.size());
}

// The check of a file from its header, entry list and size alone reaches Parse's
// verdict, with Parse's reason, the header's fields and the size of every part; the
// head is read with the rules of a whole file's read.
TEST(PdbFile, TheHeadOfAFileAndItsSizeAgreeWithParseOnEveryFile) {
    test::TempDir dir;
    const std::string path = dir / "input.pdb";
    for (const Bytes& input : CutAndCorruptedFiles()) {
        // ReadFileHead takes a path, so each input goes through a real file; the same path is
        // reused and must hold exactly the current input, as the size check below confirms.
        test::WriteFile(path, input);
        PdbFile parsed;
        std::string parseError;
        const bool parses = PdbFile::Parse(input, parsed, parseError);
        PdbFile shaped;
        pdb::Shape shape;
        std::string shapeError;
        Bytes head;
        std::size_t size = 0;
        ASSERT_TRUE(pdb::ReadFileHead(path, head, size, shapeError)) << shapeError;
        EXPECT_EQ(size, input.size());
        // The verdicts must match before anything else is compared, since the fields and sizes
        // below mean something only when both readers accepted the file.
        ASSERT_EQ(PdbFile::ParseShape(head, size, shaped, shape, shapeError), parses) << shapeError;
        if (!parses) {
            EXPECT_EQ(shapeError, parseError);
            continue;
        }
        EXPECT_EQ(shaped.nameField, parsed.nameField);
        EXPECT_EQ(shaped.attributes, parsed.attributes);
        EXPECT_EQ(shaped.creationDate, parsed.creationDate);
        EXPECT_EQ(shaped.modificationNumber, parsed.modificationNumber);
        EXPECT_EQ(shaped.uniqueIdSeed, parsed.uniqueIdSeed);
        // Turns an optional block into an optional size, so that an absent block (no value) stays
        // distinct from an empty one (size 0) when compared with the shape.
        const auto sizeOf = [](const std::optional<Bytes>& block) {
            return block ? std::optional<std::size_t>(block->size()) : std::nullopt;
        };
        EXPECT_EQ(shape.appInfoSize, sizeOf(parsed.appInfo));
        EXPECT_EQ(shape.sortInfoSize, sizeOf(parsed.sortInfo));
        EXPECT_EQ(shaped.type, parsed.type);
        EXPECT_EQ(shaped.creator, parsed.creator);
        ASSERT_EQ(shape.entrySizes.size(), parsed.EntryCount());
        for (std::size_t i = 0; i < parsed.EntryCount(); ++i) EXPECT_EQ(shape.entrySizes[i], parsed.BytesOf(i).size);
    }
    std::string error;
    Bytes head;
    std::size_t size = 0;
    EXPECT_FALSE(pdb::ReadFileHead(dir / "Missing.pdb", head, size, error));
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // system's own reason after it open.
    EXPECT_EQ(error.rfind("cannot be opened: ", 0), 0u) << error;
    // A directory exists and so needs its own refusal, with a message that says what was found
    // instead of a file.
    EXPECT_FALSE(pdb::ReadFileHead(dir.Path(), head, size, error));
    EXPECT_EQ(error, "not a regular file (a directory)");
}

TEST(PdbFile, LoadNamesTheFileInItsMessage) {
    test::TempDir dir;
    const std::string path = dir / "Broken.pdb";
    test::WriteFile(path, Bytes(10, 0));
    PdbFile parsed;
    std::string error;
    EXPECT_FALSE(PdbFile::Load(path, parsed, error));
    // The message is built in layers: the path, then the kind of failure, then the reason given
    // for the header that is too short. A file that cannot be opened gets the path and the
    // system's reason, without the part about the database format.
    EXPECT_EQ(error, path + ": not a Palm database file: truncated: 10 bytes, shorter than the 78-byte header");
    EXPECT_FALSE(PdbFile::Load(dir / "Missing.pdb", parsed, error));
    EXPECT_EQ(error, (dir / "Missing.pdb") + ": cannot be opened: No such file or directory");

    const PdbFile file = SampleRecordDatabase();
    ASSERT_TRUE(file.Save(dir / "Good.pdb", error)) << error;
    // The same database object and error string served the failed loads above, so this also checks
    // that a load succeeds after earlier failures.
    ASSERT_TRUE(PdbFile::Load(dir / "Good.pdb", parsed, error)) << error;
    // Reads the saved file back as plain bytes, so Save is checked against Serialize without going
    // through the parser.
    EXPECT_EQ(test::ReadFile(dir / "Good.pdb"), file.Serialize());
}

}  // namespace
