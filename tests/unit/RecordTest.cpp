// Records, the record list and the category table: who owns each data buffer at
// every step, and what each operation leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "records/CategoryTable.h"
#include "records/RecordList.h"
#include "records/SyncRecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A record can claim a size while holding no buffer, as after MoveTo, TakeAt or DetachData. The
// null check turns that state into an empty vector instead of reading that many bytes through a
// null pointer.
Bytes DataOf(const SyncRecord& record) {
    if (record.GetData() == nullptr) return {};
    return Bytes(record.GetData(), record.GetData() + record.GetDataSize());
}

// SetData copies the bytes, so passing a temporary string is fine. Its result is not checked here,
// and the size is cast to 16 bits, so text longer than 65535 bytes would wrap to a smaller size.
void Fill(SyncRecord& record, std::uint32_t id, const std::string& text, std::uint16_t category = 1) {
    record.SetRecordId(id);
    record.SetCategory(category);
    record.SetData(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
}

// Every field of the record as it stands, data bytes included.
struct Snapshot {
    std::uint32_t id;
    std::uint8_t attributes;
    std::uint16_t size;
    std::uint16_t category;
    std::int32_t onHandheld;
    std::int32_t spare;
    // Kept only as an address to compare and print; it is never read through, so a snapshot stays
    // usable after the buffer has moved on or been freed. The content is held separately in bytes.
    const std::uint8_t* data;
    Bytes bytes;
    // Equality needs both the same buffer address and the same content. A clone with identical
    // bytes therefore compares unequal until the test puts the clone's own pointer into the
    // expected snapshot.
    bool operator==(const Snapshot& o) const {
        return id == o.id && attributes == o.attributes && size == o.size && category == o.category &&
               onHandheld == o.onHandheld && spare == o.spare && data == o.data && bytes == o.bytes;
    }
};

// GoogleTest picks this up to print snapshots when a comparison fails. It must stay in the same
// namespace as Snapshot to be found.
std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    // The attributes go through int because a uint8_t would print as a character, and the data
    // pointer through void* because a byte pointer would print as text. std::hex sticks to the
    // stream, so std::dec has to follow before the size.
    return out << "{id " << s.id << ", attributes 0x" << std::hex << int{s.attributes} << std::dec << ", size "
               << s.size << ", category " << s.category << ", onHandheld " << s.onHandheld << ", spare " << s.spare
               << ", data " << static_cast<const void*>(s.data) << ", " << s.bytes.size() << " bytes}";
}

// The initialisers are positional, so their order must match the order of the fields in Snapshot.
Snapshot Snap(const SyncRecord& r) {
    return {r.GetRecordId(), r.GetAttributes(), r.GetDataSize(), r.GetCategory(), r.IsOnHandheld(),
            r.GetSpare(), r.GetData(), DataOf(r)};
}

// The stored record at `index`, seen through a shared copy that is forgotten again.
Snapshot StoredAt(RecordList& list, std::int32_t index) {
    SyncRecord work;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. If the index
    // is refused, work stays empty and the caller gets the snapshot of an empty record.
    EXPECT_EQ(list.PeekAt(index, work), 1) << "index " << index;
    Snapshot s = Snap(work);
    // This must come before work goes out of scope, since work still points at the list's own
    // buffer. The snapshot is taken first because detaching clears the pointer.
    work.DetachData();
    return s;
}

// A list of records with IDs 1..n, data "record <id>" and category id % 3.
void AddNumbered(RecordList& list, int n) {
    // On an empty list the record with ID i ends up at index i - 1. With n = 3 the IDs are 1, 2, 3
    // and the categories 1, 2, 0.
    for (int i = 1; i <= n; ++i) {
        SyncRecord r;
        Fill(r, static_cast<std::uint32_t>(i), "record " + std::to_string(i), static_cast<std::uint16_t>(i % 3));
        // A failing ASSERT only leaves this helper, and the calling test carries on with a shorter
        // list. That is why several tests check the count themselves.
        ASSERT_EQ(list.Add(r), 1);
    }
}

