/*
 * Builds the handheld images and the reference files the tests compare against. For each handheld
 * an older and a current image are saved in a shared temporary directory and put through one
 * undisturbed HotSync each; the outputs become `previous` and `fresh`. A UserDirectory starts with
 * the previous files, and after a run its Export and Backup are classified by comparing bytes with
 * both sets. A failure while building is kept in `problem`, which a test has to check before it
 * uses the handheld. The remaining functions write fault settings and the output and log lines a
 * run is expected to produce.
 */
#include "tests/reliability/Scenario.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>

#include "bench/images/KorvelImage.h"
#include "pdb/PdbFile.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSample = KORVEL_SOURCE_DIR "/examples/sample-handheld/Korvel_Data.pdb";

// Where the handhelds of this test program live until it ends.
const test::TempDir& Workshop() {
    static test::TempDir workshop;
    return workshop;
}

bool Save(const pdb::PdbFile& file, const std::string& path, std::string& problem) {
    std::string error;
    if (file.Save(path, error)) return true;
    problem = error;
    return false;
}

// A small database to stand beside Korvel Data: three records of two bytes, a letter from 'a' to
// 'c' and a zero, with unique ids 0x500000 to 0x500002.
pdb::PdbFile OtherDatabase(const char* name, std::uint32_t creator) {
    pdb::PdbFile file;
    file.SetName(name);
    file.type = 0x44415441u;  // DATA, as Korvel Data: only the creator tells them apart
    file.creator = creator;
    for (std::uint8_t i = 0; i < 3; ++i) {
        pdb::Record record;
        record.uniqueId = 0x500000u + i;
        record.data = {static_cast<std::uint8_t>('a' + i), 0};
        file.records.push_back(record);
    }
    return file;
}

// One undisturbed HotSync of `image` into a new directory; false with `problem` set
// when it did not write both files.
bool RunUndisturbed(const std::string& image, const char* clock, const std::string& name, Outputs& outputs,
                    std::string& problem, double* seconds = nullptr) {
    // The one name gives the user directory, the log beside it and the prefix of the .out and .err
    // files, so each run in the workshop needs a name of its own.
    const std::string user = Workshop() / name;
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunHotSync({"--handheld", image, "--user-dir", user, "--clock", clock, "--log",
                                        user + ".log"},
                                       "", user);
    if (seconds != nullptr) {
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!outcome.ExitedWith(0)) {
        problem = "the undisturbed HotSync of " + image + " failed: " + outcome.Describe();
        return false;
    }
    outputs.exportFile = test::ReadFile(user + "/KorvelExport.xls");
    outputs.backup = test::ReadFile(user + "/Backup/Korvel_DB.pdb");
    // An exit status of 0 is not enough: an empty reference would make the later comparisons
    // meaningless.
    if (outputs.exportFile.empty() || outputs.backup.empty()) {
        problem = "the undisturbed HotSync of " + image + " wrote no export or no backup";
        return false;
    }
    return true;
}

// Both pairs must differ. StateOf compares with the previous file first, so with equal references
// a newly written file would be reported as FileIs::Previous.
bool Differ(Handheld& handheld) {
    if (handheld.previous.exportFile != handheld.fresh.exportFile &&
        handheld.previous.backup != handheld.fresh.backup) {
        return true;
    }
    handheld.problem = "the previous files of " + handheld.image + " cannot be told from the new ones";
    return false;
}

Handheld MakeSmall() {
    Handheld handheld;
    pdb::PdbFile sample;
    if (!pdb::PdbFile::Load(kSample, sample, handheld.problem)) return handheld;
    // Set before the copy below, so that both images carry the same sort block.
    sample.sortInfo = Bytes{0x00, 0x02, 0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x00, 0x01};
    handheld.records = static_cast<unsigned>(sample.records.size());

    pdb::PdbFile older = sample;
    // Drops the last six records: of 31 the older image keeps the first 25. The sample must hold
    // at least six, since the subtraction is unsigned and would wrap.
    older.records.resize(older.records.size() - 6);
    older.modificationNumber -= 6;

    const std::string image = Workshop() / "small";
    const std::string olderImage = Workshop() / "small-older";
    for (const std::string& directory : {image, olderImage}) {
        fs::create_directories(directory);
        // With these three, Korvel Data is the fourth database of the list, at index 3. The
        // dblist-fail cases count on that position, so adding or removing one here means changing
        // their numbers.
        const pdb::PdbFile others[] = {OtherDatabase("Address DB", 0x61646472u),
                                       OtherDatabase("Date Book", 0x64617465u),
                                       OtherDatabase("Expenses", 0x65787073u)};
        for (const pdb::PdbFile& other : others) {
            if (!Save(other, directory + "/" + other.Name() + ".pdb", handheld.problem)) return handheld;
        }
    }
    handheld.image = image;
    handheld.databaseFile = image + "/Korvel_Data.pdb";
    if (!Save(sample, handheld.databaseFile, handheld.problem) ||
        !Save(older, olderImage + "/Korvel_Data.pdb", handheld.problem)) {
        return handheld;
    }
    // The && stops at the first failure, so `problem` keeps its message. Only the second run is
    // timed, as the tests repeat that one.
    if (RunUndisturbed(olderImage, kPreviousClock, "small-previous", handheld.previous, handheld.problem) &&
        RunUndisturbed(image, kClock, "small-fresh", handheld.fresh, handheld.problem, &handheld.freshRunSeconds)) {
        Differ(handheld);
    }
    return handheld;
}

