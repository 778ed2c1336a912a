#pragma once
// The spreadsheet export written the plain way, as the fuzz target's oracle: every
// exercise section scans the whole list, values are read with explicit bounds checks,
// dates come from a civil calendar and reals from the general exact path. The export
// proper must give the same bytes for every list.
#include <string>
#include <vector>

#include "fuzz/ExportInput.h"

namespace fuzz {

std::string ReferenceExport(const std::vector<InputRecord>& records);

}  // namespace fuzz
