// The desktop file store: where a file goes, the exact bytes of every primitive, and
// the promise that a file being written never destroys the previous one before the
// new one is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "databases/DesktopFile.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace {

using test::Bytes;
const std::string kSep(1, kPathSeparator);

class DesktopFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetUserDirectory(dir.Path()); }

    void SetUserDirectory(const std::string& directory) {
        std::memset(&properties, 0, sizeof properties);
        ASSERT_LT(directory.size(), sizeof properties.userDirectory);
        std::memcpy(properties.userDirectory, directory.data(), directory.size());
    }

    std::unique_ptr<DesktopFile> Make(const std::string& name, const std::string& subdirectory = "") {
        auto file = std::make_unique<DesktopFile>();
        file->SetSyncProperties(&properties);
        file->SetSubdirectory(subdirectory.c_str());
        file->SetFileName(name.c_str());
        return file;
    }

    // Writes `bytes` through a DesktopFile and closes it; true when the target was replaced.
    bool WriteThrough(const std::string& name, const Bytes& bytes) {
        auto file = Make(name);
        if (file->OpenFile(1) != 1) return false;
        if (!bytes.empty()) {
            EXPECT_EQ(file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 1);
        }
        file->Close();
        return file->WasReplaced();
    }

    std::unique_ptr<DesktopFile> OpenForReading(const Bytes& content) {
        test::WriteFile(dir / "input.bin", content);
        auto file = Make("input.bin");
        EXPECT_EQ(file->OpenFile(0), 1);
        return file;
    }

    // A temporary file of `name` as a writer that is long gone left it.
    std::string Leftover(const std::string& name, const char* writer = kGoneWriter, int counter = 0) const {
        return dir / (name + "." + writer + "-" + std::to_string(counter) + FileReplacement::kTemporarySuffix);
    }
    // The temporary files of `name` in the directory.
    std::vector<std::string> Temporaries(const std::string& name) const {
        std::vector<std::string> found;
        unsigned long writer = 0;
        for (const std::string& entry : test::ListDirectory(dir.Path())) {
            if (FileReplacement::IsTemporaryName(entry.c_str(), name.c_str(), &writer)) found.push_back(entry);
        }
        return found;
    }

    // No process has this ID, on Linux or on Windows.
    static constexpr const char* kGoneWriter = "4000000000";

    test::TempDir dir;
    SyncProperties properties{};
};

TEST_F(DesktopFileTest, BuildsThePathWithOneSeparatorBetweenParts) {
    const std::string name = "KorvelExport.xls";
    const struct {
        const char* what;
        std::string userDirectory;
        std::string subdirectory;
        std::string expected;
    } cases[] = {
        {"no trailing separator", dir.Path(), "", dir.Path() + kSep + name},
        {"trailing separator", dir.Path() + kSep, "", dir.Path() + kSep + name},
        {"subdirectory", dir.Path(), "Backup", dir.Path() + kSep + "Backup" + kSep + name},
        {"subdirectory, trailing separator", dir.Path() + kSep, "Backup", dir.Path() + kSep + "Backup" + kSep + name},
        {"subdirectory ending in a separator", dir.Path(), "Backup" + kSep, dir.Path() + kSep + "Backup" + kSep + name},
    };
    for (const auto& c : cases) {
        SetUserDirectory(c.userDirectory);
        auto file = Make(name, c.subdirectory);
        ASSERT_EQ(file->OpenFile(1), 1) << c.what;
        EXPECT_TRUE(file->IsOpen());
        EXPECT_EQ(std::string(file->GetPath()), c.expected) << c.what;
        file->WriteCString(c.what);
        file->Close();
        EXPECT_FALSE(file->IsOpen());
        EXPECT_TRUE(file->WasReplaced()) << c.what;
        const std::string text = std::string(c.what) + '\0';
        EXPECT_EQ(test::ReadFile(c.expected), test::ToBytes(text)) << c.what;
    }
    // Without a subdirectory nothing else was created beside the file.
    EXPECT_EQ(test::ListDirectory(dir.Path()), (std::vector<std::string>{"Backup", name}));
    EXPECT_EQ(test::ListDirectory(dir / "Backup"), std::vector<std::string>{name});

    // An empty user directory names no place to write: the file is not put at the root
    // of the drive instead.
    SetUserDirectory("");
    auto rooted = Make("korvel-no-such-file.bin");
    EXPECT_EQ(rooted->OpenFile(0), 0);
    EXPECT_EQ(rooted->OpenFile(1), 0);
    EXPECT_EQ(std::string(rooted->GetPath()), "");
    EXPECT_FALSE(test::FileExists(kSep + "korvel-no-such-file.bin"));
    for (const std::string& entry : test::ListDirectory(kSep)) {
        EXPECT_NE(entry.rfind("korvel-no-such-file.bin", 0), 0u) << entry;
    }
}