TEST(SyncRecord, StartsEmpty) {
    const SyncRecord plain;
    const HandheldRecord handheld;
    const FileRecord file;
    // The casts give all three pointers one type, without which the braced list could not be
    // deduced for the loop.
    for (const SyncRecord* r : {static_cast<const SyncRecord*>(&plain), static_cast<const SyncRecord*>(&handheld),
                                static_cast<const SyncRecord*>(&file)}) {
        EXPECT_EQ(r->GetRecordId(), 0u);
        EXPECT_EQ(r->GetAttributes(), 0);
        EXPECT_EQ(r->GetData(), nullptr);
        EXPECT_EQ(r->GetDataSize(), 0);
        EXPECT_EQ(r->GetSpare(), 0);
    }
    // The on-handheld flag is the one starting value in which the three types differ: only
    // HandheldRecord begins with 1.
    EXPECT_EQ(plain.IsOnHandheld(), 0);
    EXPECT_EQ(handheld.IsOnHandheld(), 1);
    EXPECT_EQ(file.IsOnHandheld(), 0);
}

TEST(SyncRecord, BitSettersUseOnlyTheLowestBitAndLeaveTheOthers) {
    struct Bit {
        const char* name;
        std::uint8_t mask;
        void (SyncRecord::*set)(int);
        int (SyncRecord::*get)() const;
    };
    const Bit bits[] = {
        {"archived", SyncRecord::kArchived, &SyncRecord::SetArchived, &SyncRecord::IsArchived},
        {"deleted", SyncRecord::kDeleted, &SyncRecord::SetDeleted, &SyncRecord::IsDeleted},
        {"dirty", SyncRecord::kDirty, &SyncRecord::SetDirty, &SyncRecord::IsDirty},
    };
    // The expectation is that only argument & 1 counts. So 2, -2 and 0x100 clear the bit although
    // they are non-zero, while 3, -1 and 0x101 set it.
    const struct {
        int argument;
        bool set;
    } arguments[] = {{1, true}, {2, false}, {3, true}, {-1, true}, {-2, false}, {0x100, false}, {0x101, true}, {0, false}};

    for (const Bit& bit : bits) {
        for (const auto& a : arguments) {
            for (bool othersSet : {false, true}) {
                SyncRecord r;
                // The loop also runs the setter of the bit under test, so that bit starts as 1
                // when othersSet is true and as 0 otherwise. Each argument is thus tried both as a
                // change and as a repeat of the current state.
                for (const Bit& other : bits) (r.*other.set)(othersSet ? 1 : 0);
                (r.*bit.set)(a.argument);
                // 0xE0 is the three flag masks together. Taking out the tested mask leaves the two
                // flags that must survive the call unchanged.
                const std::uint8_t others = othersSet ? (0xE0 & ~bit.mask) : 0;
                const std::uint8_t expected = static_cast<std::uint8_t>(others | (a.set ? bit.mask : 0));
                EXPECT_EQ(r.GetAttributes(), expected) << bit.name << " set with " << a.argument;
                EXPECT_EQ((r.*bit.get)(), a.set ? 1 : 0) << bit.name << " set with " << a.argument;
            }
        }
    }
}

