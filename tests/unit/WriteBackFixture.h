#pragma once
// The records of "Korvel Data" as the tests of the write side set them up and read them
// back: the emulated handheld's write calls, the write-back and the round trips through
// it (on the handheld of tests/HandheldFixture.h).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "databases/HandheldDatabase.h"
#include "pdb/PdbFile.h"
#include "tests/HandheldFixture.h"

namespace writeback {

using handheld_test::Filled;
using handheld_test::Handheld;
using handheld_test::kClock;
using handheld_test::kCreator;
using handheld_test::KorvelDatabase;
using handheld_test::kType;

inline pdb::PdbFile KorvelFile(std::vector<pdb::Record> records = {}, const std::string& name = "Korvel Data") {
    pdb::PdbFile file;
    file.SetName(name);
    file.attributes = 0x0008;
    file.creator = kCreator;
    file.type = kType;
    file.modificationNumber = 7;
    file.records = std::move(records);
    return file;
}

// One record of a list, as a test sets it up and reads it back.
struct Entry {
    std::uint32_t id = 0;
    std::uint16_t category = 0;
    pdb::Bytes data;
    bool onHandheld = false;
    bool dirty = false;
    bool deleted = false;
    bool archived = false;

    bool operator==(const Entry& other) const {
        return id == other.id && category == other.category && data == other.data &&
               onHandheld == other.onHandheld && dirty == other.dirty && deleted == other.deleted &&
               archived == other.archived;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{id " << e.id << ", category " << e.category << ", " << e.data.size() << " bytes"
               << (e.onHandheld ? ", on handheld" : "") << (e.dirty ? ", dirty" : "")
               << (e.deleted ? ", deleted" : "") << (e.archived ? ", archived" : "") << "}";
}

inline void Add(RecordList& list, const Entry& e) {
    SyncRecord record;
    record.SetRecordId(e.id);
    record.SetCategory(e.category);
    record.SetOnHandheld(e.onHandheld ? 1 : 0);
    record.SetDirty(e.dirty);
    record.SetDeleted(e.deleted);
    record.SetArchived(e.archived);
    record.SetData(e.data.data(), static_cast<std::uint16_t>(e.data.size()));
    list.Add(record);
    record.ReleaseData();
}

inline std::vector<Entry> Contents(RecordList& list) {
    std::vector<Entry> out;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        SyncRecord peek;
        list.PeekAt(i, peek);
        Entry e;
        e.id = peek.GetRecordId();
        e.category = peek.GetCategory();
        e.data.assign(peek.GetData(), peek.GetData() + peek.GetDataSize());
        e.onHandheld = peek.IsOnHandheld() != 0;
        e.dirty = peek.IsDirty() != 0;
        e.deleted = peek.IsDeleted() != 0;
        e.archived = peek.IsArchived() != 0;
        out.push_back(e);
        peek.DetachData();
    }
    return out;
}

}  // namespace writeback
