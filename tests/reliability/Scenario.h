#pragma once
// What the fault tests of the whole HotSync run share: handheld images together with
// the files an undisturbed HotSync writes from them, a HotSync directory that already
// holds the export and backup of an earlier HotSync, and the texts of the log.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport.h"
#include "tests/reliability/HotSyncChild.h"

namespace reliability {

using test::Bytes;

// The handheld's clock now and at the HotSync before.
constexpr const char* kClock = "3793000000";
constexpr const char* kPreviousClock = "3790000000";

struct Outputs {
    Bytes exportFile;
    Bytes backup;
};

// A handheld image with the files an undisturbed HotSync writes from it (`fresh`),
// and those a HotSync wrote from the same handheld before (`previous`: fewer records,
// an earlier clock), so that every file left after a run is recognisably one or the other.
struct Handheld {
    std::string image;         // as --handheld takes it
    std::string databaseFile;  // the "Korvel Data" file in it
    unsigned records = 0;
    Outputs previous;
    Outputs fresh;
    double freshRunSeconds = 0;  // how long the undisturbed run took
    std::string problem;         // why the handheld could not be made; empty when it was
};

// The bundled sample with a sort-information block added, after three other
// databases in the handheld's database list. Made once per test program.
const Handheld& SmallHandheld();
// A generated handheld of 3,000 records, whose files take many blocks of a disk.
const Handheld& MediumHandheld();
// A generated handheld of 65,000 records and 1,000 exercises (fewer under the
// sanitizers, which are slower): a run takes a few hundred milliseconds.
const Handheld& LargeHandheld();
// Another as large, of 1,000 records fewer: its files differ from the large one's.
const Handheld& OtherLargeHandheld();

enum class FileIs { Previous, Fresh, Missing, Other };
const char* Describe(FileIs state);

// A new HotSync directory holding the previous export and backup of `handheld`, and
// a log beside it that does not exist yet. The directory is `base`/user when a base
// is given (another file system), else in a directory of its own.
class UserDirectory {
public:
    explicit UserDirectory(const Handheld& handheld, const std::string& base = "");

    const std::string& Path() const { return user; }
    // The files as the run names them.
    std::string ExportPath() const { return user + "/KorvelExport.xls"; }
    std::string BackupPath() const { return user + "/Backup/Korvel_DB.pdb"; }
    std::string LogPath() const { return dir / "hotsync.log"; }
    std::string OutputPrefix() const { return dir / "child"; }
    std::vector<std::string> Arguments(const std::string& action = "sync") const;

    FileIs Export() const;
    FileIs Backup() const;
    // The entries of the HotSync log, without the host's line before each run; none when
    // it does not exist.
    std::vector<std::string> LogEntries() const;
    // Files in the directory and in Backup other than the export and the backup.
    std::vector<std::string> Strays() const;
    // The "Wrote PATH" lines a run must print when it replaced these files.
    std::vector<std::string> WroteLines(bool exportWritten, bool backupWritten) const;

private:
    const Handheld& handheld;
    test::TempDir dir;
    std::string user;
};

// Where a desktop-file fault strikes (write-fail=NAME@N, abort=NAME@N): after a
// fixed number of bytes, or counted from the size of the complete new file.
struct Budget {
    enum class Kind { None, Bytes, Half, BeforeEnd };
    Kind kind = Kind::None;
    long long n = 0;

    static Budget None() { return {}; }
    static Budget At(long long bytes) { return {Kind::Bytes, bytes}; }
    static Budget Half() { return {Kind::Half, 0}; }
    static Budget BeforeEnd(long long bytes) { return {Kind::BeforeEnd, bytes}; }

    // The byte count for a file of `size` bytes.
    long long For(std::size_t size) const;
    // Whether the fault strikes before the whole file is written.
    bool Cuts(std::size_t size) const { return kind != Kind::None && For(size) < static_cast<long long>(size); }
    // The fault item for `file`, e.g. "abort=Korvel_DB.pdb@1534"; empty for none.
    std::string Item(const char* fault, const char* file, std::size_t size) const;
    std::string Text() const;
};

// Items joined into one KORVEL_FAULTS value.
std::string Faults(const std::vector<std::string>& items);

// The "Wrote ..." lines of a run's output, in order.
std::vector<std::string> WroteLines(const Outcome& outcome);

// The HotSync log entries of the outcomes a run can have.
namespace entry {
std::string Exported();
std::string OpenFailed(int error);
std::string NotRead();
std::string DesktopOverwrites();
std::string OnlyRead(unsigned read, unsigned reported);
std::string ExportFailed(const UserDirectory& user);
std::string BackupFailed(const UserDirectory& user);
}  // namespace entry

}  // namespace reliability