TEST(SyncRecord, SetDataCopiesIntoItsOwnBuffer) {
    Bytes source = {1, 2, 3, 4, 5};
    SyncRecord r;
    ASSERT_EQ(r.SetData(source.data(), 5), 1);
    EXPECT_NE(r.GetData(), source.data());
    // Changing the source after the call shows that the record kept a copy; the different address
    // above shows it has its own buffer.
    source[0] = 99;
    EXPECT_EQ(DataOf(r), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.GetDataSize(), 5);

    SyncRecord none;
    // A size of zero succeeds even with a valid pointer and leaves the record without a buffer, so
    // a null GetData is normal for an empty record.
    EXPECT_EQ(none.SetData(source.data(), 0), 1);
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_EQ(none.GetDataSize(), 0);

    Bytes largest(SyncRecord::kMaxDataSize);
    // The pattern runs through all 256 byte values before it repeats, so bytes that are shifted or
    // cut off show up in the comparison.
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 7);
    SyncRecord big;
    // The literal has to equal kMaxDataSize: DataOf reads back as many bytes as the record says it
    // has, and the vectors match only if both lengths agree.
    ASSERT_EQ(big.SetData(largest.data(), 65535), 1);
    EXPECT_EQ(DataOf(big), largest);
}

TEST(SyncRecord, CloneOwnsItsCopyOfEveryField) {
    for (bool handheld : {false, true}) {
        std::unique_ptr<SyncRecord> source(handheld ? new HandheldRecord : new SyncRecord);
        Fill(*source, 0xCAFEF00D, "payload", 0x1234);
        source->SetArchived(1);
        source->SetDeleted(1);
        source->SetDirty(1);
        source->SetSpare(-7);
        // The value 5 shows that this flag is stored as given and not reduced to one bit like the
        // attribute setters. The handheld case keeps its initial 1, which Clone has to carry over
        // into a plain record.
        if (!handheld) source->SetOnHandheld(5);
        const Snapshot before = Snap(*source);

        std::unique_ptr<SyncRecord> clone(source->Clone());
        ASSERT_NE(clone, nullptr);
        const SyncRecord* raw = clone.get();
        EXPECT_EQ(typeid(*raw), typeid(SyncRecord)) << "a clone is always a plain record";
        EXPECT_NE(clone->GetData(), source->GetData()) << "the clone has its own buffer";
        Snapshot expected = before;
        // The pointer is the only field allowed to differ, so it is replaced before the whole
        // snapshots are compared.
        expected.data = clone->GetData();
        EXPECT_EQ(Snap(*clone), expected);
        EXPECT_EQ(clone->IsOnHandheld(), handheld ? 1 : 5);

        // The source going away must not take the clone's bytes with it.
        source.reset();
        EXPECT_EQ(std::string(clone->GetData(), clone->GetData() + clone->GetDataSize()), "payload");
    }
}

TEST(SyncRecord, ReleaseDataKeepsCategoryAttributesAndFlags) {
    SyncRecord r;
    Fill(r, 77, "abc", 9);
    r.SetArchived(1);
    r.SetDirty(1);
    r.SetOnHandheld(1);
    r.SetSpare(3);
    // Releasing resets the buffer, the ID and the size together. Code that still needs the ID has
    // to read it before this call.
    r.ReleaseData();
    EXPECT_EQ(r.GetData(), nullptr);
    EXPECT_EQ(r.GetRecordId(), 0u);
    EXPECT_EQ(r.GetDataSize(), 0);
    EXPECT_EQ(r.GetCategory(), 9);
    EXPECT_EQ(r.GetAttributes(), SyncRecord::kArchived | SyncRecord::kDirty);
    EXPECT_EQ(r.IsOnHandheld(), 1);
    EXPECT_EQ(r.GetSpare(), 3);
    // Released twice, or never filled: nothing to free, nothing breaks.
    r.ReleaseData();
    SyncRecord().ReleaseData();
}

