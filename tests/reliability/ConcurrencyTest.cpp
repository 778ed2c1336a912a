// Two HotSyncs into one user directory at once, from two large handhelds of different data,
// while a reader polls the export: every file anyone sees is a complete one (the
// previous, or one run's new file), each run's log entry tells the truth about its
// own file, and a run killed in the middle leaves nothing in the way of the next. And
// a handheld rewritten while HotSyncs run from it: each run's export and backup come
// from one database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/Scenario.h"

namespace reliability {
namespace {

std::vector<std::string> Arguments(const Handheld& handheld, const UserDirectory& user, const std::string& log) {
    return {"--handheld", handheld.image, "--user-dir", user.Path(), "--clock", kClock, "--log", log};
}

// The entries of a HotSync log, without the hosts' run markers.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    if (!test::FileExists(path)) return lines;
    const Bytes bytes = test::ReadFile(path);
    std::string line;
    for (std::uint8_t c : bytes) {
        if (c == '\n') {
            if (line.rfind("--- HotSync ", 0) != 0) lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

TEST(ConcurrencyTest, TwoHotSyncsIntoOneDirectoryEachPutTheirOwnCompleteFiles) {
    const Handheld& large = LargeHandheld();
    const Handheld& medium = OtherLargeHandheld();
    ASSERT_EQ(large.problem, "");
    ASSERT_EQ(medium.problem, "");
    ASSERT_NE(large.fresh.exportFile, medium.fresh.exportFile);

    for (int round = 0; round < 8; ++round) {
        const bool killOne = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (killOne ? ", the large one killed" : ""));
        UserDirectory user(large);  // holds the large handheld's previous files
        const std::string largeLog = user.OutputPrefix() + "-large.log";
        const std::string mediumLog = user.OutputPrefix() + "-medium.log";

        std::atomic<bool> running{true};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (running) {
                const Bytes seen = test::ReadFile(user.ExportPath());
                if (seen != large.previous.exportFile && seen != large.fresh.exportFile &&
                    seen != medium.fresh.exportFile) {
                    ++torn;
                }
            }
        });
        HotSyncChild first(Arguments(large, user, largeLog), "", user.OutputPrefix() + "-large");
        HotSyncChild second(Arguments(medium, user, mediumLog), "", user.OutputPrefix() + "-medium");
        // A test that returns with the reader still joinable would end the whole program.
        const bool started = first.Started() && second.Started();
        if (!started) {
            running = false;
            reader.join();
        }
        ASSERT_TRUE(started);
        if (killOne) {
            std::this_thread::sleep_for(std::chrono::duration<double>(large.freshRunSeconds * 0.5));
            first.Kill();
        }
        const Outcome largeOutcome = first.Wait();
        const Outcome mediumOutcome = second.Wait();
        running = false;
        reader.join();
        SCOPED_TRACE("large: " + largeOutcome.Describe() + "\nmedium: " + mediumOutcome.Describe());

        EXPECT_EQ(torn, 0) << "a reader saw an export that was no complete file";
        EXPECT_TRUE(mediumOutcome.ExitedWith(0));
        EXPECT_TRUE(largeOutcome.ExitedWith(0) || (killOne && largeOutcome.KilledBy(SIGKILL)));
        const std::vector<std::string> success{entry::Exported()};
        EXPECT_EQ(Lines(mediumLog), success);
        const bool largeLogged = Lines(largeLog) == success;
        if (!killOne) {
            EXPECT_TRUE(largeLogged);
        }

        // The last run to finish put its own files in place. (A killed run may die between
        // putting its complete export in place and logging it, so a run that logged
        // nothing may still have left its export: whole, as every file must be.)
        const Bytes exported = test::ReadFile(user.ExportPath());
        const Bytes backup = test::ReadFile(user.BackupPath());
        const bool largeFiles = exported == large.fresh.exportFile && backup == large.fresh.backup;
        const bool mediumFiles = exported == medium.fresh.exportFile && backup == medium.fresh.backup;
        const bool mixed = (exported == large.fresh.exportFile && backup == medium.fresh.backup) ||
                           (exported == medium.fresh.exportFile && backup == large.fresh.backup);
        EXPECT_TRUE(largeFiles || mediumFiles || mixed) << "a file is neither run's complete file";

        // Whatever the killed run left is gone after the next run.
        if (killOne) {
            const Outcome again = RunHotSync(Arguments(medium, user, mediumLog), "", user.OutputPrefix() + "-again");
            EXPECT_TRUE(again.ExitedWith(0)) << again.Describe();
        }
        EXPECT_EQ(user.Strays(), std::vector<std::string>{});
    }
}

// The emulated handheld holds the image it first read, as a device holds its memory: a
// file rewritten at any moment of a HotSync (replaced whole, or in place, which a
// reader can catch half written) never gives the reader one database and the backup
// another, and the log tells what the files are.
TEST(ConcurrencyTest, AHandheldRewrittenDuringAHotSyncGivesTheReaderAndTheBackupOneDatabase) {
    const Handheld& large = LargeHandheld();
    const Handheld& other = OtherLargeHandheld();
    ASSERT_EQ(large.problem, "");
    ASSERT_EQ(other.problem, "");
    const Bytes first = test::ReadFile(large.databaseFile);
    const Bytes second = test::ReadFile(other.databaseFile);
    test::TempDir image;
    const std::string file = image / "Korvel_Data.pdb";
    const std::string replacement = image / "Korvel_Data.new";
    test::WriteFile(file, first);

    std::atomic<bool> running{true};
    std::thread rewriter([&] {
        for (unsigned i = 0; running; ++i) {
            const Bytes& next = i % 2 == 0 ? second : first;
            if (i % 4 < 2) {
                test::WriteFile(replacement, next);
                std::rename(replacement.c_str(), file.c_str());
            } else {
                test::WriteFile(file, next);
            }
        }
    });
    int exported = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        UserDirectory user(large);
        const Outcome outcome = RunHotSync(
            {"--handheld", image.Path(), "--user-dir", user.Path(), "--clock", kClock, "--log", user.LogPath()}, "",
            user.OutputPrefix());
        SCOPED_TRACE(outcome.Describe());
        const Bytes exportFile = test::ReadFile(user.ExportPath());
        const Bytes backup = test::ReadFile(user.BackupPath());
        const bool fromFirst = exportFile == large.fresh.exportFile && backup == large.fresh.backup;
        const bool fromSecond = exportFile == other.fresh.exportFile && backup == other.fresh.backup;
        const std::vector<std::string> entries = user.LogEntries();
        if (entries == std::vector<std::string>{entry::Exported()}) {
            ++exported;
            EXPECT_TRUE(outcome.ExitedWith(0));
            EXPECT_TRUE(fromFirst || fromSecond) << "the export and the backup are not of one database";
        } else {
            // A half-written file when the run began: the check refused it, or the
            // handheld served no "Korvel Data"; either way nothing was replaced.
            EXPECT_FALSE(outcome.ExitedWith(0));
            EXPECT_EQ(user.Export(), FileIs::Previous);
            EXPECT_EQ(user.Backup(), FileIs::Previous);
        }
    }
    running = false;
    rewriter.join();
    EXPECT_GT(exported, 0) << "no run found a whole file to sync";
}

}  // namespace
}  // namespace reliability