TEST_F(DesktopFileTest, CreatesOneSubdirectoryLevelOnly) {
    // An existing subdirectory, holding an earlier file, is used as it is.
    auto first = Make("Korvel_DB.pdb", "Backup");
    ASSERT_EQ(first->OpenFile(1), 1);
    first->WriteCString("one");
    first->Close();
    auto second = Make("Korvel_DB.pdb", "Backup");
    ASSERT_EQ(second->OpenFile(1), 1);
    second->WriteCString("two");
    second->Close();
    EXPECT_TRUE(second->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "Backup" + kSep + "Korvel_DB.pdb"), test::ToBytes(std::string("two") + '\0'));

    // Two missing levels: the first is not created for the second.
    auto nested = Make("Korvel_DB.pdb", "Outer" + kSep + "Inner");
    EXPECT_EQ(nested->OpenFile(1), 0);
    EXPECT_FALSE(nested->IsOpen());
    nested->Close();
    EXPECT_FALSE(nested->WasReplaced());
    EXPECT_FALSE(test::FileExists(dir / "Outer"));

    // A missing user directory is not created either.
    SetUserDirectory(dir / "Missing");
    auto missing = Make("Korvel_DB.pdb", "Backup");
    EXPECT_EQ(missing->OpenFile(1), 0);
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"Backup"});
}

TEST_F(DesktopFileTest, FailsCleanlyWhereThereIsNothingToOpen) {
    auto missing = Make("missing.bin");
    EXPECT_EQ(missing->OpenFile(0), 0);
    EXPECT_FALSE(missing->IsOpen());
    std::uint8_t byte = 0x5A;
    EXPECT_EQ(missing->Read(&byte, 1), 0u);
    EXPECT_EQ(missing->Write(&byte, 1), 0);
    EXPECT_EQ(missing->ReadU32(), 0u);
    EXPECT_NE(missing->Seek(1), 0);
    char buffer[8] = "xxxxxxx";
    EXPECT_STREQ(missing->ReadCString(buffer, sizeof buffer), "");
    missing->Close();

    // Never opened: Close and the destructor do nothing, and nothing appears.
    auto never = Make("never.bin");
    never->Close();
    never->Close();
    EXPECT_FALSE(never->WasReplaced());
    EXPECT_EQ(never->Open(), 0) << "a desktop file is opened with OpenFile";
    EXPECT_FALSE(never->IsOpen());
    never.reset();

    // Without the host's record there is no path to build.
    DesktopFile orphan;
    orphan.SetFileName("orphan.bin");
    EXPECT_EQ(orphan.OpenFile(1), 0);
    EXPECT_TRUE(test::ListDirectory(dir.Path()).empty());
}

