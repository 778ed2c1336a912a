/*
 * Builds a throwaway emulated handheld for a test and reads back what a sync did to it. A Handheld
 * points the emulator at an image directory and a call log through environment variables, and
 * databases go into the image as files. Calls made afterwards are found in calls.log, whose lines
 * Calls and Field take apart, while Load reads a stored database back. After an image file is
 * altered, ReloadImage has to follow, which Put does itself.
 */
#include "tests/HandheldFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace handheld_test {

pdb::PdbFile Database(const std::string& name, std::vector<pdb::Record> records, std::uint32_t creator) {
    pdb::PdbFile file;
    file.SetName(name);
    file.creator = creator;
    file.type = kType;
    file.records = std::move(records);
    return file;
}

pdb::Bytes Filled(std::size_t size, std::uint8_t seed) {
    pdb::Bytes bytes(size);
    // The sum wraps at 256: seed 250 gives 250, 1, 8. As 7 is odd, no value returns within 256
    // bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::uint32_t U32At(const pdb::Bytes& bytes, std::size_t offset) {
    return offset + 4 <= bytes.size() ? pdb::GetU32(&bytes[offset]) : 0xDEADBEEF;
}

pdb::Bytes ExpectedBackup(pdb::PdbFile source) {
    source.creationDate = kClock;
    source.modificationDate = kClock;
    source.backupDate = kClock;
    source.uniqueIdSeed = 0;
    return source.Serialize();
}

std::string Field(const std::string& line, const std::string& key) {
    // The leading space keeps "index" from matching the tail of a longer key; the 2 added below
    // covers it and the "=".
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "(no " + key + ")";
    const std::size_t begin = at + key.size() + 2;
    // For the last field find gives npos, and substr cuts the huge count to what is left of the
    // line.
    return line.substr(begin, line.find(' ', begin) - begin);
}

void ExpectRecordReads(const std::vector<std::string>& calls, const std::vector<RecordRead>& expected) {
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(Field(calls[i], "index"), expected[i].index) << calls[i];
        EXPECT_EQ(Field(calls[i], "buffer"), expected[i].buffer) << calls[i];
        // A line without a result field yields "(no result)" and so counts as a failed read.
        EXPECT_EQ(Field(calls[i], "result") == "0", expected[i].ok) << calls[i];
    }
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    if (!test::FileExists(path)) return lines;
    std::string line;
    for (std::uint8_t byte : test::ReadFile(path)) {
        if (byte == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(byte);
        }
    }
    if (!line.empty()) lines.push_back(line + "(no line end)");
    return lines;
}

// Members are built in declaration order, so dir exists before the variables name paths in it; on
// destruction the variables are restored before the directory is removed.
Handheld::Handheld()
    : imageEnv("KORVEL_HANDHELD", (dir / "image").c_str()),
      callLogEnv("KORVEL_CALL_LOG", (dir / "calls.log").c_str()),
      clockEnv("KORVEL_CLOCK", kClockText),
      faultsEnv("KORVEL_FAULTS", nullptr) {
    _mkdir(ImageDir().c_str());
    _mkdir(UserDir().c_str());
    // The zeroed last byte stays untouched, so even a path cut short ends in NUL.
    std::strncpy(properties.userDirectory, UserDir().c_str(), sizeof properties.userDirectory - 1);
}

Handheld::Handheld(const std::vector<pdb::PdbFile>& databases) : Handheld() {
    for (std::size_t i = 0; i < databases.size(); ++i) {
        std::string error;
        const bool saved = databases[i].Save(DatabaseFile(i), error);
        EXPECT_TRUE(saved) << error;
    }
}

void ReloadImage() {
    // The emulator is told as any host tells it (on Windows it is inside sync20.dll, which
    // exports the sync library alone): by KORVEL_HANDHELD naming the image anew, with a
    // "." step before its last part (the same files; the emulator names them without it).
    const char* current = std::getenv("KORVEL_HANDHELD");
    std::string path = current != nullptr ? current : "";
    // Turns "t\image" into "t\.\image"; a second call gives "t\.\.\image", so the value differs
    // each time.
    const std::size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return;
    path.insert(last + 1, std::string(".") + kPathSeparator);
    test::SetEnv("KORVEL_HANDHELD", path.c_str());
}

void Handheld::Put(const pdb::PdbFile& file, const std::string& name) const {
    std::string error;
    const bool saved = file.Save(ImageFile(name), error);
    EXPECT_TRUE(saved) << error;
    ReloadImage();
}

pdb::PdbFile Handheld::Load(const std::string& name) const {
    pdb::PdbFile file;
    std::string error;
    const bool loaded = pdb::PdbFile::Load(ImageFile(name), file, error);
    EXPECT_TRUE(loaded) << error;
    return file;
}

std::vector<std::string> Handheld::Calls(const std::string& operation) const {
    std::vector<std::string> found;
    for (const std::string& line : ReadLines(dir / "calls.log")) {
        // The added space makes the whole name count: "SyncRead" does not find "SyncReadRecordAt".
        if (operation.empty() || line.compare(0, operation.size() + 1, operation + " ") == 0) found.push_back(line);
    }
    return found;
}

void Handheld::ClearCalls() const { test::WriteFile(dir / "calls.log", std::string()); }

KorvelDatabase::KorvelDatabase() {
    SetCreator(kCreator);
    SetType(kType);
    SetDatabaseName("Korvel Data");
}

KorvelDatabase::KorvelDatabase(Handheld& handheld, const char* name) {
    SetCreator(kCreator);
    SetType(kType);
    SetDatabaseName(name);
    SetSyncProperties(handheld.Properties());
}

KorvelDatabase::~KorvelDatabase() {
    Close();
    ClearRecords();
}

void KorvelDatabase::OnRecordIdChanged(std::uint32_t oldId, std::uint32_t newId) {
    idChanges.emplace_back(oldId, newId);
}

}  // namespace handheld_test