TEST(SyncRecord, MoveToHandsTheBufferOverAndCopyToSharesIt) {
    SyncRecord source;
    Fill(source, 42, "moved", 3);
    source.SetArchived(1);
    source.SetOnHandheld(1);
    source.SetSpare(11);
    const Snapshot before = Snap(source);

    SyncRecord shared;
    source.CopyTo(shared);
    EXPECT_EQ(Snap(shared), before) << "CopyTo: same pointer, same fields";
    EXPECT_EQ(Snap(source), before) << "CopyTo leaves the source whole";
    // Both records point at one buffer after CopyTo, so one of them has to let go before they are
    // destroyed.
    shared.DetachData();
    EXPECT_EQ(shared.GetData(), nullptr);
    EXPECT_EQ(shared.GetRecordId(), 42u) << "DetachData changes nothing else";
    // The size stays at 5 although the pointer is now null. Readers must test the pointer and not
    // rely on the size alone.
    EXPECT_EQ(shared.GetDataSize(), 5);

    SyncRecord target;
    source.MoveTo(target);
    EXPECT_EQ(Snap(target), before);
    EXPECT_EQ(source.GetData(), nullptr);
    // After the move the source differs only in its pointer and the bytes read through it. Its
    // size field still says 5.
    Snapshot left = before;
    left.data = nullptr;
    left.bytes.clear();
    EXPECT_EQ(Snap(source), left) << "MoveTo keeps the source's other fields";

    // Moving a record onto itself must not lose its buffer.
    target.MoveTo(target);
    EXPECT_EQ(Snap(target), before);
}

TEST(SyncRecord, CloneOfARecordWhoseBufferWasHandedAwayFailsCleanly) {
    SyncRecord source;
    Fill(source, 5, "gone");
    SyncRecord receiver;
    source.MoveTo(receiver);
    // These two checks confirm the state the test is about, a size of four with no buffer, before
    // Clone and Add are tried on it.
    ASSERT_EQ(source.GetDataSize(), 4);
    ASSERT_EQ(source.GetData(), nullptr);
    // It claims four bytes it does not have: nothing may read through the null pointer.
    EXPECT_EQ(source.Clone(), nullptr);
    RecordList list;
    // Add refuses such a record just as Clone does. The failed call must leave nothing half done:
    // no counted entry and no block.
    EXPECT_EQ(list.Add(source), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.HasBlock());
}

TEST(RecordList, NewListIsEmptyAndRefusesEveryIndex) {
    RecordList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CountLive(), 0);
    EXPECT_FALSE(list.HasBlock());
    SyncRecord work;
    // The working record gets a buffer of its own, so a refused call that still overwrote,
    // released or took it would show in the snapshot.
    Fill(work, 9, "mine", 4);
    const Snapshot before = Snap(work);
    EXPECT_EQ(list.TakeAt(0, work), 0);
    EXPECT_EQ(list.PeekAt(0, work), 0);
    EXPECT_EQ(list.PutAt(0, work), 0);
    EXPECT_EQ(Snap(work), before);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(RecordList, AddStoresIndependentClonesInOrder) {
    RecordList list;
    std::vector<const std::uint8_t*> callerBuffers;
    for (int i = 0; i < 5; ++i) {
        HandheldRecord r;
        Fill(r, static_cast<std::uint32_t>(100 + i), "data " + std::to_string(i), static_cast<std::uint16_t>(i));
        ASSERT_EQ(list.Add(r), 1);
        EXPECT_EQ(list.Count(), i + 1);
        // The address is noted for comparison only and never read later, since r is gone at the
        // end of this pass.
        callerBuffers.push_back(r.GetData());
        // Changing the caller's record after the Add leaves the stored one alone.
        r.GetData()[0] = 'X';
        r.SetRecordId(0);
        r.SetDeleted(1);
    }
    EXPECT_TRUE(list.HasBlock());
    for (int i = 0; i < 5; ++i) {
        const Snapshot s = StoredAt(list, i);
        EXPECT_EQ(s.id, static_cast<std::uint32_t>(100 + i));
        EXPECT_EQ(s.category, i);
        EXPECT_EQ(s.attributes, 0);
        EXPECT_EQ(s.onHandheld, 1) << "a handheld record's flag survives the clone";
        const std::string text = "data " + std::to_string(i);
        EXPECT_EQ(s.bytes, Bytes(text.begin(), text.end()));
        // Compared with the same index only. The clone was made while that caller's buffer was
        // still alive, so the two addresses must differ, whereas a later clone could reuse memory
        // from an earlier pass.
        EXPECT_NE(s.data, callerBuffers[static_cast<std::size_t>(i)]);
    }
}

