// One HotSync through OpenConduit against the emulated handheld: which files it
// writes, which it leaves as they were, and exactly what it tells the HotSync log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "abi/ConduitExports.h"
#include "platform/FileReplacement.h"
#include "databases/DatabaseManager.h"
#include "handheld/Emulator.h"
#include "korvel/Records.h"
#include "pdb/PdbFile.h"
#include "platform/Platform.h"
#include "tests/HandheldFixture.h"
#include "tests/TestSupport.h"

namespace {

using namespace std::string_literals;

using handheld_test::ExpectedBackup;
using handheld_test::kCreator;
using handheld_test::kType;

// The count is of seconds from 1 January 1904: 43893 days of 86400 seconds, plus 66600 for 18:30.
// It is above the largest signed 32-bit value, so it has to stay unsigned.
constexpr std::uint32_t kMarch4th = 3792421800u;  // 4 March 2024, 18:30
constexpr std::uint32_t kMarch5th = kMarch4th + 86400;

// These texts are compared whole with the log and the progress calls, so a change of wording in
// the conduit has to be made here too.
const std::string kProgress = "Exporting Korvel data to file...";
const std::string kExported = "Korvel data exported successfully.";
const std::string kNotOpened =
    "Korvel data not exported: the handheld database could not be read. KorvelExport.xls was left as it was.";
const std::string kDesktopOverwrites =
    "Korvel data not exported: Desktop overwrites handheld was chosen. KorvelExport.xls was left as it was.";

// What the progress callback was given, in order.
std::vector<std::string> progressTexts;

// Linkage and calling convention have to match what ProgressCallback expects, since OpenConduit
// calls this through a pointer. A null text is recorded as "(null)" so that such a call still
// shows up in the comparison.
extern "C" std::int32_t KORVEL_CDECL RecordProgress(const char* text) {
    progressTexts.emplace_back(text != nullptr ? text : "(null)");
    return 0;
}

// Sets the bit of each named column in that column's mask byte; Pos Weight and Reps, 0x40 and 0x02
// of byte 1, give 0x42 there. The headers must exist, because the index is used unchecked. The
// cast is needed as the OR of two bytes is an int.
korvel::FieldMask MaskOf(std::initializer_list<const char*> headers) {
    korvel::FieldMask mask{};
    for (const char* header : headers) {
        const korvel::Column& column = korvel::kColumns[korvel::ColumnIndex(header)];
        mask[column.maskByte] = static_cast<std::uint8_t>(mask[column.maskByte] | column.bit);
    }
    return mask;
}

// The id is the record's own unique id, and it is what a log entry names in its exerciseId; the
// two must agree for an entry to be exported under its exercise.
pdb::Record Exercise(std::uint32_t id, const char* name, std::initializer_list<const char*> columns) {
    korvel::ExerciseDefinition exercise;
    exercise.name = name;
    exercise.mask = MaskOf(columns);
    return {korvel::kExerciseCategory, id, korvel::EncodeExercise(exercise)};
}

// Encoding depends on the set count matching the lists in the entry. A mismatch fails the test
// with the encoder's message, though a record is still returned.
pdb::Record Entry(std::uint32_t id, const korvel::LogEntry& entry) {
    pdb::Bytes data;
    std::string error;
    EXPECT_TRUE(korvel::EncodeLogEntry(entry, data, error)) << error;
    return {korvel::kLogCategory, id, std::move(data)};
}

std::size_t Column(const char* header) { return korvel::ColumnIndex(header); }

// Builds the log database with every header field fixed, dates included, so that a backup can be
// compared byte for byte with ExpectedBackup. Only the records and the creator vary; tests that
// need another name or type change the result.
pdb::PdbFile KorvelData(std::vector<pdb::Record> records, std::uint32_t creator = kCreator) {
    pdb::PdbFile file;
    file.SetName("Korvel Data");
    file.attributes = 0x0008;
    file.version = 1;
    file.creationDate = 0xA0000001;
    file.modificationDate = 0xA0000002;
    file.backupDate = 0xA0000003;
    file.modificationNumber = 87;
    file.creator = creator;
    file.type = kType;
    file.uniqueIdSeed = 0x123;
    // Three categories are in use, in the order Unfiled, Log, Exercises; the other names and ids
    // keep their defaults.
    korvel::CategoryBlock categories;
    categories.names[0] = "Unfiled";
    categories.names[1] = "Log";
    categories.names[2] = "Exercises";
    categories.ids = {0, 1, 2};
    pdb::Bytes block;
    std::string error;
    EXPECT_TRUE(korvel::EncodeCategories(categories, block, error)) << error;
    file.appInfo = block;
    file.records = std::move(records);
    return file;
}

// Two exercises and one entry of each: three records, then the second entry.
pdb::PdbFile Sample() {
    korvel::LogEntry bench;
    bench.date = kMarch4th;
    bench.exerciseId = 1001;
    bench.setCount = 2;
    bench.values[Column("Pos Weight")].reals = {60, 62.5};
    bench.values[Column("Reps")].integers = {10, 8};
    korvel::LogEntry check;
    check.date = kMarch5th;
    check.exerciseId = 1002;
    // The stored count 0xFFFF means a single set, and the export prints it as 1.
    check.setCount = 0xFFFF;
    check.values[Column("HR Resting")].reals = {52};
    check.values[Column("Notes")].text = "slept well";
    // The order matters to the faults below: exercises come first, so a reading that stops after
    // three records has both exercises and the bench entry but not the second entry.
    return KorvelData({Exercise(1001, "Bench Press", {"Pos Weight", "Reps"}),
                       Exercise(1002, "Morning Check", {"HR Resting", "Notes"}), Entry(2001, bench),
                       Entry(2002, check)});
}

// Every cell ends with a zero byte and a tab, and the values of several sets are joined by colons,
// as in 60:62.5. The `s` at the end applies to all the joined literals and makes them one string
// that keeps its zero bytes; without it the text would end after "Korvel Data".
const std::string kSampleExport =
    "Korvel Data\0\t"
    "\n\nBench Press\0\t\n"
    "Date\0\tSets\0\tPos Weight\0\tReps\0\t\n"
    "3/4/2024\0\t2\0\t60:62.5\0\t10:8\0\t\n"
    "\n\nMorning Check\0\t\n"
    "Date\0\tSets\0\tHR Resting\0\tNotes\0\t\n"
    "3/5/2024\0\t1\0\t52\0\tslept well\0\t\n"s;

// Both texts differ from anything a run writes, so finding them afterwards proves that the file
// was not replaced.
const std::string kPreviousExport = "the export of the HotSync before";
const std::string kPreviousBackup = "the backup of the HotSync before";

// A handheld image, a user directory holding the files of an earlier HotSync, and the
// HotSync log and call log of the emulated libraries, for the life of the object.
class HotSync {
public:
    // The log's path comes from the handheld's directory, so `handheld` has to be built before
    // `logEnv`. The order of the member declarations decides that, not the order written here.
    explicit HotSync(const std::vector<pdb::PdbFile>& databases, const char* faults = nullptr)
        : handheld(databases),
          faultsEnv("KORVEL_FAULTS", faults),
          logEnv("KORVEL_HOTSYNC_LOG", (handheld.Dir() / "hotsync.log").c_str()) {
        // The Backup folder must exist before the earlier backup can be written into it.
        _mkdir(BackupDir().c_str());
        test::WriteFile(ExportPath(), kPreviousExport);
        test::WriteFile(BackupPath(), kPreviousBackup);
        // The recorded texts are shared by all tests in the process, so each new object starts
        // them afresh. Further runs on the same object add to them.
        progressTexts.clear();
    }