TEST_F(DesktopFileTest, WritePrimitivesWriteBigEndianBytes) {
    auto file = Make("out.bin");
    ASSERT_EQ(file->OpenFile(1), 1);
    file->WriteU16(0x0102);
    file->WriteU32(0x44415441);
    file->WriteU8(0x1FF);
    file->WriteU8(0x100);
    file->WriteCString("abc");
    file->WriteCString(nullptr);
    file->WriteCString("");
    const std::uint8_t block[] = {0x00, 0xFF, 0x0D, 0x0A, 0x1A};
    EXPECT_EQ(file->Write(block, 0), 0) << "an empty block counts as not written";
    EXPECT_EQ(file->Write(block, sizeof block), 1);
    file->WriteU16(0xFFFE);
    file->WriteU32(0x00000001);
    file->Close();
    EXPECT_TRUE(file->WasReplaced()) << "an empty Write is no failed write";
    const Bytes expected = {0x01, 0x02, 0x44, 0x41, 0x54, 0x41, 0xFF, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00,
                            0x00, 0xFF, 0x0D, 0x0A, 0x1A, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(test::ReadFile(dir / "out.bin"), expected);
}

// Every primitive shares the store's one write buffer: mixed at its edges, with blocks
// that fill it exactly, overflow it or are larger than it, and rooms filled in place,
// the bytes keep their order.
TEST_F(DesktopFileTest, MixedPrimitivesKeepTheirOrderAcrossTheWriteBuffer) {
    const std::size_t size = DesktopFile::kWriteBufferSize;
    Bytes large(size * 2 + 3);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 13 + 1);
    auto file = Make("mixed.bin");
    ASSERT_EQ(file->OpenFile(1), 1);
    Bytes expected;
    const auto block = [&](std::size_t n) {
        EXPECT_EQ(file->Write(large.data(), static_cast<std::uint32_t>(n)), 1) << n;
        expected.insert(expected.end(), large.begin(), large.begin() + static_cast<std::ptrdiff_t>(n));
    };
    block(size - 3);  // three bytes of room left
    file->WriteU32(0x01020304);  // one past the edge
    expected.insert(expected.end(), {0x01, 0x02, 0x03, 0x04});
    block(size - 4);  // exactly full
    file->WriteU8(0x05);
    expected.push_back(0x05);
    block(large.size());  // larger than the buffer, with a byte pending before it
    file->WriteU16(0x0607);
    file->WriteCString("z");
    expected.insert(expected.end(), {0x06, 0x07, 'z', 0x00});
    block(size);
    // A room: filled in place, only as far as the writer says; one that does not fit
    // what is left moves the pending bytes out first; none larger than the buffer.
    const auto room = [&](std::size_t bound, std::size_t used) {
        std::uint8_t* at = file->WriteRoom(bound);
        ASSERT_NE(at, nullptr) << bound;
        for (std::size_t i = 0; i < used; ++i) at[i] = static_cast<std::uint8_t>(0xA0 + i);
        file->Advance(used);
        for (std::size_t i = 0; i < used; ++i) expected.push_back(static_cast<std::uint8_t>(0xA0 + i));
    };
    room(16, 3);
    block(size - 5);  // two bytes of room left
    room(8, 5);
    EXPECT_EQ(file->WriteRoom(size + 1), nullptr);
    file->WriteU8(0x08);
    expected.push_back(0x08);
    file->Close();
    EXPECT_EQ(file->WriteRoom(1), nullptr);
    EXPECT_TRUE(file->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "mixed.bin"), expected);
}

TEST_F(DesktopFileTest, ReadPrimitivesReturnZeroForAShortNumber) {
    auto file = OpenForReading({0x01, 0x02, 0x44, 0x41, 0x54, 0x41, 0x0D, 0x0A, 0xAA, 0x80, 0x01, 0x02, 0x03});
    EXPECT_EQ(file->ReadU16(), 0x0102);
    EXPECT_EQ(file->ReadU32(), 0x44415441u);
    std::uint8_t pair[4] = {};
    EXPECT_EQ(file->Read(pair, 2), 2u) << "bytes pass without line-end translation";
    EXPECT_EQ(pair[0], 0x0D);
    EXPECT_EQ(pair[1], 0x0A);
    EXPECT_EQ(file->Seek(1), 0);
    EXPECT_EQ(file->ReadU8(), 0x80);
    EXPECT_EQ(file->ReadU32(), 0u) << "only 3 bytes left";
    EXPECT_EQ(file->ReadU8(), 0);
    EXPECT_EQ(file->ReadU16(), 0);
    EXPECT_EQ(file->Read(pair, 4), 0u);
    file->Close();

    auto single = OpenForReading({0x7F});
    EXPECT_EQ(single->ReadU16(), 0);
    auto empty = OpenForReading({});
    EXPECT_EQ(empty->ReadU8(), 0);
    EXPECT_EQ(empty->Read(pair, 4), 0u);
}

