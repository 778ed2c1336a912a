/*
 * Builds the expected export text by scanning the whole record list again for every exercise.
 * ReferenceExport takes the undeleted category 2 records as sections and, for each, the category 1
 * records whose 32-bit value at offset 12 equals its id; ColumnCells then turns each row's value
 * area into cells. Header and rows test the same four mask bytes of the exercise, which keeps
 * titles and values in step. Multi-byte values are read big-endian.
 */
#include "tests/ExportReference.h"

#include <cstdint>
#include <cstring>

#include "output/RealFormat.h"

namespace export_reference {

// The order matters twice: it is the order of the cells and the order in which ColumnCells walks
// the packed values, so moving an entry shifts every value read after it. It does not follow the
// mask bytes: the byte 3 integers and reals come before the byte 2 texts.
const Column kColumns[31] = {
    {"Calories", 0, 0x40, kRealPerSet},         {"Distance", 0, 0x20, kRealPerSet},
    {"Aerobic Time", 0, 0x10, kRealPerSet},     {"Anaerobic Time", 0, 0x08, kRealPerSet},
    {"HR Active", 0, 0x04, kRealPerSet},        {"HR Resting", 0, 0x02, kRealPerSet},
    {"Incline", 0, 0x01, kRealPerSet},          {"Level", 1, 0x80, kRealPerSet},
    {"Pos Weight", 1, 0x40, kRealPerSet},       {"Neg Weight", 1, 0x20, kRealPerSet},
    {"Pace", 1, 0x10, kRealPerSet},             {"Motion Range", 1, 0x08, kIntegerSingle},
    {"Red Line", 1, 0x04, kIntegerSingle},      {"Reps", 1, 0x02, kIntegerPerSet},
    {"Seat Psn", 1, 0x01, kIntegerSingle},      {"Time", 2, 0x80, kRealPerSet},
    {"Total Pos Weight", 2, 0x40, kRealPerSet}, {"Total Neg Weight", 2, 0x20, kRealPerSet},
    {"Custom Int 1", 3, 0x20, kIntegerSingle},  {"Custom Int 2", 3, 0x10, kIntegerSingle},
    {"Custom Flt 1", 3, 0x08, kRealSingle},     {"Custom Flt 2", 3, 0x04, kRealSingle},
    {"Blood Press", 2, 0x10, kText},            {"Race", 2, 0x08, kText},
    {"Set Type", 2, 0x04, kText},               {"Video", 2, 0x02, kText},
    {"Location", 2, 0x01, kText},               {"Program", 3, 0x80, kText},
    {"Notes", 3, 0x40, kText},                  {"Custom String 1", 3, 0x02, kText},
    {"Custom String 2", 3, 0x01, kText},
};

namespace {

using Data = std::vector<std::uint8_t>;

// at() throws on an offset past the end instead of reading there. Bytes 0x01 0x2D give 301.
unsigned Word(const Data& d, std::size_t at) { return (unsigned{d.at(at)} << 8) | d.at(at + 1); }

std::uint32_t DWord(const Data& d, std::size_t at) { return (std::uint32_t{Word(d, at)} << 16) | Word(d, at + 2); }

// Every cell ends in a NUL and a tab, so the export holds embedded NULs and must be compared by
// length, not as a C string.
void Cell(std::string& out, const std::string& text) {
    out += text;
    out.push_back('\0');
    out.push_back('\t');
}

std::string ValueText(const Data& d, std::size_t at, Kind kind) {
    if (kind == kRealPerSet || kind == kRealSingle) {
        const std::uint64_t bits = (std::uint64_t{DWord(d, at)} << 32) | DWord(d, at + 4);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        char text[kRealTextSize];
        FormatRealTextExact(value, text);
        return text;
    }
    // The sign matters: 0xFFFF becomes -1 and, like 0 or 10000, falls outside 1 to 9999 and prints
    // as X.
    const int v = static_cast<std::int16_t>(Word(d, at));
    return v >= 1 && v <= 9999 ? std::to_string(v) : "X";
}

// The column cells of one data row: the value area from offset 44 to the data's end.
void ColumnCells(std::string& out, const Data& d, const Data& enabledMask, unsigned sets) {
    std::size_t pos = 44;
    // Values have no offsets of their own. Once a present one does not fit, the start of the next
    // is unknown, so all later columns count as absent.
    bool ended = false;
    for (const Column& c : kColumns) {
        const bool enabled = (enabledMask[c.maskByte] & c.bit) != 0;
        const bool present = (d[32 + c.maskByte] & c.bit) != 0;
        std::string text;
        bool have = false;
        if (present && !ended) {
            if (c.kind == kText) {
                std::size_t zero = pos;
                while (zero < d.size() && d[zero] != 0) ++zero;
                if (zero < d.size()) {
                    text.assign(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(zero));
                    pos = zero + 1;
                    have = true;
                }
            } else {
                const unsigned count = c.kind == kRealPerSet || c.kind == kIntegerPerSet ? sets : 1;
                const std::size_t width = c.kind == kRealPerSet || c.kind == kRealSingle ? 8 : 2;
                // All sets must fit or none is read: three sets of a real at offset 44 need 24
                // bytes, so at least 68 in all. With 0 sets the test passes and the cell is empty
                // but present.
                if (pos + width * count <= d.size()) {
                    for (unsigned i = 0; i < count; ++i) {
                        if (i > 0) text += ':';
                        text += ValueText(d, pos, c.kind);
                        pos += width;
                    }
                    have = true;
                }
            }
            ended = !have;
        }
        // Skipped only here, after the read, because a present value of a column that is not
        // enabled still takes up bytes that pos must pass.
        if (!enabled) continue;
        if (have) {
            Cell(out, text);
        } else {
            // An absent value is a lone tab, without the NUL that an empty text would have.
            out.push_back('\t');
        }
    }
}

}  // namespace

void CivilFromDays(long long days, int& year, int& month, int& day) {
    // Days are counted from 1 March of year 0, so a leap day falls at the end of its year. Day 0
    // gives z 695361, era 4, doe 110973, yoe 303, doy 306 and mp 10, which is 1 January 1904.
    const long long z = days - 24107 + 719468;  // 1904-01-01 is 24107 days before 1970-01-01
    // Division truncates toward zero, so a negative z is lowered first to round down to its era.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::string ReferenceExport(const std::vector<Record>& records) {
    std::string out;
    Cell(out, "Korvel Data");
    for (const Record& exercise : records) {
        const Data& x = exercise.data;
        if (exercise.deleted || exercise.category != 2 || x.size() < 36) continue;
        std::size_t zero = 35;
        while (zero < x.size() && x[zero] != 0) ++zero;
        if (zero == x.size()) continue;
        const Data enabledMask(x.begin() + 10, x.begin() + 14);
        out += "\n\n";
        Cell(out, std::string(x.begin() + 35, x.begin() + static_cast<long>(zero)));
        out += "\n";
        bool header = false;
        for (const Record& entry : records) {
            const Data& d = entry.data;
            if (entry.category != 1 || d.size() < 16 || DWord(d, 12) != exercise.id) continue;
            // The header waits for the first matching entry but comes before the checks below, so
            // an exercise whose entries all fail them still gets a header and no rows.
            if (!header) {
                Cell(out, "Date");
                Cell(out, "Sets");
                for (const Column& c : kColumns) {
                    if ((enabledMask[c.maskByte] & c.bit) != 0) Cell(out, c.title);
                }
                out += "\n";
                header = true;
            }
            if (d.size() < 44 || Word(d, 6) <= 301) continue;
            int year = 0;
            int month = 0;
            int day = 0;
            // The division drops the time of day: 3600000000 gives day 41666, written as
            // 1/28/2018.
            CivilFromDays(DWord(d, 8) / 86400, year, month, day);
            Cell(out, std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year));
            unsigned sets = Word(d, 30);
            if (sets == 0xFFFF) sets = 1;
            Cell(out, std::to_string(sets));
            ColumnCells(out, d, enabledMask, sets);
            out += "\n";
        }
    }
    return out;
}

}  // namespace export_reference
