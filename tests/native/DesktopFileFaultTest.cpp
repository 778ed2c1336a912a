// The desktop file store under injected faults (KORVEL_FAULTS, read on every open):
// a disk that fills up and a process killed in the middle of a write must both leave
// the previous file exactly as it was, or the complete new one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "databases/DesktopFile.h"
#include "platform/FileReplacement.h"
#include "tests/TestSupport.h"

namespace {

using test::Bytes;

class DesktopFileFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&properties, 0, sizeof properties);
        std::memcpy(properties.userDirectory, dir.Path().data(), dir.Path().size());
        previous = test::ToBytes("the previous, complete file");
        fresh.resize(20000);
        for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }

    std::unique_ptr<DesktopFile> Make(const char* name) {
        auto file = std::make_unique<DesktopFile>();
        file->SetSyncProperties(&properties);
        file->SetFileName(name);
        return file;
    }

    // Writes `fresh` in pieces through every kind of primitive, and closes.
    bool WriteFresh(const char* name) {
        auto file = Make(name);
        if (file->OpenFile(1) != 1) return false;
        for (std::size_t at = 0; at < fresh.size(); at += 1000) {
            file->Write(fresh.data() + at, 1000);
        }
        file->Close();
        return file->WasReplaced();
    }

    // The temporary files of `name` in the directory, with their writers.
    std::vector<std::pair<std::string, unsigned long>> Temporaries(const std::string& name) const {
        std::vector<std::pair<std::string, unsigned long>> found;
        unsigned long writer = 0;
        for (const std::string& entry : test::ListDirectory(dir.Path())) {
            if (FileReplacement::IsTemporaryName(entry.c_str(), name.c_str(), &writer)) found.push_back({entry, writer});
        }
        return found;
    }
    // A temporary file of `name` of the writer `pid`.
    std::string TemporaryOf(const std::string& name, long pid, int counter = 0) const {
        return dir / (name + "." + std::to_string(pid) + "-" + std::to_string(counter) + FileReplacement::kTemporarySuffix);
    }

    test::TempDir dir;
    SyncProperties properties{};
    Bytes previous;
    Bytes fresh;
};

TEST_F(DesktopFileFaultTest, AFailingWriteKeepsThePreviousFile) {
    for (const char* fault : {"write-fail=data.bin", "write-fail=data.bin@0", "write-fail=data.bin@1",
                              "write-fail=data.bin@4096", "write-fail=data.bin@19999", "write-fail=data",
                              "write-fail=data.bin@-1"}) {
        test::WriteFile(dir / "data.bin", previous);
        {
            test::ScopedEnv faults("KORVEL_FAULTS", fault);
            auto file = Make("data.bin");
            ASSERT_EQ(file->OpenFile(1), 1) << fault << ": the disk fills up later, not at the open";
            for (std::size_t at = 0; at < fresh.size(); at += 1000) file->Write(fresh.data() + at, 1000);
            file->Close();
            EXPECT_FALSE(file->WasReplaced()) << fault;
        }
        EXPECT_EQ(test::ReadFile(dir / "data.bin"), previous) << fault;
        EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"}) << fault;
    }

    // A budget the file does not reach, or a fault for another file, changes nothing.
    for (const char* fault : {"write-fail=data.bin@20000", "write-fail=other.bin", "abort=other.bin@0"}) {
        test::WriteFile(dir / "data.bin", previous);
        test::ScopedEnv faults("KORVEL_FAULTS", fault);
        EXPECT_TRUE(WriteFresh("data.bin")) << fault;
        EXPECT_EQ(test::ReadFile(dir / "data.bin"), fresh) << fault;
    }

    // The variable is read on each open: with the fault gone, the same name writes.
    test::WriteFile(dir / "data.bin", previous);
    {
        test::ScopedEnv faults("KORVEL_FAULTS", "write-fail=data.bin");
        EXPECT_FALSE(WriteFresh("data.bin"));
    }
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), previous);
    EXPECT_TRUE(WriteFresh("data.bin"));
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), fresh);
}

TEST_F(DesktopFileFaultTest, AFailingWriteOfANewFileLeavesNoFile) {
    test::ScopedEnv faults("KORVEL_FAULTS", "write-fail=new.bin@10");
    EXPECT_FALSE(WriteFresh("new.bin"));
    EXPECT_TRUE(test::ListDirectory(dir.Path()).empty());
}