TEST_F(DesktopFileTest, ReadCStringStopsAtZeroFFOrTheEndAndKeepsCapacityMinusOne) {
    const struct {
        const char* what;
        Bytes content;
        std::int32_t capacity;
        std::string expected;
        int nextByte;  // what ReadU8 gives afterwards, -1 for the end of the file
    } cases[] = {
        {"cut to capacity 4", {'a', 'b', 'c', 'd', 'e', 0, 'X'}, 4, "abc", 'X'},
        {"ended by 0xFF", {'a', 'b', 0xFF, 'Y'}, 4, "ab", 'Y'},
        {"ended by the file", {'a', 'b'}, 4, "ab", -1},
        {"exactly capacity - 1", {'a', 'b', 'c', 0, 'Z'}, 4, "abc", 'Z'},
        {"exactly capacity", {'a', 'b', 'c', 'd', 0, 'Z'}, 4, "abc", 'Z'},
        {"empty string", {0, 'Q'}, 4, "", 'Q'},
        {"capacity 1", {'a', 'b', 0, 'R'}, 1, "", 'R'},
        {"empty file", {}, 4, "", -1},
    };
    for (const auto& c : cases) {
        auto file = OpenForReading(c.content);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(file->ReadCString(buffer, c.capacity), buffer) << c.what;
        EXPECT_EQ(std::string(buffer), c.expected) << c.what;
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << c.what << ": written past the capacity at " << i;
        }
        if (c.nextByte >= 0) {
            EXPECT_EQ(file->ReadU8(), c.nextByte) << c.what;
        } else {
            std::uint8_t byte;
            EXPECT_EQ(file->Read(&byte, 1), 0u) << c.what;
        }
    }

    // Null: the file's own buffer, 2048 characters with the terminator.
    Bytes longText(3000, 'w');
    longText.push_back(0);
    longText.push_back('E');
    auto file = OpenForReading(longText);
    const char* own = file->ReadCString(nullptr, 5);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::string(own), std::string(2047, 'w'));
    EXPECT_EQ(file->ReadU8(), 'E');
}

TEST_F(DesktopFileTest, NamesAreCutToTheirFields) {
    const std::string long150(150, 'n');
    DesktopFile file;
    file.SetSyncProperties(&properties);
    file.SetFileName("keep.txt");
    file.SetSubdirectory(long150.c_str());
    EXPECT_EQ(std::string(file.GetSubdirectory()), std::string(99, 'n'));
    EXPECT_STREQ(file.GetFileName(), "keep.txt") << "the subdirectory ran into the file name";

    file.SetSubdirectory("");
    file.SetFileName(long150.c_str());
    EXPECT_EQ(std::string(file.GetFileName()), std::string(99, 'n'));
    EXPECT_STREQ(file.GetSubdirectory(), "");
    ASSERT_EQ(file.OpenFile(1), 1);
    file.Close();
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{std::string(99, 'n')});

    // A name taken from the field itself.
    file.SetFileName("xyKorvel.bin");
    file.SetFileName(file.GetFileName() + 2);
    EXPECT_STREQ(file.GetFileName(), "Korvel.bin");
    file.SetSubdirectory(nullptr);
    EXPECT_STREQ(file.GetSubdirectory(), "");
}

// The host's directory fills its whole field with no terminator: the path takes the
// field and not a byte more.
TEST_F(DesktopFileTest, ReadsTheUserDirectoryOnlyAsFarAsItsField) {
    struct {
        SyncProperties properties;
        char after[8];
    } host;
    std::memset(&host, 'X', sizeof host);
    std::memset(host.properties.userDirectory, 'd', sizeof host.properties.userDirectory);
    DesktopFile file;
    file.SetSyncProperties(&host.properties);
    file.SetFileName("name.bin");
    EXPECT_EQ(file.OpenFile(0), 0);
    EXPECT_EQ(std::string(file.GetPath()), std::string(256, 'd') + kSep + "name.bin");
}

