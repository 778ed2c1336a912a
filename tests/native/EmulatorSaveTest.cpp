// Saving a changed database replaces its file in one step: the new bytes go to a new
// file that is moved over the old name, so that whoever holds the old file (another
// name for it, a reader that opened it) keeps the old bytes whole, and nothing is
// ever written into the old file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "abi/SyncLibrary.h"
#include "tests/unit/WriteBackFixture.h"

namespace {

using writeback::Handheld;
using writeback::KorvelFile;

TEST(HandheldSave, TheOldFileIsReplacedNeverWrittenInto) {
    Handheld handheld;
    handheld.Put(KorvelFile({{0, 1, test::ToBytes("old")}}));
    const std::string path = handheld.ImageFile("Korvel_Data.pdb");
    const std::string otherName = handheld.UserFile("old-link.pdb");
    ASSERT_EQ(link(path.c_str(), otherName.c_str()), 0);
    const test::Bytes before = test::ReadFile(path);

    std::uint8_t handle = 0;
    ASSERT_EQ(SyncOpenDatabase("Korvel Data", 0, &handle, kOpenModeReadWrite), 0);
    const test::Bytes data = test::ToBytes("new, and longer than before");
    RawRecordDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.handle = handle;
    d.recordId = 1;
    d.buffer = const_cast<std::uint8_t*>(data.data());
    d.bufferSize = static_cast<std::uint16_t>(data.size());
    ASSERT_EQ(SyncWriteRecord(&d), 0);
    ASSERT_EQ(SyncCloseDatabase(handle), 0);

    EXPECT_EQ(test::ReadFile(otherName), before) << "the old file was written into";
    EXPECT_EQ(handheld.Load().records[0].data, data);
}

}  // namespace