// Adopt stores what Add would, but takes the caller's buffer instead of copying it.
TEST(RecordList, AdoptTakesTheCallersBufferAndEveryField) {
    RecordList list;
    HandheldRecord r;
    Fill(r, 0x00ABCDEF, "adopted", 7);
    r.SetDirty(1);
    r.SetSpare(-3);
    const Snapshot before = Snap(r);
    ASSERT_EQ(list.Adopt(r), 1);
    // Equality of the whole snapshot includes the address, which shows that the buffer was taken
    // over and not copied.
    EXPECT_EQ(StoredAt(list, 0), before) << "the same buffer, the same fields, onHandheld included";
    EXPECT_EQ(r.GetData(), nullptr);
    r.ReleaseData();  // frees nothing the list holds
    EXPECT_EQ(StoredAt(list, 0), before);

    // What the list holds is a plain SyncRecord, as after Add.
    SyncRecord work;
    ASSERT_EQ(list.TakeAt(0, work), 1);
    EXPECT_EQ(work.GetData(), before.data);
    ASSERT_EQ(list.PutAt(0, work), 1);

    // Empty records are taken too; a record whose buffer was handed away is refused
    // and keeps its fields.
    SyncRecord empty;
    // This record has an ID but no data. Its size is zero, so the null pointer is consistent and
    // Adopt accepts it.
    empty.SetRecordId(2);
    ASSERT_EQ(list.Adopt(empty), 1);
    SyncRecord gone;
    Fill(gone, 3, "gone");
    SyncRecord receiver;
    gone.MoveTo(receiver);
    const Snapshot goneBefore = Snap(gone);
    EXPECT_EQ(list.Adopt(gone), 0);
    EXPECT_EQ(Snap(gone), goneBefore);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(StoredAt(list, 1).id, 2u);
    EXPECT_EQ(StoredAt(list, 1).data, nullptr);

    // Adopted records go with their list, mixed with added ones, and more of them
    // than one block of record objects holds.
    RecordList other;
    AddNumbered(other, 2);
    // IDs 10 to 2999 make 2990 adopted records. With two added before and one after, other holds
    // 2993, and ID 2999 sits at index 2 + 2989 = 2991.
    for (std::uint32_t id = 10; id < 3000; ++id) {
        SyncRecord more;
        Fill(more, id, "more " + std::to_string(id));
        ASSERT_EQ(other.Adopt(more), 1);
    }
    AddNumbered(other, 1);
    // The two records list already holds are dropped here, so the count below is that of other
    // alone.
    list.TransferFrom(other);
    EXPECT_EQ(other.Count(), 0);
    ASSERT_EQ(list.Count(), 2993);
    EXPECT_EQ(StoredAt(list, 1).id, 2u);
    const std::string last = "more 2999";
    EXPECT_EQ(StoredAt(list, 2991).bytes, Bytes(last.begin(), last.end()));
    EXPECT_EQ(StoredAt(list, 2992).id, 1u);
    list.Clear();
}

TEST(RecordList, PeekAllSeesEveryRecordInOrderAsPeekAtDoes) {
    RecordList list;
    std::vector<Snapshot> seen;
    // Builds a callback that appends to the given index vector and to seen. Both are captured by
    // reference, so they have to outlive the PeekAll call.
    const auto visit = [&seen](std::vector<std::int32_t>& indexes) {
        return [&seen, &indexes](const SyncRecord* const* slots, std::int32_t count) {
            for (std::int32_t i = 0; i < count; ++i) {
                indexes.push_back(i);
                // The slots belong to the list. Snap copies the bytes out, so nothing here takes
                // ownership and no DetachData is needed.
                seen.push_back(Snap(*slots[i]));
            }
        };
    };
    std::vector<std::int32_t> indexes;
    list.PeekAll(visit(indexes));
    EXPECT_TRUE(seen.empty()) << "a list without a block has nothing to visit";
    AddNumbered(list, 5);
    list.PeekAll(visit(indexes));
    // The callback counts from 0 each time it is called, so 0 to 4 without a restart also shows
    // that the five records arrive in a single call.
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(seen.size(), 5u);
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], StoredAt(list, i));
}