TEST_F(DesktopFileTest, ThePreviousFileStaysUntilTheNewOneIsComplete) {
    test::WriteFile(dir / "data.bin", "old content");
    Bytes fresh(100000);
    for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<std::uint8_t>(i * 31 + 7);

    auto writer = Make("data.bin");
    ASSERT_EQ(writer->OpenFile(1), 1);
    EXPECT_FALSE(writer->WasReplaced());
    ASSERT_EQ(writer->Write(fresh.data(), static_cast<std::uint32_t>(fresh.size())), 1);
    // While the new file is being written, readers see the old one whole.
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("old content"));
    EXPECT_EQ(Temporaries("data.bin").size(), 1u);
    {
        auto reader = Make("data.bin");
        ASSERT_EQ(reader->OpenFile(0), 1);
        char text[32];
        EXPECT_STREQ(reader->ReadCString(text, sizeof text), "old content");
    }
    EXPECT_FALSE(writer->WasReplaced());
    writer->Close();
    EXPECT_TRUE(writer->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), fresh);
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});
    writer->Close();
    EXPECT_TRUE(writer->WasReplaced()) << "a second Close keeps the answer";

    // Opening again starts a new answer; a file read and closed replaced nothing.
    ASSERT_EQ(writer->OpenFile(0), 1);
    EXPECT_FALSE(writer->WasReplaced());
    writer->Close();
    EXPECT_FALSE(writer->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), fresh);

    // Opened for writing and closed at once: the file is replaced by an empty one.
    ASSERT_TRUE(WriteThrough("data.bin", {}));
    EXPECT_TRUE(test::ReadFile(dir / "data.bin").empty());
    EXPECT_TRUE(test::FileExists(dir / "data.bin"));
}

TEST_F(DesktopFileTest, DiscardKeepsThePreviousFile) {
    test::WriteFile(dir / "data.bin", "previous");
    auto file = Make("data.bin");
    ASSERT_EQ(file->OpenFile(1), 1);
    file->WriteCString("half-written");
    file->Discard();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(file->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("previous"));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});

    // Without a previous file, nothing appears.
    auto other = Make("new.bin");
    ASSERT_EQ(other->OpenFile(1), 1);
    other->WriteU32(1);
    other->Discard();
    EXPECT_FALSE(test::FileExists(dir / "new.bin"));
    other->Close();
    EXPECT_FALSE(other->WasReplaced());
}

TEST_F(DesktopFileTest, AFailedWriteKeepsThePreviousFile) {
    test::WriteFile(dir / "data.bin", "previous");
    auto file = Make("data.bin");
    ASSERT_EQ(file->OpenFile(1), 1);
    file->WriteCString("complete part");
    // A block that is not there cannot be written: the file would lack those bytes.
    EXPECT_EQ(file->Write(nullptr, 5), 0);
    file->WriteCString("after the failure");
    file->Close();
    EXPECT_FALSE(file->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("previous"));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});

    // The next write starts with a clean record of failures.
    ASSERT_TRUE(WriteThrough("data.bin", test::ToBytes("next")));
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("next"));
}

TEST_F(DesktopFileTest, TheDestructorOfAnOpenFileClosesItAsCloseDoes) {
    test::WriteFile(dir / "data.bin", "previous");
    {
        auto file = Make("data.bin");
        ASSERT_EQ(file->OpenFile(1), 1);
        file->WriteCString("written before destruction");
        SyncRecord r;
        r.SetRecordId(1);
        ASSERT_EQ(file->GetRecords().Add(r), 1);  // the destructor clears them too
    }
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes(std::string("written before destruction") + '\0'));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});
    {
        auto reader = Make("data.bin");
        ASSERT_EQ(reader->OpenFile(0), 1);
    }
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes(std::string("written before destruction") + '\0'));
}

TEST_F(DesktopFileTest, ATemporaryFileLeftBehindIsNeverTakenForTheFile) {
    const Bytes stale = test::ToBytes("stale bytes of a run that was killed, longer than the new file");

    // Not read in place of a missing file.
    test::WriteFile(Leftover("data.bin"), stale);
    auto reader = Make("data.bin");
    EXPECT_EQ(reader->OpenFile(0), 0);

    // Replaced by the next write: no stale tail survives in the new file.
    ASSERT_TRUE(WriteThrough("data.bin", test::ToBytes("new")));
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("new"));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});

    // Removed by the next write even when that write is discarded.
    test::WriteFile(Leftover("data.bin"), stale);
    auto discarded = Make("data.bin");
    ASSERT_EQ(discarded->OpenFile(1), 1);
    discarded->Discard();
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("new"));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});
}