// A generated handheld; the HotSync before saw 1/13 fewer log entries.
Handheld MakeGenerated(const std::string& name, unsigned records, unsigned exercises) {
    Handheld handheld;
    korvel::ImageShape shape;
    shape.records = records;
    shape.exercises = exercises;
    handheld.records = shape.records;
    handheld.image = Workshop() / (name + "_Korvel_Data.pdb");
    // Here the image is the database file itself, while the image of the small handheld is a
    // directory of databases.
    handheld.databaseFile = handheld.image;
    const std::string olderImage = Workshop() / (name + "_Korvel_Data-older.pdb");
    if (!Save(korvel::MakeKorvelImage(shape), handheld.image, handheld.problem)) return handheld;
    // Only the records beyond the exercises are thinned out: with 3000 records and 300 exercises,
    // 2700 / 13 gives 207, so the older image has 2793. The current image must be saved before
    // this line changes the shape.
    shape.records -= (records - exercises) / 13;
    if (!Save(korvel::MakeKorvelImage(shape), olderImage, handheld.problem)) return handheld;
    if (RunUndisturbed(olderImage, kPreviousClock, name + "-previous", handheld.previous, handheld.problem) &&
        RunUndisturbed(handheld.image, kClock, name + "-fresh", handheld.fresh, handheld.problem,
                       &handheld.freshRunSeconds)) {
        Differ(handheld);
    }
    return handheld;
}

// A file cut short matches neither reference and gives FileIs::Other. So does an empty one,
// because RunUndisturbed refuses empty references.
FileIs StateOf(const std::string& path, const Bytes& previous, const Bytes& fresh) {
    if (!test::FileExists(path)) return FileIs::Missing;
    const Bytes bytes = test::ReadFile(path);
    if (bytes == previous) return FileIs::Previous;
    if (bytes == fresh) return FileIs::Fresh;
    return FileIs::Other;
}

}  // namespace

// Made on the first call and kept, so a test program spends time only on the handhelds it uses. A
// failed build is kept as well, and every later caller sees the same `problem`.
const Handheld& SmallHandheld() {
    static const Handheld handheld = MakeSmall();
    return handheld;
}

const Handheld& MediumHandheld() {
    static const Handheld handheld = MakeGenerated("medium", 3000, 300);
    return handheld;
}

// Has 1000 records fewer than LargeHandheld, and its own name keeps the files of the two apart in
// the workshop.
const Handheld& OtherLargeHandheld() {
    static const Handheld handheld = MakeGenerated("large-other", KORVEL_LARGE_HANDHELD_RECORDS - 1000, 1000);
    return handheld;
}

const Handheld& LargeHandheld() {
    static const Handheld handheld = MakeGenerated("large", KORVEL_LARGE_HANDHELD_RECORDS, 1000);
    return handheld;
}

const char* Describe(FileIs state) {
    switch (state) {
    case FileIs::Previous: return "the previous file";
    case FileIs::Fresh: return "the complete new file";
    case FileIs::Missing: return "missing";
    case FileIs::Other: return "neither the previous nor the complete new file";
    }
    return "?";
}

// Starts with the previous files in place, so a run that writes nothing shows up as
// FileIs::Previous and a lost file as FileIs::Missing. An empty `base` selects the object's own
// temporary directory.
UserDirectory::UserDirectory(const Handheld& handheld, const std::string& base)
    : handheld(handheld), user((base.empty() ? dir.Path() : base) + "/user") {
    fs::create_directories(user + "/Backup");
    test::WriteFile(ExportPath(), handheld.previous.exportFile);
    test::WriteFile(BackupPath(), handheld.previous.backup);
}

// Passes the same clock as the run that made `fresh`. The backup carries dates taken from the
// clock, so with another one a complete backup would not match byte for byte.
std::vector<std::string> UserDirectory::Arguments(const std::string& action) const {
    return {"--handheld", handheld.image, "--user-dir", user, "--action", action,
            "--clock",    kClock,         "--log",      LogPath()};
}