// The child is killed after N bytes reached the temporary file. Whatever N, the target
// is the old file or the complete new one; the next write replaces what was left.
TEST_F(DesktopFileFaultTest, AKilledWriterLeavesTheOldOrTheCompleteNewFile) {
    const long long budgets[] = {0, 1, 999, 4096, 8192, 19999, 20000, 50000};
    for (long long budget : budgets) {
        test::WriteFile(dir / "data.bin", previous);
        const std::string fault = "abort=data.bin@" + std::to_string(budget);
        pid_t child = 0;
        {
            test::ScopedEnv faults("KORVEL_FAULTS", fault.c_str());
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) _exit(WriteFresh("data.bin") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const Bytes after = test::ReadFile(dir / "data.bin");
        if (budget < static_cast<long long>(fresh.size())) {
            ASSERT_TRUE(WIFSIGNALED(status)) << fault;
            EXPECT_EQ(WTERMSIG(status), SIGKILL) << fault;
            EXPECT_EQ(after, previous) << fault << ": a partial file replaced the old one";
            const auto left = Temporaries("data.bin");
            ASSERT_EQ(left.size(), 1u) << fault;
            EXPECT_EQ(left[0].second, static_cast<unsigned long>(child)) << fault;
            EXPECT_EQ(test::ReadFile(dir / left[0].first).size(), static_cast<std::size_t>(budget)) << fault;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << fault;
            EXPECT_EQ(WEXITSTATUS(status), 0) << fault;
            EXPECT_EQ(after, fresh) << fault;
        }

        // The next run, without the fault, is not disturbed by the leftover.
        const Bytes next = test::ToBytes("next run " + std::to_string(budget));
        auto file = Make("data.bin");
        ASSERT_EQ(file->OpenFile(1), 1) << fault;
        file->Write(next.data(), static_cast<std::uint32_t>(next.size()));
        file->Close();
        EXPECT_TRUE(file->WasReplaced()) << fault;
        EXPECT_EQ(test::ReadFile(dir / "data.bin"), next) << fault;
        EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"}) << fault;
    }
}

// A leftover temporary file may be a link to another file: the next write must make a
// file of its own rather than write through the link.
TEST_F(DesktopFileFaultTest, ALeftoverTemporaryFileIsNotWrittenThrough) {
    const Bytes bystander = test::ToBytes("someone else's file");
    test::WriteFile(dir / "bystander.txt", bystander);
    test::WriteFile(dir / "data.bin", previous);
    // Left by writers that are gone: no process has such an ID.
    ASSERT_EQ(link((dir / "bystander.txt").c_str(), TemporaryOf("data.bin", 2000000000).c_str()), 0);
    EXPECT_TRUE(WriteFresh("data.bin"));
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), fresh);
    EXPECT_EQ(test::ReadFile(dir / "bystander.txt"), bystander);

    // A link is no writer's leftover (a writer makes a regular file): it stays, and is
    // no more in the way than a file would be.
    const std::string link = TemporaryOf("data.bin", 2000000001);
    ASSERT_EQ(symlink((dir / "bystander.txt").c_str(), link.c_str()), 0);
    EXPECT_TRUE(WriteFresh("data.bin"));
    EXPECT_EQ(test::ReadFile(dir / "bystander.txt"), bystander);
    EXPECT_EQ(test::ListDirectory(dir.Path()),
              (std::vector<std::string>{"bystander.txt", "data.bin", link.substr(link.rfind('/') + 1)}));
}

// A temporary file whose writer still runs is its writer's: the next writer leaves it
// alone (and writes its own), and removes it only once that process is gone.
TEST_F(DesktopFileFaultTest, ALeftoverIsRemovedOnlyOnceItsWriterIsGone) {
    test::WriteFile(dir / "data.bin", previous);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Stands for a writer busy with its file until the parent closes the pipe.
        char byte;
        close(ready[1]);
        while (read(ready[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[0]);
    const std::string busy = TemporaryOf("data.bin", writer);
    test::WriteFile(busy, test::ToBytes("being written"));

    EXPECT_TRUE(WriteFresh("data.bin"));
    EXPECT_EQ(test::ReadFile(dir / "data.bin"), fresh);
    EXPECT_EQ(test::ReadFile(busy), test::ToBytes("being written")) << "a running writer's file was touched";

    close(ready[1]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WriteFresh("data.bin"));
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"data.bin"});
}

}  // namespace
