#include "workbook/Book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/Workbook.h"

namespace {

// A text is written in pieces none of which holds a whole "_xHHHH_" escape, so that a
// reader decodes none; the pieces put together are the text.
TEST(Book, TextsAreCutWhereAReaderWouldDecodeAnEscape) {
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"Bench Press", {"Bench Press"}},
        {"", {""}},
        {"_x0041_", {"_x0041", "_"}},
        {"a_x00e9_b", {"a_x00e9", "_b"}},
        {"_x0041__x0042_", {"_x0041", "__x0042", "_"}},
        {"_x0041_x0042_", {"_x0041", "_x0042", "_"}},  // two escapes that share an underscore
        {"_x004_", {"_x004_"}},                        // too short
        {"_xZZZZ_", {"_xZZZZ_"}},                      // not hexadecimal
        {"_X0041_", {"_X0041_"}},                      // an escape's x is small
        {"_x0041", {"_x0041"}},                        // no closing underscore
    };
    for (const auto& c : cases) {
        const std::vector<std::string> pieces = workbook::EscapeFreePieces(c.text);
        EXPECT_EQ(pieces, c.pieces) << c.text;
        std::string joined;
        for (const std::string& piece : pieces) joined += piece;
        EXPECT_EQ(joined, c.text);
    }
}

// A cell holds 32,767 characters: a longer stored text is cut there, before it becomes
// UTF-8, so that no character is cut in half.
TEST(Book, ACellTextIsCutThenConverted) {
    EXPECT_EQ(workbook::CellText("Caf\xE9"), "Caf\xC3\xA9");
    const std::string stored(workbook::kCellTextMax - 1, 'a');
    EXPECT_EQ(workbook::CellText(stored + "\xE9\xE9"), stored + "\xC3\xA9");
    EXPECT_EQ(workbook::CellText(stored).size(), stored.size());
}

}  // namespace
