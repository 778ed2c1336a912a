// The cross build's workbook library formats numbers itself (USE_DTOA_LIBRARY): with the
// C runtime's snprintf a process in a German locale would write "0,1" into the XML.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "training/ExerciseLog.h"
#include "workbook/Workbook.h"
#include "pdb/Image.h"
#include "tests/TestSupport.h"

namespace {

// Writes the sample handheld's log as a workbook to `path` and returns the file's bytes. The
// checks are EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
std::string WriteSample(const std::string& path) {
    pdb::Image image;
    std::string error;
    std::vector<std::string> skipped;
    EXPECT_TRUE(image.Load(std::string(KORVEL_SOURCE_DIR) + "/examples/sample-handheld", error, skipped)) << error;
    const pdb::PdbFile* database = nullptr;
    EXPECT_EQ(training::FindLogDatabase(image, database, error), training::LogLookup::kFound) << error;
    training::ExerciseLog log;
    EXPECT_TRUE(log.Build(*database));
    workbook::WorkbookOptions options;
    // Fixed, so that the creation time cannot differ between the two files compared.
    options.created = 1700000000;
    EXPECT_TRUE(workbook::WriteWorkbook(log, path, options, error)) << error;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WorkbookLocale, NumbersAreTheSameInAGermanLocale) {
    test::TempDir dir;
    // Written before any setlocale call, while the process is still in the "C" locale it starts
    // in.
    const std::string plain = WriteSample(dir / "C.xlsx");
    const char* german = std::setlocale(LC_ALL, "German_Germany.1252");
    // setlocale returns null for a name it does not know and leaves the locale unchanged, so a
    // second spelling can be tried.
    if (german == nullptr) german = std::setlocale(LC_ALL, "de-DE");
    ASSERT_NE(german, nullptr) << "no German locale in this C runtime";
    char text[16];
    // Without this proof two workbooks written in the same locale would match and show nothing.
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    EXPECT_STREQ(text, "0,5") << "the locale did not take";
    const std::string inGerman = WriteSample(dir / "de.xlsx");
    std::setlocale(LC_ALL, "C");
    // Two files that could not be read would both be empty, and equal.
    EXPECT_FALSE(plain.empty());
    EXPECT_TRUE(plain == inGerman) << "the workbook written in " << german << " differs";
}

}  // namespace