TEST(RecordList, OutOfRangeIndexesChangeNothing) {
    RecordList list;
    AddNumbered(list, 3);
    std::vector<Snapshot> stored;
    for (int i = 0; i < 3; ++i) stored.push_back(StoredAt(list, i));

    // -1 and 3 lie just outside a list of three. The extreme values would expose a check that
    // overflows or turns a negative index into a valid one.
    for (std::int32_t index : {-1, 3, 4, -3, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()}) {
        SyncRecord work;
        Fill(work, 555, "work", 7);
        const Snapshot before = Snap(work);
        EXPECT_EQ(list.TakeAt(index, work), 0) << index;
        EXPECT_EQ(list.PeekAt(index, work), 0) << index;
        EXPECT_EQ(list.PutAt(index, work), 0) << index;
        EXPECT_EQ(Snap(work), before) << index;
    }
    ASSERT_EQ(list.Count(), 3);
    // The snapshots include buffer addresses, so this also catches a refused PutAt that replaced a
    // stored buffer with an equal one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StoredAt(list, i), stored[static_cast<std::size_t>(i)]) << i;
}

TEST(RecordList, TakeAtAndPutAtPassTheBufferOutAndBack) {
    RecordList list;
    AddNumbered(list, 3);
    const Snapshot original = StoredAt(list, 1);

    SyncRecord work;
    ASSERT_EQ(list.TakeAt(1, work), 1);
    EXPECT_EQ(work.GetData(), original.data) << "the buffer itself is handed over, not copied";
    EXPECT_EQ(DataOf(work), original.bytes);
    // The slot stays in the list with its ID and size but without a buffer. Until PutAt returns
    // one, it is in the state that Clone refuses.
    const Snapshot emptied = StoredAt(list, 1);
    EXPECT_EQ(emptied.data, nullptr);
    EXPECT_EQ(emptied.id, original.id);
    EXPECT_EQ(emptied.size, original.size);

    work.SetCategory(12);
    work.SetDirty(1);
    // Edits the list's former buffer in place, so "record 2" becomes "Record 2" and the change is
    // visible after PutAt with no copy made.
    work.GetData()[0] = 'R';
    ASSERT_EQ(list.PutAt(1, work), 1);
    EXPECT_EQ(work.GetData(), nullptr);
    const Snapshot back = StoredAt(list, 1);
    EXPECT_EQ(back.data, original.data);
    EXPECT_EQ(back.category, 12);
    EXPECT_EQ(back.attributes, SyncRecord::kDirty);
    Bytes expected = original.bytes;
    expected[0] = 'R';
    EXPECT_EQ(back.bytes, expected);
    // The neighbours were not touched.
    EXPECT_EQ(StoredAt(list, 0).id, 1u);
    EXPECT_EQ(StoredAt(list, 2).id, 3u);
}

TEST(RecordList, PeekAtSharesTheBufferUntilDetached) {
    RecordList list;
    AddNumbered(list, 2);
    const Snapshot original = StoredAt(list, 0);
    {
        SyncRecord work;
        ASSERT_EQ(list.PeekAt(0, work), 1);
        EXPECT_EQ(work.GetData(), original.data);
        work.DetachData();
    }  // destroying the detached copy frees nothing of the list's
    EXPECT_EQ(StoredAt(list, 0), original);

    // A walk with one working record, as the writers do it.
    SyncRecord walker;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        // From the second pass on, walker still points at the previous record's buffer. The walk
        // depends on PeekAt replacing that pointer without freeing it, so a single DetachData
        // after the loop is enough.
        ASSERT_EQ(list.PeekAt(i, walker), 1);
        EXPECT_EQ(walker.GetRecordId(), static_cast<std::uint32_t>(i + 1));
    }
    walker.DetachData();
    EXPECT_EQ(StoredAt(list, 1).id, 2u);
}

