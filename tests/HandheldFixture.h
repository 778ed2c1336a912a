#pragma once
// The emulated handheld as the tests of the sync library, the backup, the write-back
// and the HotSync run set it up: an image directory and a HotSync user directory,
// served to this process with a call log, a fixed clock and no faults.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "databases/HandheldDatabase.h"
#include "pdb/PdbFile.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace handheld_test {

constexpr std::uint32_t kCreator = FourCharCode("KoRv");
constexpr std::uint32_t kType = FourCharCode("DATA");
constexpr std::uint32_t kClock = 3600000000u;
constexpr const char* kClockText = "3600000000";

// A record database of "Korvel Data"'s creator (unless another is given) and type,
// with every other header field zero.
pdb::PdbFile Database(const std::string& name, std::vector<pdb::Record> records = {},
                      std::uint32_t creator = kCreator);
// `size` bytes that differ from their neighbours, so that a shifted or cut copy shows.
pdb::Bytes Filled(std::size_t size, std::uint8_t seed);
// The big-endian 32-bit value at `offset`, or 0xDEADBEEF past the end.
std::uint32_t U32At(const pdb::Bytes& bytes, std::size_t offset);
// What the backup of `source` must hold: the same database with all three dates at
// the handheld's clock and a unique-ID seed of 0.
pdb::Bytes ExpectedBackup(pdb::PdbFile source);
// The value of `key` in one call log line.
std::string Field(const std::string& line, const std::string& key);
// One SyncReadRecordAt call as a test expects it: the index, the buffer size offered,
// and whether it read the record.
struct RecordRead {
    std::string index;
    std::string buffer;
    bool ok;
};
// Checks the SyncReadRecordAt calls of the call log against `expected`, in order.
void ExpectRecordReads(const std::vector<std::string>& calls, const std::vector<RecordRead>& expected);
// Has the emulator read the image's files anew at its next call, for a test that has
// changed them (the emulator holds an image as it first read it).
void ReloadImage();
// The lines of a text file; a last line without its end is marked "(no line end)".
std::vector<std::string> ReadLines(const std::string& path);

class Handheld {
public:
    Handheld();
    // Saves the databases into the image as db0.pdb, db1.pdb, ...
    explicit Handheld(const std::vector<pdb::PdbFile>& databases);
    Handheld(const Handheld&) = delete;
    Handheld& operator=(const Handheld&) = delete;

    const test::TempDir& Dir() const { return dir; }
    std::string ImageDir() const { return dir / "image"; }
    std::string ImageFile(const std::string& name) const { return ImageDir() + kPathSeparator + name; }
    // The file of the i-th database given to the constructor.
    std::string DatabaseFile(std::size_t i) const { return ImageFile("db" + std::to_string(i) + ".pdb"); }
    std::string UserDir() const { return dir / "user"; }
    std::string UserFile(const std::string& name) const { return UserDir() + kPathSeparator + name; }
    std::string BackupDir() const { return UserFile("Backup"); }
    std::string BackupFile(const std::string& name = "Korvel_DB.pdb") const {
        return BackupDir() + kPathSeparator + name;
    }
    // The host's properties, with the user directory above.
    SyncProperties* Properties() { return &properties; }
    const SyncProperties* Properties() const { return &properties; }

    // Saves the database into the image, and has the emulator read the image anew.
    void Put(const pdb::PdbFile& file, const std::string& name = "Korvel_Data.pdb") const;
    // The database file as it is on disk now.
    pdb::PdbFile Load(const std::string& name = "Korvel_Data.pdb") const;

    // Every logged call, or those of one operation, in order.
    std::vector<std::string> Calls(const std::string& operation = std::string()) const;
    void ClearCalls() const;

private:
    test::TempDir dir;
    test::ScopedEnv imageEnv;
    test::ScopedEnv callLogEnv;
    test::ScopedEnv clockEnv;
    test::ScopedEnv faultsEnv;
    SyncProperties properties{};
};

// "Korvel Data" (or `name`) as the HotSync run sets it up; it remembers every record ID
// change it is told of, and is closed and emptied when it goes, so that the emulator
// serves the next test's image.
class KorvelDatabase : public HandheldDatabase {
public:
    // Without the host's properties, as a read needs none.
    KorvelDatabase();
    explicit KorvelDatabase(Handheld& handheld, const char* name = "Korvel Data");
    ~KorvelDatabase() override;
    void OnRecordIdChanged(std::uint32_t oldId, std::uint32_t newId) override;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> idChanges;
};

}  // namespace handheld_test
