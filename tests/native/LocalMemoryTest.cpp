// The movable memory block behind RecordList, natively: the stand-in must move the
// block on every reallocation and fail on demand, and the list must survive a
// failure and free every block it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "databases/DesktopFile.h"
#include "platform/Platform.h"
#include "records/RecordList.h"

namespace {

class LocalMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        NativeLocalFailAfter(-1);
        liveBefore = NativeLocalLiveBlocks();
    }
    void TearDown() override {
        NativeLocalFailAfter(-1);
        EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore) << "a local block leaked";
    }
    int liveBefore = 0;
};

void AddText(RecordList& list, std::uint32_t id, const std::string& text, int expected = 1) {
    SyncRecord r;
    r.SetRecordId(id);
    r.SetData(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
    EXPECT_EQ(list.Add(r), expected) << "record " << id;
    // The caller's record is the caller's, failure or not.
    EXPECT_EQ(r.GetRecordId(), id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize()), text);
}

std::vector<std::string> Texts(RecordList& list) {
    std::vector<std::string> out;
    SyncRecord work;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.PeekAt(i, work), 1);
        out.push_back(std::to_string(work.GetRecordId()) + ":" +
                      std::string(reinterpret_cast<const char*>(work.GetData()), work.GetDataSize()));
    }
    work.DetachData();
    return out;
}

TEST_F(LocalMemoryTest, ReallocationAlwaysMovesTheBlockAndKeepsItsHandleAndBytes) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 1);
    auto* bytes = static_cast<std::uint8_t*>(LocalLock(block));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << "LMEM_ZEROINIT";
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    LocalUnlock(block);

    // Each size is filled whole after its reallocation, so the next one shows that every
    // byte the two sizes share came along (and, under the sanitizers, that there are
    // as many bytes as were asked for).
    const void* previous = bytes;
    SIZE_T filled = 8;
    for (SIZE_T size : {SIZE_T{8}, SIZE_T{16}, SIZE_T{12}, SIZE_T{4}, SIZE_T{400}}) {
        ASSERT_EQ(LocalReAlloc(block, size, LMEM_MOVEABLE), block) << "a movable block keeps its handle";
        auto* moved = static_cast<std::uint8_t*>(LocalLock(block));
        EXPECT_NE(static_cast<const void*>(moved), previous) << "resized to " << size << " without moving";
        for (SIZE_T i = 0; i < filled && i < size; ++i) {
            EXPECT_EQ(moved[i], static_cast<std::uint8_t>(i + 1)) << "byte " << i << " resized to " << size;
        }
        for (SIZE_T i = 0; i < size; ++i) moved[i] = static_cast<std::uint8_t>(i + 1);
        filled = size;
        previous = moved;
        LocalUnlock(block);
    }
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 1);

    // A refused reallocation leaves the block as it was.
    NativeLocalFailAfter(0);
    EXPECT_EQ(LocalReAlloc(block, 800, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 4), nullptr);
    NativeLocalFailAfter(-1);
    const auto* kept = static_cast<std::uint8_t*>(LocalLock(block));
    EXPECT_EQ(kept, previous);
    EXPECT_EQ(kept[3], 4);
    EXPECT_EQ(kept[399], static_cast<std::uint8_t>(400));
    LocalUnlock(block);
    EXPECT_EQ(LocalFree(block), nullptr);
}

TEST_F(LocalMemoryTest, FailAfterCountsSuccessesFirst) {
    NativeLocalFailAfter(2);
    HLOCAL a = LocalAlloc(LMEM_MOVEABLE, 4);
    HLOCAL b = LocalReAlloc(a, 8, LMEM_MOVEABLE);
    HLOCAL c = LocalAlloc(LMEM_MOVEABLE, 4);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 4), nullptr) << "failing stays failing";
    LocalFree(a);
}

TEST_F(LocalMemoryTest, AddThatCannotGrowTheBlockLeavesTheListUnchanged) {
    RecordList list;
    // The very first block cannot be had.
    NativeLocalFailAfter(0);
    AddText(list, 1, "refused", 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.HasBlock());
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore);

    NativeLocalFailAfter(-1);
    AddText(list, 1, "one");
    AddText(list, 2, "two");
    AddText(list, 3, "three");
    AddText(list, 4, "four");
    // The block is full and growing it fails: the records stay as they were, readable.
    NativeLocalFailAfter(0);
    AddText(list, 5, "refused", 0);
    AddText(list, 6, "refused too", 0);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.CountLive(), 4);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"1:one", "2:two", "3:three", "4:four"}));
    SyncRecord work;
    EXPECT_EQ(list.PeekAt(4, work), 0) << "no slot was added";
    // Adopt refused in the same way keeps the caller's record and its buffer.
    SyncRecord kept;
    kept.SetRecordId(8);
    kept.SetData(reinterpret_cast<const std::uint8_t*>("kept"), 4);
    const std::uint8_t* keptData = kept.GetData();
    EXPECT_EQ(list.Adopt(kept), 0);
    EXPECT_EQ(kept.GetData(), keptData);
    EXPECT_EQ(kept.GetRecordId(), 8u);
    EXPECT_EQ(list.Count(), 4);

    NativeLocalFailAfter(-1);
    AddText(list, 7, "seven");
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"1:one", "2:two", "3:three", "4:four", "7:seven"}));
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 1);
    list.Clear();
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore);
}

// Every growth moves the block; records put in earlier must still be reached through it.
TEST_F(LocalMemoryTest, ListSurvivesTheBlockMovingOnEveryGrowth) {
    RecordList list;
    for (std::uint32_t i = 1; i <= 200; ++i) AddText(list, i, "r" + std::to_string(i));
    ASSERT_EQ(list.Count(), 200);
    const std::vector<std::string> texts = Texts(list);
    for (std::uint32_t i = 1; i <= 200; ++i) EXPECT_EQ(texts[i - 1], std::to_string(i) + ":r" + std::to_string(i));
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 1) << "one block per list";
}

TEST_F(LocalMemoryTest, EveryOwnerFreesItsBlock) {
    {
        RecordList dropped;  // its owner forgot to clear it
        AddText(dropped, 1, "x");
    }
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore);

    RecordList a;
    RecordList b;
    AddText(a, 1, "a");
    AddText(b, 2, "b");
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 2);
    b.TransferFrom(a);  // b's own block goes, a's block becomes b's
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 1);
    EXPECT_EQ(Texts(b), std::vector<std::string>{"1:a"});
    b.Clear();
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore);

    {
        DesktopFile file;
        AddText(file.GetRecords(), 3, "held by a desktop file");
        EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore + 1);
    }
    EXPECT_EQ(NativeLocalLiveBlocks(), liveBefore);
}

}  // namespace