TEST(RecordList, ClearReleasesEverythingAndTheListStartsAgain) {
    RecordList list;
    AddNumbered(list, 4);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CountLive(), 0);
    EXPECT_FALSE(list.HasBlock());
    SyncRecord work;
    EXPECT_EQ(list.PeekAt(0, work), 0);

    AddNumbered(list, 2);
    EXPECT_EQ(list.Count(), 2);
    // Clear gave the block up, and the next Add obtains a new one; indexes start at 0 again.
    EXPECT_TRUE(list.HasBlock());
    EXPECT_EQ(StoredAt(list, 1).id, 2u);
    list.Clear();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(RecordList, CountLiveSkipsDeletedRecords) {
    RecordList list;
    // All three records share ID 1 and are accepted, so the list does not insist on unique IDs.
    // All are archived as well, which shows that only the deleted flag lowers the live count.
    for (int deleted : {0, 1, 0}) {
        SyncRecord r;
        Fill(r, 1, "x");
        r.SetDeleted(deleted);
        r.SetArchived(1);
        ASSERT_EQ(list.Add(r), 1);
    }
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.CountLive(), 2);
}

TEST(RecordList, TransferFromClearsThisListAndEmptiesTheOther) {
    RecordList mine;
    AddNumbered(mine, 2);
    RecordList other;
    for (std::uint32_t id : {70u, 71u, 72u}) {
        SyncRecord r;
        Fill(r, id, "other " + std::to_string(id));
        ASSERT_EQ(other.Add(r), 1);
    }
    // Taken before the transfer so that the later comparison includes the addresses: the buffers
    // must change hands, not be copied.
    std::vector<Snapshot> theirs;
    for (int i = 0; i < 3; ++i) theirs.push_back(StoredAt(other, i));

    mine.TransferFrom(other);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_FALSE(other.HasBlock());
    ASSERT_EQ(mine.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StoredAt(mine, i), theirs[static_cast<std::size_t>(i)]) << i;

    // From itself, or from an empty list.
    mine.TransferFrom(mine);
    EXPECT_EQ(mine.Count(), 3);
    EXPECT_EQ(StoredAt(mine, 2), theirs[2]);
    // other was emptied by the first transfer. Taking over an empty list still clears this one and
    // leaves it without a block.
    mine.TransferFrom(other);
    EXPECT_EQ(mine.Count(), 0);
    EXPECT_FALSE(mine.HasBlock());
}

// Names with their fields' neighbours watched: entry i + 1 follows entry i, and the
// ID array follows the last name.
TEST(CategoryTable, NamesAreCutToTheirFieldAndNeverWritePastIt) {
    const std::string fifteen = "ABCDEFGHIJKLMNO";
    const std::string twenty = "abcdefghijklmnopqrst";
    // A name field keeps at most 15 characters plus the terminator. So "0123456789abcdef", with
    // 16, loses its last character, and a null name is stored as an empty one.
    const struct {
        const char* what;
        const char* name;
        std::string stored;
    } cases[] = {
        {"empty", "", ""},
        {"short", "Run", "Run"},
        {"15 characters", fifteen.c_str(), fifteen},
        {"16 characters", "0123456789abcdef", "0123456789abcde"},
        {"20 characters", twenty.c_str(), twenty.substr(0, 15)},
        {"null", nullptr, ""},
    };
    for (const auto& c : cases) {
        // First, middle and last entry. For the last one, an overlong name would run into the IDs
        // instead of another name.
        for (std::int16_t index : {std::int16_t{0}, std::int16_t{7}, std::int16_t{15}}) {
            CategoryTable table;
            for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
                table.SetCategoryName(i, "neighbour");
                // Every ID is non-zero and different, from 0x40 upwards, so a stray terminator or
                // character written over one of them is noticed.
                table.SetCategoryId(i, 0x40 + i);
            }
            table.SetCategoryName(index, c.name);
            EXPECT_EQ(std::string(table.GetCategoryName(index)), c.stored) << c.what << " at " << index;
            for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
                EXPECT_EQ(table.GetCategoryId(i), 0x40 + i) << c.what << " at " << index;
                if (i != index) {
                    EXPECT_STREQ(table.GetCategoryName(i), "neighbour") << c.what << " at " << index;
                }
            }
        }
    }
}