    // Call this before Run. The field is cleared and at most its size less one is copied, so it
    // stays terminated and a longer path is cut. ExportPath and BackupPath read the field anew on
    // each call and follow the change, but nothing is created or written at the new place.
    void SetUserDirectory(const std::string& path) {
        SyncProperties& properties = *handheld.Properties();
        std::memset(properties.userDirectory, 0, sizeof properties.userDirectory);
        std::strncpy(properties.userDirectory, path.c_str(), sizeof properties.userDirectory - 1);
    }
    std::string UserDirectory() const { return handheld.Properties()->userDirectory; }
    std::string Inside() const { return handheld.Dir().Path(); }
    std::string ExportPath() const { return UserDirectory() + kPathSeparator + "KorvelExport.xls"; }
    std::string BackupDir() const { return UserDirectory() + kPathSeparator + "Backup"; }
    std::string BackupPath() const { return BackupDir() + kPathSeparator + "Korvel_DB.pdb"; }

    // The sync type goes into the same properties that OpenConduit receives and may change, which
    // is why SyncTypeAfter reads it back from there. Passing nullptr as `progress` tests the
    // refusal of a missing callback.
    std::int32_t Run(std::int32_t syncType, ProgressCallback progress = RecordProgress) {
        handheld.Properties()->syncType = syncType;
        return OpenConduit(progress, handheld.Properties());
    }
    std::int32_t SyncTypeAfter() const { return handheld.Properties()->syncType; }

