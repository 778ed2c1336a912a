#pragma once
// The "Summary", the first sheet, written last when every exercise's bests are known:
// tables one under another, none wider than 12 columns, so that it reads at 100% and
// prints one page wide at a size one can read, and notes on how the measures are made.
#include <xlsxwriter.h>

#include <cstdint>
#include <vector>

#include "workbook/Book.h"
#include "workbook/ExerciseSheet.h"

namespace workbook {

inline constexpr const char* kSummaryName = "Summary";

// `found`: each section's findings; `weeksLeftOut`: the weeks the Weeks sheet had no
// rows for.
void WriteSummary(Book& book, const Sources& sources, const std::vector<ExerciseFindings>& found,
                  std::uint64_t weeksLeftOut, lxw_worksheet* sheet);

}  // namespace workbook