TEST(CategoryTable, StartsZeroAndKeepsTheLowEightBits) {
    CategoryTable table;
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        EXPECT_STREQ(table.GetCategoryName(i), "") << i;
        EXPECT_EQ(table.GetCategoryId(i), 0) << i;
        EXPECT_EQ(table.GetCategoryDirty(i), 0) << i;
    }
    // Only the low eight bits are kept: 0x1FF and -1 both become 0xFF, and 0x100 becomes 0. The
    // dirty value is stored the same way, so 0x80 stays 0x80 and is not turned into 1.
    const struct {
        int value;
        std::uint8_t stored;
    } cases[] = {{0x100, 0}, {0x80, 0x80}, {0x1FF, 0xFF}, {-1, 0xFF}, {1, 1}};
    for (const auto& c : cases) {
        table.SetCategoryId(3, c.value);
        table.SetCategoryDirty(4, c.value);
        EXPECT_EQ(table.GetCategoryId(3), c.stored) << c.value;
        EXPECT_EQ(table.GetCategoryDirty(4), c.stored) << c.value;
    }
    // A shorter name replaces a longer one completely.
    table.SetCategoryName(5, "Exercises");
    table.SetCategoryName(5, "Log");
    EXPECT_STREQ(table.GetCategoryName(5), "Log");
    // A name taken from the table itself, overlapping its destination.
    table.SetCategoryName(6, "Unfiled");
    // The source starts two characters into the field being written. The name must be read
    // correctly despite the overlap, giving "filed" and not a damaged or empty string.
    table.SetCategoryName(6, table.GetCategoryName(6) + 2);
    EXPECT_STREQ(table.GetCategoryName(6), "filed");
}

TEST(CategoryTable, CopyFromCopiesAllSixteenEntriesIndependently) {
    CategoryTable source;
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        source.SetCategoryName(i, ("Category " + std::to_string(i)).c_str());
        // The highest value is 200 + 15 = 215, which still fits the eight bits kept, so the IDs
        // can be compared without masking.
        source.SetCategoryId(i, 200 + i);
        source.SetCategoryDirty(i, i % 2);
    }
    CategoryTable copy;
    // These 15 characters fill the field, so the shorter "Category 15" has to replace them
    // completely, terminator included.
    copy.SetCategoryName(15, "old long name!!");
    copy.CopyFrom(source);
    // The source is changed after the copy in a name, an ID and a dirty value. The loop below
    // still expects the old contents, so the tables may share no storage.
    source.SetCategoryName(0, "changed");
    source.SetCategoryId(0, 1);
    source.SetCategoryDirty(1, 0);
    for (std::int16_t i = 0; i < CategoryTable::kCount; ++i) {
        EXPECT_EQ(std::string(copy.GetCategoryName(i)), "Category " + std::to_string(i)) << i;
        EXPECT_EQ(copy.GetCategoryId(i), 200 + i) << i;
        EXPECT_EQ(copy.GetCategoryDirty(i), i % 2) << i;
    }
    // Copying a table onto itself must leave its entries intact.
    copy.CopyFrom(copy);
    EXPECT_STREQ(copy.GetCategoryName(9), "Category 9");
}

}  // namespace
