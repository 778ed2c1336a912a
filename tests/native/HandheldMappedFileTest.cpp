// The native emulator maps its image's files rather than reading them into memory, and
// lets go of what a reader going forward has passed: every way of reading must still
// give the file's bytes as they were when the database was opened, whatever happens to
// the file meanwhile, and a file that loses its bytes must fail the reads, not stop the
// process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "conduit/SyncLibrary.h"
#include "tests/HandheldFixture.h"

namespace {

using handheld_test::Database;
using handheld_test::Filled;
using handheld_test::Handheld;
using pdb::Bytes;

constexpr std::size_t kRecords = 100;
constexpr std::size_t kRecordSize = 40000;  // 4 MB in all: many steps of letting go

// Records of distinct bytes, so that a record read from the wrong place shows.
pdb::PdbFile LargeDatabase() {
    std::vector<pdb::Record> records;
    for (std::size_t i = 0; i < kRecords; ++i) {
        records.push_back({0, static_cast<std::uint32_t>(i + 1), Filled(kRecordSize, static_cast<std::uint8_t>(i))});
    }
    return Database("Korvel Data", records);
}

std::uint8_t Open() {
    std::uint8_t handle = 0;
    EXPECT_EQ(SyncOpenDatabase("Korvel Data", 0, &handle, kOpenModeReadWrite), 0);
    return handle;
}

std::int32_t Read(std::uint8_t handle, std::size_t index, Bytes& data) {
    std::vector<std::uint8_t> buffer(65535);
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordIndex = static_cast<std::uint16_t>(index);
    d.buffer = buffer.data();
    d.bufferSize = static_cast<std::uint16_t>(buffer.size());
    const std::int32_t result = SyncReadRecordAt(&d);
    data.assign(buffer.begin(), buffer.begin() + (result == 0 ? d.recordSize : 0));
    return result;
}

std::int32_t Write(std::uint8_t handle, std::uint32_t id, const Bytes& data) {
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordId = id;
    d.buffer = const_cast<std::uint8_t*>(data.data());
    d.bufferSize = static_cast<std::uint16_t>(data.size());
    return SyncWriteRecord(&d);
}

// What of the file at `path` is in this process's memory now (kB), from its mappings;
// -1 when it is not mapped at all.
long ResidentKb(const std::string& path) {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inFile = false;
    long total = -1;
    while (std::getline(maps, line)) {
        const bool header = !line.empty() && line.find(':') > line.find(' ');
        if (header) {
            inFile = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
            if (inFile && total < 0) total = 0;
        } else if (inFile && line.compare(0, 4, "Rss:") == 0) {
            total += std::stol(line.substr(4));
        }
    }
    return total;
}

// Reads every record in `order`, each of which must be the one the file had.
void ExpectRecords(std::uint8_t handle, const pdb::PdbFile& expected, const std::vector<std::size_t>& order,
                   const char* what) {
    for (std::size_t i : order) {
        Bytes data;
        ASSERT_EQ(Read(handle, i, data), 0) << what << ", record " << i;
        ASSERT_EQ(data, expected.records[i].data) << what << ", record " << i;
    }
}

std::vector<std::size_t> Forward() {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < kRecords; ++i) order.push_back(i);
    return order;
}