FileIs UserDirectory::Export() const {
    return StateOf(ExportPath(), handheld.previous.exportFile, handheld.fresh.exportFile);
}

FileIs UserDirectory::Backup() const {
    return StateOf(BackupPath(), handheld.previous.backup, handheld.fresh.backup);
}

std::vector<std::string> UserDirectory::LogEntries() const {
    std::vector<std::string> entries;
    // No log counts as no entries, which is what a run killed before its first entry is expected
    // to show.
    if (!test::FileExists(LogPath())) return entries;
    const Bytes bytes = test::ReadFile(LogPath());
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    // The host's own line before each run is no entry.
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("--- HotSync ", 0) != 0) entries.push_back(line);
    }
    return entries;
}

// Lists whatever a run left besides the two expected files, such as a partly written one under
// another name. Names from the Backup directory get its prefix, so a failure message tells where
// they are.
std::vector<std::string> UserDirectory::Strays() const {
    std::vector<std::string> strays;
    for (const std::string& name : test::ListDirectory(user)) {
        if (name != "KorvelExport.xls" && name != "Backup") strays.push_back(name);
    }
    for (const std::string& name : test::ListDirectory(user + "/Backup")) {
        if (name != "Korvel_DB.pdb") strays.push_back("Backup/" + name);
    }
    return strays;
}

// The export comes before the backup because the tests compare this list, order included, with the
// lines the program printed.
std::vector<std::string> UserDirectory::WroteLines(bool exportWritten, bool backupWritten) const {
    std::vector<std::string> lines;
    if (exportWritten) lines.push_back("Wrote " + ExportPath());
    if (backupWritten) lines.push_back("Wrote " + BackupPath());
    return lines;
}

// For a file of 1001 bytes, Half gives 500 and BeforeEnd with n = 1 gives 1000, while Bytes gives
// n whatever the size.
long long Budget::For(std::size_t size) const {
    const auto whole = static_cast<long long>(size);
    switch (kind) {
    case Kind::None: return whole;
    case Kind::Bytes: return n;
    case Kind::Half: return whole / 2;
    case Kind::BeforeEnd: return whole - n;
    }
    return whole;
}

// Half of a 1001-byte export with the fault "abort" gives "abort=KorvelExport.xls@500". Kind::None
// gives an empty string, which Faults skips.
std::string Budget::Item(const char* fault, const char* file, std::size_t size) const {
    if (kind == Kind::None) return std::string();
    return std::string(fault) + "=" + file + "@" + std::to_string(For(size));
}

std::string Budget::Text() const {
    switch (kind) {
    case Kind::None: return "no fault";
    case Kind::Bytes: return "after " + std::to_string(n) + " bytes";
    case Kind::Half: return "half way";
    case Kind::BeforeEnd: return n == 0 ? "after the whole file" : std::to_string(n) + " bytes before the end";
    }
    return "?";
}

// Skipping empty items avoids stray commas: "" and "read-fail=5" give just "read-fail=5". If all
// are empty the result is too, and HotSyncChild then sets no KORVEL_FAULTS.
std::string Faults(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items) {
        if (item.empty()) continue;
        if (!all.empty()) all += ",";
        all += item;
    }
    return all;
}

std::vector<std::string> WroteLines(const Outcome& outcome) {
    std::vector<std::string> lines;
    std::istringstream text(outcome.out);
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("Wrote ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

namespace entry {

// Begins with a space because it follows a full stop. It is built during static initialisation, so
// the functions using it should be called from a running test, not from the initialiser of a
// global in another source file.
const std::string kKept = " KorvelExport.xls was left as it was.";

std::string Exported() { return "Korvel data exported successfully."; }
std::string OpenFailed(int error) { return "Couldn't open database Korvel Data, error " + std::to_string(error); }
std::string NotRead() { return "Korvel data not exported: the handheld database could not be read." + kKept; }
std::string DesktopOverwrites() {
    return "Korvel data not exported: Desktop overwrites handheld was chosen." + kKept;
}
std::string OnlyRead(unsigned read, unsigned reported) {
    return "Korvel data not exported: only " + std::to_string(read) + " of " + std::to_string(reported) +
           " records could be read." + kKept;
}
// This entry and the next contain a full path, so their text can be made only once the test has
// its UserDirectory.
std::string ExportFailed(const UserDirectory& user) {
    return "Korvel data export failed: " + user.ExportPath() + " could not be written.";
}
std::string BackupFailed(const UserDirectory& user) {
    return "Korvel backup failed: " + user.BackupPath() + " was left as it was.";
}

}  // namespace entry

}  // namespace reliability
