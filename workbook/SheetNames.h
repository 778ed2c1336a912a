#pragma once
// Worksheet names that every spreadsheet program takes: at most 31 characters, none of
// []:*?/\, no apostrophe at either end, not empty, unique ignoring case, and none of
// the workbook's own sheet names. Names are UTF-8; characters are counted as code
// points (the texts come from Windows-1252, so every one is a single UTF-16 unit).
#include <string>
#include <unordered_set>

namespace workbook {

constexpr std::size_t kSheetNameMax = 31;

class SheetNames {
public:
    // Takes `name` (already valid) for the workbook's own use; false when taken.
    bool Reserve(const std::string& name);
    // A valid name not yet taken, made from `wanted`, and takes it: the characters that
    // cannot be there become "_", the name is cut to fit, what a reader would decode as
    // an escape ("_x0041_") gets an 'X' ("_X0041_"), and a taken one gets " (2)",
    // " (3)", ... within the 31 characters.
    std::string Take(const std::string& wanted);

    // Whether `name` is taken, ignoring case.
    bool IsTaken(const std::string& name) const;

private:
    std::unordered_set<std::string> taken;  // folded
};

// The name as a formula or link refers to a sheet: always quoted, apostrophes doubled.
std::string QuotedSheetName(const std::string& name);

// Lower case of the letters Windows-1252 holds, for comparisons ignoring case.
std::string FoldCase(const std::string& utf8);

}  // namespace workbook
