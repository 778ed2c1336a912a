// korvel-hotsync's command around the conduit, with a stand-in conduit that logs what a
// case asks for: what would plant a line in the log is refused before anything starts.
// (Whether a workbook follows an export is the conduit's to decide: the end-to-end
// tests of tests/exports check it.)
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel/HotSyncTexts.h"
#include "tools/HotSyncCommand.h"
#include "tests/TestSupport.h"

namespace {

// What the stand-in conduit does in the current case.
struct Stage {
    std::string entry;         // logged, when not empty
    bool replaceExport = false;  // the export is replaced meanwhile, whoever does it
    std::string userDirectory;
    int calls = 0;
};
Stage stage;

extern "C" std::int32_t KORVEL_CDECL StandInConduit(ProgressCallback, SyncProperties* properties) {
    ++stage.calls;
    stage.userDirectory = properties->userDirectory;
    if (stage.replaceExport) {
        test::WriteFile(stage.userDirectory + "/" + korvel::kExportFileName, std::string("another run's"));
    }
    if (!stage.entry.empty()) {
        std::FILE* log = std::fopen(std::getenv("KORVEL_HOTSYNC_LOG"), "ab");
        if (log == nullptr) return 1;
        std::fprintf(log, "%s\n", stage.entry.c_str());
        std::fclose(log);
    }
    return 0;
}

struct Outcome {
    int status = -1;
};

Outcome RunCommand(const hotsync::Options& options) {
    Outcome run;
    hotsync::Environment environment;
    environment.program = "korvel-hotsync";
    environment.loadConduit = [](std::string&) -> hotsync::OpenConduitFunction { return StandInConduit; };
    run.status = hotsync::Run(options, environment);
    return run;
}

hotsync::Options OptionsIn(const test::TempDir& dir) {
    hotsync::Options options;
    options.handheld = std::string(KORVEL_SOURCE_DIR) + "/examples/sample-handheld";
    options.userDirectory = dir / "user";
    options.log = dir / "hotsync.log";
    options.clock = "3900000000";
    return options;
}

// A control character in a path the run marker or the log's name carries is refused
// before the conduit is loaded or any file is made.
TEST(HotSyncCommand, RefusesAPathHoldingAControlCharacter) {
    struct Case {
        const char* what;
        bool inUserDirectory;
        std::string tail;
    };
    const Case cases[] = {
        {"user directory with a fake success line", true,
         std::string("x\n") + korvel::kExportedEntry},
        {"user directory with a tab", true, "a\tb"},
        {"user directory with a carriage return", true, "a\rb"},
        {"log with a line break", false, "a\nb.log"},
        {"log with the byte 0x01", false, "a\x01" "b.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        hotsync::Options options = OptionsIn(dir);
        (c.inUserDirectory ? options.userDirectory : options.log) = dir / c.tail;
        stage = Stage{korvel::kExportedEntry, false, "", 0};
        const Outcome run = RunCommand(options);
        EXPECT_EQ(run.status, hotsync::kExitCannotStart);
        EXPECT_EQ(stage.calls, 0);
        EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{});
    }
}

// No file may grow past `limit` bytes while it lives, as on a full disk: a write past it
// fails (the signal it would send is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before{};
    void (*previousHandler)(int) = SIG_DFL;
};

// A run that cannot start after all (its --log cannot be appended to) leaves no
// directory it made and the log as it was.
TEST(HotSyncCommand, ARefusalLeavesNothingItMade) {
    struct Case {
        const char* what;
        bool logExists;
        std::string log;  // under the test's directory
    };
    const Case cases[] = {
        {"an existing log", true, "hotsync.log"},
        {"a new log in new directories", false, "logs/of/hotsync.log"},
        {"a new log in the new user directory", false, "new/parents/user/hotsync.log"},
    };
    const std::string previous = "--- HotSync 2024-01-01 00:00:00 /old\nKorvel data exported successfully.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        hotsync::Options options = OptionsIn(dir);
        options.userDirectory = dir / "new/parents/user";
        options.log = dir / c.log;
        if (c.logExists) test::WriteFile(options.log, previous);
        stage = Stage{korvel::kExportedEntry, false, "", 0};
        Outcome run;
        {
            const FileSizeLimit full(c.logExists ? previous.size() : 0);
            run = RunCommand(options);
        }
        EXPECT_EQ(run.status, hotsync::kExitCannotStart);
        EXPECT_EQ(stage.calls, 0);
        EXPECT_EQ(test::ListDirectory(dir.Path()),
                  c.logExists ? std::vector<std::string>{"hotsync.log"} : std::vector<std::string>{});
        if (c.logExists) {
            const test::Bytes kept = test::ReadFile(options.log);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), previous);
        }
    }
}

}  // namespace
