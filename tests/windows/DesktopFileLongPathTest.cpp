// A target whose temporary file would be longer than the file calls take is refused
// before anything is created, rather than written and then left behind unrenamed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "databases/DesktopFile.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace {

// A directory inside `base` whose own path is exactly `length` characters long.
std::string DirectoryOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    _mkdir(path.c_str());
    while (path.size() < length) {
        const std::size_t room = length - path.size() - 1;  // after the separator
        path += kPathSeparator;
        path += std::string(room > 100 ? 100 : room, 'd');
        _mkdir(path.c_str());
    }
    return path;
}

TEST(DesktopFileLongPath, RefusesATemporaryFileLongerThanTheFileCallsTake) {
    test::TempDir dir;
    const std::string name = "KorvelExport.xls";
    const std::size_t suffix = FileReplacement::kTemporaryExtra;
    // Directories just short of and just past the limit, which Windows puts within
    // reach of the host's 256-character field.
    for (std::size_t over : {0u, 1u}) {
        const std::size_t pathLength = kLongestPath - suffix + over;
        const std::size_t directoryLength = pathLength - name.size() - 1;
        ASSERT_LE(directoryLength, 255u);
        const std::string directory = DirectoryOfLength(dir.Path() + kPathSeparator + (over ? "b" : "a"),
                                                        directoryLength);
        SCOPED_TRACE(directory.size());
        test::WriteFile(directory + kPathSeparator + name, std::string("previous"));

        SyncProperties properties{};
        std::memcpy(properties.userDirectory, directory.c_str(), directory.size());
        DesktopFile file;
        file.SetSyncProperties(&properties);
        file.SetFileName(name.c_str());
        const bool fits = pathLength + suffix <= kLongestPath;
        ASSERT_EQ(file.OpenFile(1), fits ? 1 : 0);
        file.WriteCString("new");
        file.Close();
        EXPECT_EQ(file.WasReplaced(), fits);
        const test::Bytes expected = fits ? test::Bytes{'n', 'e', 'w', 0} : test::ToBytes("previous");
        EXPECT_EQ(test::ReadFile(directory + kPathSeparator + name), expected);
        EXPECT_EQ(test::ListDirectory(directory), std::vector<std::string>{name}) << "nothing left beside it";
    }
}

}  // namespace