    std::vector<std::string> LogEntries() const { return handheld_test::ReadLines(handheld.Dir() / "hotsync.log"); }
    // The logged calls of the sync library, every one or those of one operation.
    std::vector<std::string> Calls(const std::string& operation = "") const { return handheld.Calls(operation); }
    // The string is built from the byte range, so the zero bytes of an export or a backup are
    // kept.
    std::string Contents(const std::string& path) const {
        const test::Bytes bytes = test::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    // This must stay the first member: the initialisers of the other two run after it, and logEnv
    // uses its directory. Destruction goes the other way, so both variables are restored before
    // the handheld goes.
    handheld_test::Handheld handheld;
    test::ScopedEnv faultsEnv;
    test::ScopedEnv logEnv;
};

// Expected contents of a file after the run: the earlier HotSync's, new bytes, or none.
struct FileAfter {
    // `bytes` counts only for kNew; a kept file is compared with the earlier contents that
    // ExpectFile is given.
    enum Kind { kKept, kNew, kAbsent } kind;
    std::string bytes;
};
const FileAfter kKept{FileAfter::kKept, ""};
FileAfter New(const std::string& bytes) { return {FileAfter::kNew, bytes}; }
FileAfter New(const pdb::Bytes& bytes) { return {FileAfter::kNew, std::string(bytes.begin(), bytes.end())}; }

// `inTheWay`: whether a directory stood at the file's name before the run.
void ExpectFile(const HotSync& run, const std::string& path, const std::string& previous, const FileAfter& after,
                bool inTheWay, const char* what) {
    // The same checks serve both the export and the backup, so the trace says which of the two
    // failed.
    SCOPED_TRACE(what);
    switch (after.kind) {
    case FileAfter::kKept:
        // A directory has no contents to compare. That the file put inside it is still there shows
        // that the run neither removed nor emptied it.
        if (inTheWay) {
            EXPECT_TRUE(test::FileExists(path + kPathSeparator + "inside"));
        } else {
            EXPECT_EQ(run.Contents(path), previous);
        }
        break;
    case FileAfter::kNew:
        // Both sides are made printable, because the files hold zero bytes and tabs that would
        // garble a failure message.
        EXPECT_EQ(test::Printable(test::ToBytes(run.Contents(path))), test::Printable(test::ToBytes(after.bytes)));
        break;
    case FileAfter::kAbsent:
        EXPECT_FALSE(test::FileExists(path));
        break;
    }
    // Neither a kept nor a replaced file leaves a temporary file behind.
    const std::size_t slash = path.rfind(kPathSeparator);
    // Temporary names are recognised relative to the target's own name, so the path is split at
    // its last separator and every entry beside the target is tested. `writer` only takes the
    // extra result of the call.
    const std::string name = path.substr(slash + 1);
    unsigned long writer = 0;
    for (const std::string& entry : test::ListDirectory(path.substr(0, slash))) {
        EXPECT_FALSE(FileReplacement::IsTemporaryName(entry.c_str(), name.c_str(), &writer)) << entry;
    }
}

// Every database the run opened it closed again.
void ExpectDatabasesClosed(const HotSync& run) {
    // Only opens that succeeded count, as a failed one leaves nothing to close. The spaces around
    // "result=0" keep the match to that whole field.
    std::size_t opened = 0;
    for (const std::string& call : run.Calls("SyncOpenDatabase")) {
        if (call.find(" result=0 ") != std::string::npos) ++opened;
    }
    EXPECT_EQ(run.Calls("SyncCloseDatabase").size(), opened);
}

TEST(HotSyncRun, LogsExactlyWhatBecameOfTheExportAndTheBackup) {
    const pdb::PdbFile sample = Sample();
    const pdb::PdbFile empty = KorvelData({});
    // Holds the same valid records under another name, so a run that found its database by creator
    // or type instead of by name would wrongly export it.
    pdb::PdbFile other = Sample();
    other.SetName("Other Data");
    // Databases that open by the name "Korvel Data" but are not the exercise log.
    const pdb::PdbFile strangeCreator = KorvelData(Sample().records, FourCharCode("KoRx"));
    pdb::PdbFile strangeType = Sample();
    strangeType.type = FourCharCode("DATX");
    // The last byte of this creator is zero, so it cannot be shown as four characters, and the log
    // is expected to give it in hexadecimal.
    const pdb::PdbFile unprintable = KorvelData(Sample().records, 0x4B6F5200);
    // Name, creator and type are all those of the real log, so only the resource attribute can
    // cause the refusal.
    pdb::PdbFile resources;
    resources.SetName("Korvel Data");
    resources.attributes = pdb::kResourceDatabase;
    resources.creator = kCreator;
    resources.type = kType;
    resources.resources.push_back(pdb::Resource{FourCharCode("tSTR"), 1000, test::ToBytes("a resource")});
    auto foreign = [](const std::string& what) {
        return "Korvel data not exported: the database Korvel Data on the handheld is not the exercise log (" + what +
               "). KorvelExport.xls was left as it was.";
    };

    // In the user directory, before the run.
    // A directory at the file's name, which no new file can be moved over.
    auto block = [](const std::string& target) {
        // The earlier file has to go before a directory can take its name. The file "inside" keeps
        // the directory from being empty and is also the mark by which the loop below and
        // ExpectFile recognise a blocked target.
        std::remove(target.c_str());
        _mkdir(target.c_str());
        test::WriteFile(target + kPathSeparator + "inside", "x");
    };
    auto exportBlocked = [block](HotSync& run) { block(run.ExportPath()); };
    auto backupBlocked = [block](HotSync& run) { block(run.BackupPath()); };
    auto userDirThroughAFile = [](HotSync& run) {
        // A path that leads through a plain file can never become a directory, so both the export
        // and the backup must fail, and neither file can exist afterwards.
        test::WriteFile(run.Inside() + kPathSeparator + "plain", "a file");
        run.SetUserDirectory(run.Inside() + kPathSeparator + "plain" + kPathSeparator + "user");
    };

    struct Case {
        const char* what;
        std::vector<pdb::PdbFile> databases;
        const char* faults;
        std::int32_t syncType;
        std::function<void(HotSync&)> prepare;
        // Filled in with the run's user directory.
        std::function<std::vector<std::string>(const HotSync&)> entries;
        FileAfter exportAfter;
        FileAfter backupAfter;
        std::int32_t syncTypeAfter;
    };
    // For entries that do not depend on the run's paths. The list is captured by value because the
    // returned function outlives the argument.
    auto only = [](const std::vector<std::string>& entries) {
        return [entries](const HotSync&) { return entries; };
    };
    // The message holds the full path, which is known only once the run has its own directory, so
    // these texts are made from the run and not stored in the table.
    auto exportFailed = [](const HotSync& run) {
        return "Korvel data export failed: " + run.ExportPath() + " could not be written.";
    };
    auto backupFailed = [](const HotSync& run) {
        return "Korvel backup failed: " + run.BackupPath() + " was left as it was.";
    };
    // The expected error numbers come from the emulator's constants, so the table follows them if
    // they change.
    const std::string notFound = std::to_string(handheld::kSyncErrorNotFound);
    const std::string injected = std::to_string(handheld::kSyncErrorInjected);

    // Each row gives the databases, the fault, the sync type, the preparation, the exact log
    // entries, the state of both files and the sync type afterwards. When the database cannot be
    // opened, type 0 comes back as 3, desktop overwrites handheld, while 2 stays 2. Incomplete
    // readings, foreign databases and failed writes leave the type as it was. Export and backup
    // are judged apart: with "read-fail=1" the export is kept but the backup is new.
    const Case cases[] = {
        {"all read, export and backup written", {sample}, nullptr, 0, nullptr, only({kExported}),
         New(kSampleExport), New(ExpectedBackup(sample)), 0},
        {"the second synchronize code", {sample}, nullptr, 1, nullptr, only({kExported}),
         New(kSampleExport), New(ExpectedBackup(sample)), 1},
        {"handheld overwrites desktop runs like synchronize", {sample}, nullptr, 2, nullptr, only({kExported}),
         New(kSampleExport), New(ExpectedBackup(sample)), 2},
        {"a database without records", {empty}, nullptr, 0, nullptr, only({kExported}),
         New("Korvel Data\0\t"s), New(ExpectedBackup(empty)), 0},
        {"no database Korvel Data on the handheld", {other}, nullptr, 0, nullptr,
         only({"Couldn't open database Korvel Data, error " + notFound, kNotOpened}), kKept, kKept, 3},
        {"absent, with handheld overwrites desktop", {other}, nullptr, 2, nullptr,
         only({"Couldn't open database Korvel Data, error " + notFound, kNotOpened}), kKept, kKept, 2},
        {"a handheld without any database", {}, nullptr, 0, nullptr,
         only({"Couldn't open database Korvel Data, error " + notFound, kNotOpened}), kKept, kKept, 3},
        // In the handheld's list, so the backup gets as far as opening it: once more
        // it cannot, and says nothing of it.
        {"the database fails to open", {sample}, "open-fail=Korvel Data", 0, nullptr,
         only({"Couldn't open database Korvel Data, error " + injected, kNotOpened}), kKept, kKept, 3},
        {"desktop overwrites handheld reads no record", {sample}, nullptr, 3, nullptr, only({kDesktopOverwrites}),
         kKept, New(ExpectedBackup(sample)), 3},
        {"reading stops early, the backup reads it all", {sample}, "read-fail=1", 0, nullptr,
         only({"Korvel data not exported: only 1 of 4 records could be read. KorvelExport.xls was left as it was."}),
         kKept, New(ExpectedBackup(sample)), 0},
        {"reading stops early for good",
         {sample},
         "read-fail-always=3",
         0,
         nullptr,
         [backupFailed](const HotSync& run) {
             // The fault also strikes the backup's own reading, so neither file is replaced and
             // each failure has its entry, the export's first.
             return std::vector<std::string>{
                 "Korvel data not exported: only 3 of 4 records could be read. KorvelExport.xls was left as it was.",
                 backupFailed(run)};
         },
         kKept,
         kKept,
         0},
        // Without the record count no reading can be called complete, nor "N of M".
        {"the record count cannot be read",
         {sample},
         "count-fail",
         0,
         nullptr,
         [backupFailed](const HotSync& run) { return std::vector<std::string>{kNotOpened, backupFailed(run)}; },
         kKept,
         kKept,
         0},
        {"the export file cannot be written", {sample}, nullptr, 0, exportBlocked,
         [exportFailed](const HotSync& run) { return std::vector<std::string>{exportFailed(run)}; }, kKept,
         New(ExpectedBackup(sample)), 0},
        {"the backup file cannot be written", {sample}, nullptr, 0, backupBlocked,
         [backupFailed](const HotSync& run) { return std::vector<std::string>{kExported, backupFailed(run)}; },
         New(kSampleExport), kKept, 0},
        // Nothing is read from a foreign database of the name, nor backed up as the log.
        {"another creator", {strangeCreator}, nullptr, 0, nullptr, only({foreign("creator KoRx, type DATA")}), kKept,
         kKept, 0},
        {"another type", {strangeType, other}, nullptr, 0, nullptr, only({foreign("creator KoRv, type DATX")}), kKept,
         kKept, 0},
        {"a creator that is no text", {unprintable}, nullptr, 0, nullptr,
         only({foreign("creator 0x4B6F5200, type DATA")}), kKept, kKept, 0},
        {"a resource database", {resources}, nullptr, 0, nullptr, only({foreign("a resource database")}), kKept, kKept,
         0},
        {"another creator, desktop overwrites handheld", {strangeCreator}, nullptr, 3, nullptr,
         only({foreign("creator KoRx, type DATA")}), kKept, kKept, 3},
        // What the list cannot vouch for is not read either.
        {"the database list cannot be read", {sample}, "dblist-fail", 0, nullptr, only({kNotOpened}), kKept, kKept,
         0},
        // The reading does not need the category block; the backup's second read of it fails.
        {"a block of the backup cannot be read", {sample}, "appinfo-fail=2", 0, nullptr,
         [backupFailed](const HotSync& run) { return std::vector<std::string>{kExported, backupFailed(run)}; },
         New(kSampleExport), kKept, 0},
        {"desktop overwrites handheld, the backup fails", {sample}, nullptr, 3, backupBlocked,
         [backupFailed](const HotSync& run) { return std::vector<std::string>{kDesktopOverwrites, backupFailed(run)}; },
         kKept, kKept, 3},
        {"a user directory that cannot be made", {sample}, nullptr, 0, userDirThroughAFile,
         [exportFailed, backupFailed](const HotSync& run) {
             return std::vector<std::string>{exportFailed(run), backupFailed(run)};
         },
         FileAfter{FileAfter::kAbsent, ""}, FileAfter{FileAfter::kAbsent, ""}, 0},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each row gives it its own files, log and call log, so no row sees
        // what another left.
        HotSync run(c.databases, c.faults);
        if (c.prepare) c.prepare(run);
        // Looked up after `prepare` has placed the directories and before the run, so that
        // ExpectFile knows which check applies even if the run were to remove them.
        const bool exportBlocked = test::FileExists(run.ExportPath() + kPathSeparator + "inside");
        const bool backupBlocked = test::FileExists(run.BackupPath() + kPathSeparator + "inside");
        // The result is 0 in every row: a failed export or backup is reported through the log, not
        // through the return value.
        EXPECT_EQ(run.Run(c.syncType), 0);
        EXPECT_EQ(progressTexts, std::vector<std::string>{kProgress});
        // The whole list is compared, so an additional entry, a missing one or a different order
        // fails the row.
        EXPECT_EQ(run.LogEntries(), c.entries(run));
        ExpectFile(run, run.ExportPath(), kPreviousExport, c.exportAfter, exportBlocked, "KorvelExport.xls");
        ExpectFile(run, run.BackupPath(), kPreviousBackup, c.backupAfter, backupBlocked, "Backup/Korvel_DB.pdb");
        EXPECT_EQ(run.SyncTypeAfter(), c.syncTypeAfter);
        ExpectDatabasesClosed(run);
    }
}

TEST(HotSyncRun, DesktopOverwritesHandheldReadsRecordsOnlyForTheBackup) {
    HotSync run({Sample()});
    EXPECT_EQ(run.Run(kSyncDesktopOverwrites), 0);
    // The database is opened once, read once by index per record (by the backup,
    // after it found the database in the list), and closed at the end.
    const std::vector<std::string> calls = run.Calls();
    ASSERT_FALSE(calls.empty());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(calls.front().rfind("SyncOpenDatabase name=\"Korvel Data\"", 0), 0u) << calls.front();
    EXPECT_EQ(calls.back().rfind("SyncCloseDatabase", 0), 0u) << calls.back();
    // The number of calls serves as "not found yet", as no index reaches it. If the list was never
    // read, listRead keeps that value and cannot be less than firstRead, so the check below fails.
    std::size_t firstRead = calls.size();
    std::size_t listRead = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (firstRead == calls.size() && calls[i].rfind("SyncReadRecordAt", 0) == 0) firstRead = i;
        if (listRead == calls.size() && calls[i].rfind("SyncReadDatabaseList", 0) == 0) listRead = i;
    }
    EXPECT_LT(listRead, firstRead);
    // One call for each of the sample's four records: a second pass, as an export would need,
    // would double the number.
    EXPECT_EQ(run.Calls("SyncReadRecordAt").size(), 4u);
    EXPECT_EQ(run.Calls("SyncOpenDatabase").size(), 1u);
}

TEST(HotSyncRun, DoNothingTouchesNothing) {
    HotSync run({Sample()});
    // Taken after the constructor has placed the earlier files, so the listing afterwards must
    // match them exactly.
    const std::vector<std::string> userFiles = test::ListDirectory(run.UserDirectory());
    EXPECT_EQ(run.Run(kSyncDoNothing), 0);
    EXPECT_TRUE(progressTexts.empty());
    EXPECT_TRUE(run.LogEntries().empty());
    // The message is evaluated only when the check fails, and then there is at least one call for
    // front() to return.
    EXPECT_TRUE(run.Calls().empty()) << run.Calls().front();
    EXPECT_EQ(test::ListDirectory(run.UserDirectory()), userFiles);
    EXPECT_EQ(run.Contents(run.ExportPath()), kPreviousExport);
    EXPECT_EQ(run.Contents(run.BackupPath()), kPreviousBackup);
    EXPECT_EQ(run.SyncTypeAfter(), kSyncDoNothing);
}

TEST(HotSyncRun, RefusesANullCallbackOrRecordAndTouchesNothing) {
    // Do-nothing is included to show that the arguments are checked before the sync type: a null
    // callback is refused with -1 even where nothing would have been done.
    for (const std::int32_t syncType : {kSyncSynchronize, kSyncDoNothing}) {
        SCOPED_TRACE(syncType);
        HotSync run({Sample()});
        EXPECT_EQ(run.Run(syncType, nullptr), -1);
        EXPECT_TRUE(run.LogEntries().empty());
        EXPECT_TRUE(run.Calls().empty());
        EXPECT_EQ(run.Contents(run.ExportPath()), kPreviousExport);
        EXPECT_EQ(run.Contents(run.BackupPath()), kPreviousBackup);
        // The refusal leaves the properties alone too, unlike a failed open, which can change the
        // sync type.
        EXPECT_EQ(run.SyncTypeAfter(), syncType);
    }
    HotSync run({Sample()});
    // Called directly, because Run always passes the handheld's properties. The callback is valid
    // here, and it must still not be called.
    EXPECT_EQ(OpenConduit(RecordProgress, nullptr), -1);
    EXPECT_TRUE(progressTexts.empty());
    EXPECT_TRUE(run.LogEntries().empty());
    EXPECT_TRUE(run.Calls().empty());
}

TEST(HotSyncRun, ASecondRunReplacesBothFilesWithTheSameBytes) {
    HotSync run({Sample()});
    ASSERT_EQ(run.Run(kSyncSynchronize), 0);
    const std::string firstExport = run.Contents(run.ExportPath());
    const std::string firstBackup = run.Contents(run.BackupPath());
    // The same object is used again, so this run finds the files of the first one in place and has
    // to replace them.
    ASSERT_EQ(run.Run(kSyncSynchronize), 0);
    EXPECT_EQ(run.Contents(run.ExportPath()), firstExport);
    EXPECT_EQ(run.Contents(run.BackupPath()), firstBackup);
    // The log is appended to and not started anew, so both runs leave their entry; the progress
    // texts likewise add up, as only the constructor clears them.
    EXPECT_EQ(run.LogEntries(), (std::vector<std::string>{kExported, kExported}));
    EXPECT_EQ(progressTexts, (std::vector<std::string>{kProgress, kProgress}));
    // The full listings show that two replacements left no temporary or set-aside file in either
    // directory.
    EXPECT_EQ(test::ListDirectory(run.UserDirectory()), (std::vector<std::string>{"Backup", "KorvelExport.xls"}));
    EXPECT_EQ(test::ListDirectory(run.BackupDir()), std::vector<std::string>{"Korvel_DB.pdb"});
}

}  // namespace
