#pragma once
// A handheld image and a "Korvel Data" manager for the tests of the write side: the
// emulated handheld's write calls, the write-back and the round trips through it.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "databases/HandheldDatabase.h"
#include "handheld/PdbFile.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace writeback {

constexpr std::uint32_t kCreator = FourCharCode("KoRv");
constexpr std::uint32_t kType = FourCharCode("DATA");
constexpr std::uint32_t kClock = 3600000000u;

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

// An image directory and a HotSync user directory, served to this process with a call
// log, a fixed clock and no faults for the life of the object.
class Handheld {
public:
    Handheld()
        : imageEnv("KORVEL_HANDHELD", (dir / "image").c_str()),
          callLogEnv("KORVEL_CALL_LOG", (dir / "calls.log").c_str()),
          clockEnv("KORVEL_CLOCK", "3600000000"),
          faultsEnv("KORVEL_FAULTS", nullptr) {
        _mkdir((dir / "image").c_str());
        _mkdir((dir / "user").c_str());
        std::strcpy(properties.userDirectory, (dir / "user").c_str());
    }

    std::string ImageDir() const { return dir / "image"; }
    std::string ImageFile(const std::string& name) const { return ImageDir() + kPathSeparator + name; }
    std::string UserFile(const std::string& name) const { return dir / "user" + kPathSeparator + name; }
    SyncProperties* Properties() { return &properties; }

    void Put(const pdb::PdbFile& file, const std::string& name = "Korvel_Data.pdb") const {
        std::string error;
        const bool saved = file.Save(ImageFile(name), error);
        EXPECT_TRUE(saved) << error;
    }
    // The database file as it is on disk now.
    pdb::PdbFile Load(const std::string& name = "Korvel_Data.pdb") const {
        pdb::PdbFile file;
        std::string error;
        const bool loaded = pdb::PdbFile::Load(ImageFile(name), file, error);
        EXPECT_TRUE(loaded) << error;
        return file;
    }

    // Every logged call, or those of one operation, in order.
    std::vector<std::string> Calls(const std::string& operation = std::string()) const {
        std::vector<std::string> found;
        const test::Bytes bytes =
            test::FileExists(dir / "calls.log") ? test::ReadFile(dir / "calls.log") : test::Bytes{};
        std::string line;
        for (std::uint8_t byte : bytes) {
            if (byte != '\n') {
                line += static_cast<char>(byte);
                continue;
            }
            if (operation.empty() || line.compare(0, operation.size() + 1, operation + " ") == 0)
                found.push_back(line);
            line.clear();
        }
        return found;
    }
    void ClearCalls() const { test::WriteFile(dir / "calls.log", std::string()); }

private:
    test::TempDir dir;
    test::ScopedEnv imageEnv;
    test::ScopedEnv callLogEnv;
    test::ScopedEnv clockEnv;
    test::ScopedEnv faultsEnv;
    SyncProperties properties{};
};

// "Korvel Data" as the HotSync run sets it up; it remembers every record ID change it
// is told of, and is closed and emptied when it goes, so that the emulator serves the
// next test's image.
class KorvelDatabase : public HandheldDatabase {
public:
    explicit KorvelDatabase(Handheld& handheld, const char* name = "Korvel Data") {
        SetCreator(kCreator);
        SetType(kType);
        SetDatabaseName(name);
        SetSyncProperties(handheld.Properties());
    }
    ~KorvelDatabase() override {
        Close();
        ClearRecords();
    }
    void OnRecordIdChanged(std::uint32_t oldId, std::uint32_t newId) override {
        idChanges.emplace_back(oldId, newId);
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> idChanges;
};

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

inline pdb::Bytes Filled(std::size_t size, std::uint8_t seed) {
    pdb::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

}  // namespace writeback
