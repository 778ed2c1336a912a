// What the emulated handheld and the programs tell of a file that is no database: its
// kind, told from its first bytes (pdb::ContentOf), in words, and the way out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "handheld/OtherKinds.h"
#include "pdb/FileContent.h"

namespace {

// (bytes, what is said, or empty for a file that looks like nothing in particular)
TEST(OtherKinds, TellWhatAFileThatIsNoDatabaseLooksLike) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "an empty file"},
        {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "a JPEG picture"},
        {std::string("\x89PNG\r\n\x1A\n\0\0", 10), "a PNG picture"},
        {"GIF89a....", "a GIF picture"},
        {std::string("PK\x03\x04\x14\0", 6), "a zip archive: unpack it first"},
        {std::string("PK\x03\x04", 4) + std::string(22, '\0') + std::string("\x13\0\0\0", 4) + "[Content_Types].xml",
         "an .xlsx workbook, which is made from the log: give the handheld folder or the backup "
         "Backup/Korvel_DB.pdb it was made from"},
        {std::string("PK\x03\x04", 4) + std::string(22, '\0') + std::string("\x0F\0\0\0", 4) + "xl/workbook.xml",
         "an .xlsx workbook, which is made from the log: give the handheld folder or the backup "
         "Backup/Korvel_DB.pdb it was made from"},
        {std::string("PK\x03\x04", 4) + std::string(22, '\0') + std::string("\x09\0\0\0", 4) + "notes.txt",
         "a zip archive: unpack it first"},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0", 9), "an .xls workbook (or another Office document)"},
        {std::string("7z\xBC\xAF\x27\x1C\0", 7), "a 7-Zip archive: unpack it first"},
        {"%PDF-1.7\n", "a PDF document"},
        {"{\n  \"name\": \"Korvel Data\"\n}", "JSON text: run `korvel-handheld build` to make a .pdb"},
        {"\xEF\xBB\xBF  [1, 2]", "JSON text: run `korvel-handheld build` to make a .pdb"},
        {"Bench press, 3 sets\r\nSquat\tnotes \xE9t\xE9\n", "a text file"},
        {std::string("Korvel Data\0\t\n\nBench Press\0\t", 26),
         "a HotSync export, which is made from the handheld: give the backup Backup/Korvel_DB.pdb instead"},
        // A damaged database: a name, zeros, binary fields.
        {std::string("Korvel Data\0\0\0\0\x01\x02\x7F", 18), ""},
        {std::string("text with a bell \x07 in it"), ""},
        // Only the first bytes tell: a bell further on is not looked at.
        {std::string(pdb::kContentBytes, 'a') + "\x07", "a text file"},
    };
    for (const auto& [bytes, expected] : cases) {
        const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_EQ(handheld::LooksLike(pdb::ContentOf(head, bytes.size())), expected) << testing::PrintToString(bytes);
    }
    const std::string json = "{}";
    // A file of another kind gets its kind and the way out, never the record list's detail.
    EXPECT_EQ(handheld::NotADatabase(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), "truncated"),
              "not a Palm database file but JSON text: run `korvel-handheld build` to make a .pdb");
    EXPECT_EQ(handheld::NotADatabase(nullptr, 0, "truncated"),
              "not a Palm database file but an empty file: give a handheld folder of .pdb files, or the HotSync's "
              "backup Backup/Korvel_DB.pdb");
    const std::string odd(90, '\x01');
    EXPECT_EQ(handheld::NotADatabase(reinterpret_cast<const std::uint8_t*>(odd.data()), odd.size(), "offsets out of order"),
              "not a Palm database file: offsets out of order");
}

}  // namespace
