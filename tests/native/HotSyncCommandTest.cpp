// korvel-hotsync's command around the conduit, with a stand-in conduit that logs what a
// case asks for and may have the export replaced meanwhile, as another run into the same
// directory would: what the command then reports and writes comes from this run's own
// log entries, and what would plant a line in the log is refused before anything starts.
#include <gtest/gtest.h>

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
    int workbooks = 0;
};

Outcome RunCommand(const hotsync::Options& options) {
    Outcome run;
    hotsync::Environment environment;
    environment.program = "korvel-hotsync";
    environment.loadConduit = [](std::string&) -> hotsync::OpenConduitFunction { return StandInConduit; };
    environment.writeWorkbook = [&run](const std::string&, const std::string& target, std::string&) {
        ++run.workbooks;
        test::WriteFile(target, std::string("workbook"));
        return true;
    };
    run.status = hotsync::Run(options, environment);
    return run;
}

hotsync::Options OptionsIn(const test::TempDir& dir) {
    hotsync::Options options;
    options.handheld = std::string(KORVEL_SOURCE_DIR) + "/examples/sample-handheld";
    options.userDirectory = dir / "user";
    options.log = dir / "hotsync.log";
    options.clock = "3900000000";
    options.workbook = true;
    return options;
}

// The workbook follows this run's own success entry, not a new export file.
TEST(HotSyncCommand, WritesTheWorkbookOnlyAfterItsOwnExport) {
    const std::string keptEntry = "Korvel data not exported: the handheld database could not be read. " +
                                  std::string(korvel::kExportFileName) + " was left as it was.";
    struct Case {
        const char* what;
        std::string entry;
        bool replaceExport;
        int status;
        int workbooks;
    };
    const Case cases[] = {
        {"exported", korvel::kExportedEntry, true, hotsync::kExitClean, 1},
        {"kept while another run replaced the export", keptEntry, true, hotsync::kExitFailureLogged, 0},
        {"kept", keptEntry, false, hotsync::kExitFailureLogged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        stage = Stage{c.entry, c.replaceExport, "", 0};
        const Outcome run = RunCommand(OptionsIn(dir));
        EXPECT_EQ(stage.calls, 1);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.workbooks, c.workbooks);
    }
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

}  // namespace
