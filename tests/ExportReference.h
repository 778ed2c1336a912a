#pragma once
// The spreadsheet export written the plain way, as the oracle of the export's reference
// test and of the fuzz targets: every exercise section scans the whole list, values are
// read with explicit bounds checks, dates come from a civil calendar and reals from the
// general exact path. The export proper must give the same bytes for every list.
#include <cstdint>
#include <string>
#include <vector>

namespace export_reference {

enum Kind { kRealPerSet, kRealSingle, kIntegerPerSet, kIntegerSingle, kText };

// The reference's own column table, in the export's order.
struct Column {
    const char* title;
    int maskByte;
    int bit;
    Kind kind;
};
extern const Column kColumns[31];

struct Record {
    std::uint32_t id;
    std::uint16_t category;
    bool deleted;
    std::vector<std::uint8_t> data;
};

std::string ReferenceExport(const std::vector<Record>& records);

// The same for any record type with these four fields.
template <typename AnyRecord>
std::string ReferenceExport(const std::vector<AnyRecord>& records) {
    std::vector<Record> plain;
    plain.reserve(records.size());
    for (const AnyRecord& r : records) plain.push_back({r.id, r.category, r.deleted, r.data});
    return ReferenceExport(plain);
}

// Days since 1 January 1904 as a Gregorian date (the civil-from-days method).
void CivilFromDays(long long days, int& year, int& month, int& day);

}  // namespace export_reference