TEST(HandheldMappedFile, RecordsReadAgainAfterTheirPagesWereLetGo) {
    Handheld handheld;
    const pdb::PdbFile file = LargeDatabase();
    handheld.Put(file);
    const std::string path = handheld.ImageFile("Korvel_Data.pdb");
    const std::uint8_t handle = Open();
    ExpectRecords(handle, file, Forward(), "first pass");
    const long resident = ResidentKb(path);
    ASSERT_GE(resident, 0) << "the file is mapped";
    EXPECT_LT(resident, 1024) << "a reader going forward leaves little of the 4 MB behind it in memory";

    const std::vector<std::size_t> forward = Forward();
    const std::vector<std::size_t> backwards(forward.rbegin(), forward.rend());
    ExpectRecords(handle, file, backwards, "backwards");
    std::vector<std::size_t> scattered;
    for (std::size_t i = 0; i < kRecords; ++i) scattered.push_back((i * 37) % kRecords);
    ExpectRecords(handle, file, scattered, "scattered");
    ExpectRecords(handle, file, Forward(), "second pass");
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

// The emulator's own save moves a new file over the mapped one; the session's database,
// and the next, read what was saved.
TEST(HandheldMappedFile, AChangedDatabaseIsSavedWhileItsFileIsMapped) {
    Handheld handheld;
    const pdb::PdbFile file = LargeDatabase();
    handheld.Put(file);
    std::uint8_t handle = Open();
    ExpectRecords(handle, file, Forward(), "before the writes");
    pdb::PdbFile expected = file;
    const Bytes changed = Filled(500, 200);
    ASSERT_EQ(Write(handle, 50, changed), 0);
    expected.records[49].data = changed;
    ExpectRecords(handle, expected, Forward(), "after a write");
    ASSERT_EQ(SyncCloseDatabase(handle), 0);

    const pdb::PdbFile saved = handheld.Load();
    ASSERT_EQ(saved.records.size(), kRecords);
    for (std::size_t i = 0; i < kRecords; ++i) ASSERT_EQ(saved.records[i].data, expected.records[i].data) << i;
    handle = Open();
    ExpectRecords(handle, expected, Forward(), "the next session");
    EXPECT_EQ(SyncCloseDatabase(handle), 0);
}

// Another program that rewrites the file in place or cuts it short while the database
// is open changes nothing the session reads or saves: the file is kept as it was.
TEST(HandheldMappedFile, AFileChangedInPlaceWhileOpenReadsAsItWasOpened) {
    struct Case {
        const char* what;
        void (*change)(const Handheld& handheld, const std::string& path);
    };
    const std::vector<Case> cases = {
        {"rewritten shorter in place",
         [](const Handheld& handheld, const std::string&) {
             handheld.Put(Database("Korvel Data", {{0, 1, Bytes{'n', 'e', 'w'}}}));
         }},
        {"cut short", [](const Handheld&, const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100), 0); }},
        {"emptied and written again the same length",
         [](const Handheld&, const std::string& path) {
             const Bytes zeros(LargeDatabase().Serialize().size(), 0);
             std::ofstream out(path, std::ios::binary | std::ios::trunc);
             out.write(reinterpret_cast<const char*>(zeros.data()), static_cast<std::streamsize>(zeros.size()));
         }},
    };
    for (const Case& c : cases) {
        Handheld handheld;
        const pdb::PdbFile file = LargeDatabase();
        handheld.Put(file);
        const std::string path = handheld.ImageFile("Korvel_Data.pdb");
        const std::uint8_t handle = Open();
        const std::vector<std::size_t> forward = Forward();
        const std::vector<std::size_t> firstHalf(forward.begin(), forward.begin() + kRecords / 2);
        ExpectRecords(handle, file, firstHalf, c.what);
        c.change(handheld, path);
        ExpectRecords(handle, file, Forward(), c.what);
        pdb::PdbFile expected = file;
        ASSERT_EQ(Write(handle, 1, Bytes{'x'}), 0) << c.what;
        expected.records[0].data = Bytes{'x'};
        ASSERT_EQ(SyncCloseDatabase(handle), 0) << c.what;
        EXPECT_EQ(test::ReadFile(path), expected.Serialize()) << c.what << ": the session's database is saved";
    }
}

// When a changed file cannot be kept as it was, its lost bytes fail the reads and the
// save instead of stopping the process or being taken for records.
TEST(HandheldMappedFile, BytesLostToAFileCutShortFailTheReadsAndTheSave) {
    Handheld handheld;
    const pdb::PdbFile file = LargeDatabase();
    handheld.Put(file);
    const std::string path = handheld.ImageFile("Korvel_Data.pdb");
    test::ScopedEnv faults("KORVEL_FAULTS", "lease-copy-fail");
    const std::uint8_t handle = Open();
    Bytes data;
    ASSERT_EQ(Read(handle, 0, data), 0);
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    EXPECT_EQ(Read(handle, kRecords - 1, data), 2) << "a record past the file's new end";
    EXPECT_EQ(Read(handle, 0, data), 2) << "no record of the file is trusted any more";
    ASSERT_EQ(Write(handle, 1, Bytes{'x'}), 0);
    EXPECT_EQ(SyncCloseDatabase(handle), 14) << "a database whose bytes were lost is not saved";
    EXPECT_EQ(test::ReadFile(path).size(), 100u) << "the file stays as it was";
}

}  // namespace