// Two writers of one file at once, as two HotSyncs into one user directory are: each
// writes a temporary file of its own, and each Close puts its own complete file in place.
TEST_F(DesktopFileTest, EachWriterHasATemporaryFileOfItsOwn) {
    test::WriteFile(dir / "data.bin", "previous");
    auto first = Make("data.bin");
    auto second = Make("data.bin");
    ASSERT_EQ(first->OpenFile(1), 1);
    first->WriteCString("begun first");
    ASSERT_EQ(second->OpenFile(1), 1);
    second->WriteCString("begun second");
    EXPECT_EQ(Temporaries("data.bin").size(), 2u);

    second->Close();
    EXPECT_TRUE(second->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes(std::string("begun second") + '\0'));
    first->WriteCString("finished last");
    first->Close();
    EXPECT_TRUE(first->WasReplaced()) << "the first writer's file was taken from it";
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes(std::string("begun first") + '\0' + "finished last" + '\0'));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});
}

// What a killed writer left is removed by the next writer; what a running one is
// writing, what cannot be removed and what is no temporary file of the store stay,
// and none of them is in the way.
TEST_F(DesktopFileTest, LeftoversOfGoneWritersGoAndNothingLeftBlocksAWrite) {
    const Bytes stale = test::ToBytes("stale bytes of a run that was killed");
    const std::string self = std::to_string(_getpid());
    test::WriteFile(Leftover("data.bin", kGoneWriter, 0), stale);
    test::WriteFile(Leftover("data.bin", kGoneWriter, 7), stale);
    test::WriteFile(Leftover("data.bin", self.c_str(), 999999), stale);  // a writer still running
    _mkdir(Leftover("data.bin", kGoneWriter, 1).c_str());
    test::WriteFile(Leftover("data.bin", kGoneWriter, 1) + kSep + "inside", stale);
    // The one name every earlier version wrote to, and a file of the user's.
    _mkdir((dir / "data.bin.korvel-tmp").c_str());
    test::WriteFile(dir / "data.bin.korvel-tmp" + kSep + "inside", stale);
    test::WriteFile(dir / "data.bin.1-0.korvel-tmp.notes", stale);

    ASSERT_TRUE(WriteThrough("data.bin", test::ToBytes("new")));
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes("new"));
    std::vector<std::string> left{"data.bin", "data.bin.1-0.korvel-tmp.notes",
                                  "data.bin." + std::string(kGoneWriter) + "-1.korvel-tmp",
                                  "data.bin." + self + "-999999.korvel-tmp", "data.bin.korvel-tmp"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(test::ListDirectory(dir.Path()), left);
}

// On Windows a file that someone holds open cannot be replaced; a reader that lets go
// within moments (as another HotSync does once its own replacement is done) does not
// make the replacement fail.
TEST_F(DesktopFileTest, AReaderThatLetsGoSoonDoesNotStopTheReplacement) {
    test::WriteFile(dir / "data.bin", "previous");
    auto writer = Make("data.bin");
    ASSERT_EQ(writer->OpenFile(1), 1);
    writer->WriteCString("new");
    std::FILE* reader = std::fopen((dir / "data.bin").c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    std::thread letGo([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fclose(reader);
    });
    writer->Close();
    letGo.join();
    EXPECT_TRUE(writer->WasReplaced());
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), test::ToBytes(std::string("new") + '\0'));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});
}

TEST(FileReplacement, KnowsItsTemporaryNamesAndTheirWriters) {
    const struct {
        const char* name;
        bool temporary;
        unsigned long writer;
    } cases[] = {
        {"data.bin.12-0.korvel-tmp", true, 12},
        {"data.bin.4294967295-4294967295.korvel-tmp", true, 4294967295ul},
        {"data.bin.korvel-tmp", false, 0},
        {"data.bin.12.korvel-tmp", false, 0},
        {"data.bin.-0.korvel-tmp", false, 0},
        {"data.bin.12-.korvel-tmp", false, 0},
        {"data.bin.12-0.korvel-tmp.x", false, 0},
        {"data.bin.12345678901-0.korvel-tmp", false, 0},
        {"data.bin.x12-0.korvel-tmp", false, 0},
        {"data.bin2.12-0.korvel-tmp", false, 0},
        {"other.bin.12-0.korvel-tmp", false, 0},
    };
    for (const auto& c : cases) {
        unsigned long writer = 0;
        EXPECT_EQ(FileReplacement::IsTemporaryName(c.name, "data.bin", &writer), c.temporary) << c.name;
        if (c.temporary) {
            EXPECT_EQ(writer, c.writer) << c.name;
        }
    }
}

}  // namespace
