// The export against a plain reference: every exercise section scans the whole list
// (exercises x records), written with the test's own column table, its own calendar and
// the general real path, on randomly generated record lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/ExportRecords.h"

using namespace export_test;

namespace {

struct Record {
    std::uint32_t id;
    std::uint16_t category;
    bool deleted;
    Bytes data;
};

enum Kind { kRealPerSet, kRealSingle, kIntPerSet, kIntSingle, kText };

struct ReferenceColumn {
    const char* title;
    int byte;
    int bit;
    Kind kind;
};

const ReferenceColumn kReference[31] = {
    {"Calories", 0, 0x40, kRealPerSet},       {"Distance", 0, 0x20, kRealPerSet},
    {"Aerobic Time", 0, 0x10, kRealPerSet},   {"Anaerobic Time", 0, 0x08, kRealPerSet},
    {"HR Active", 0, 0x04, kRealPerSet},      {"HR Resting", 0, 0x02, kRealPerSet},
    {"Incline", 0, 0x01, kRealPerSet},        {"Level", 1, 0x80, kRealPerSet},
    {"Pos Weight", 1, 0x40, kRealPerSet},     {"Neg Weight", 1, 0x20, kRealPerSet},
    {"Pace", 1, 0x10, kRealPerSet},           {"Motion Range", 1, 0x08, kIntSingle},
    {"Red Line", 1, 0x04, kIntSingle},        {"Reps", 1, 0x02, kIntPerSet},
    {"Seat Psn", 1, 0x01, kIntSingle},        {"Time", 2, 0x80, kRealPerSet},
    {"Total Pos Weight", 2, 0x40, kRealPerSet}, {"Total Neg Weight", 2, 0x20, kRealPerSet},
    {"Custom Int 1", 3, 0x20, kIntSingle},    {"Custom Int 2", 3, 0x10, kIntSingle},
    {"Custom Flt 1", 3, 0x08, kRealSingle},   {"Custom Flt 2", 3, 0x04, kRealSingle},
    {"Blood Press", 2, 0x10, kText},          {"Race", 2, 0x08, kText},
    {"Set Type", 2, 0x04, kText},             {"Video", 2, 0x02, kText},
    {"Location", 2, 0x01, kText},             {"Program", 3, 0x80, kText},
    {"Notes", 3, 0x40, kText},                {"Custom String 1", 3, 0x02, kText},
    {"Custom String 2", 3, 0x01, kText},
};

unsigned Word(const Bytes& d, std::size_t at) { return (unsigned{d[at]} << 8) | d[at + 1]; }

std::uint32_t DWord(const Bytes& d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

void Cell(std::string& out, const std::string& text) {
    out += text;
    out.push_back('\0');
    out.push_back('\t');
}

// One data row's column cells, reading the value area at `pos` up to the data's end.
void ReferenceColumns(std::string& out, const Bytes& d, const Bytes& enabledMask, unsigned sets) {
    std::size_t pos = 44;
    bool ended = false;
    for (const ReferenceColumn& c : kReference) {
        const bool enabled = (enabledMask[c.byte] & c.bit) != 0;
        const bool present = (d[32 + c.byte] & c.bit) != 0;
        std::string text;
        bool have = false;
        if (present && !ended) {
            const unsigned count = (c.kind == kRealPerSet || c.kind == kIntPerSet) ? sets : 1;
            if (c.kind == kText) {
                std::size_t zero = pos;
                while (zero < d.size() && d[zero] != 0) ++zero;
                if (zero < d.size()) {
                    text.assign(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(zero));
                    pos = zero + 1;
                    have = true;
                }
            } else {
                const std::size_t width = (c.kind == kRealPerSet || c.kind == kRealSingle) ? 8 : 2;
                if (pos + width * count <= d.size()) {
                    for (unsigned i = 0; i < count; ++i) {
                        if (i > 0) text += ':';
                        if (width == 8) {
                            const std::uint64_t bits = (std::uint64_t{DWord(d, pos)} << 32) | DWord(d, pos + 4);
                            double value;
                            std::memcpy(&value, &bits, sizeof value);
                            char real[kRealTextSize];
                            FormatRealTextExact(value, real);
                            text += real;
                        } else {
                            const int v = static_cast<std::int16_t>(Word(d, pos));
                            text += (v >= 1 && v <= 9999) ? std::to_string(v) : "X";
                        }
                        pos += width;
                    }
                    have = true;
                }
            }
            if (!have) ended = true;
        }
        if (!enabled) continue;
        if (have) {
            Cell(out, text);
        } else {
            out.push_back('\t');
        }
    }
}

std::string ReferenceExport(const std::vector<Record>& records) {
    std::string out;
    Cell(out, "Korvel Data");
    for (const Record& exercise : records) {
        if (exercise.deleted || exercise.category != 2 || exercise.data.size() < 36) continue;
        std::size_t zero = 35;
        while (zero < exercise.data.size() && exercise.data[zero] != 0) ++zero;
        if (zero == exercise.data.size()) continue;
        const std::string name(exercise.data.begin() + 35, exercise.data.begin() + static_cast<long>(zero));
        const Bytes enabledMask(exercise.data.begin() + 10, exercise.data.begin() + 14);
        out += "\n\n";
        Cell(out, name);
        out += "\n";
        bool header = false;
        for (const Record& entry : records) {
            const Bytes& d = entry.data;
            if (entry.category != 1 || d.size() < 16 || DWord(d, 12) != exercise.id) continue;
            if (!header) {
                Cell(out, "Date");
                Cell(out, "Sets");
                for (const ReferenceColumn& c : kReference) {
                    if ((enabledMask[c.byte] & c.bit) != 0) Cell(out, c.title);
                }
                out += "\n";
                header = true;
            }
            if (d.size() < 44 || Word(d, 6) <= 301) continue;
            int year = 0;
            int month = 0;
            int day = 0;
            CivilFromDays(DWord(d, 8) / 86400, year, month, day);
            Cell(out, std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year));
            unsigned sets = Word(d, 30);
            if (sets == 0xFFFF) sets = 1;
            Cell(out, std::to_string(sets));
            ReferenceColumns(out, d, enabledMask, sets);
            out += "\n";
        }
    }
    return out;
}

// Random handheld records of every kind the export meets, good and bad.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random(seed) {}

    std::vector<Record> Records() {
        std::vector<Record> records;
        const unsigned exercises = Below(12);
        const unsigned pool = exercises + 2;  // IDs of missing exercises too, and repeats
        for (unsigned i = 0; i < pool; ++i) ids.push_back(Below(4) == 0 ? random() : 0x00A00000 + i);
        for (unsigned i = 0; i < exercises; ++i) records.push_back(Exercise());
        const unsigned entries = Below(60);
        for (unsigned i = 0; i < entries; ++i) records.push_back(LogEntry());
        for (unsigned i = Below(4); i > 0; --i) records.push_back(Other());
        // Entries before their exercises, exercises between their entries.
        for (std::size_t i = records.size(); i > 1; --i) std::swap(records[i - 1], records[Below(static_cast<unsigned>(i))]);
        return records;
    }

private:
    unsigned Below(unsigned n) { return static_cast<unsigned>(random() % n); }
    bool OneIn(unsigned n) { return Below(n) == 0; }

    Bytes Mask4() {
        switch (Below(4)) {
        case 0: return Bytes{0xFF, 0xFF, 0xFF, 0xFF};
        case 1: return Bytes(4, 0);
        default: {
            Bytes m(4);
            for (auto& b : m) b = static_cast<std::uint8_t>(random() & random());  // sparse
            return m;
        }
        }
    }

    std::string Name() {
        static const char kChars[] = "abcXYZ 019\t\n\x7f\xe9";
        std::string name;
        for (unsigned i = Below(8); i > 0; --i) name.push_back(kChars[Below(sizeof kChars - 1)]);
        return name;
    }

    void Damage(Bytes& data) {
        if (OneIn(8)) {
            data.resize(Below(static_cast<unsigned>(data.size()) + 1));  // cut anywhere
        } else if (OneIn(12)) {
            for (unsigned i = Below(20); i > 0; --i) data.push_back(static_cast<std::uint8_t>(random()));
        }
    }

    Record Exercise() {
        Bytes data(35);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        const Bytes mask = Mask4();
        std::copy(mask.begin(), mask.end(), data.begin() + 10);
        Append(data, Text(Name()));
        if (OneIn(20)) data.pop_back();  // the name's zero byte missing
        Damage(data);
        const Record record{ids[Below(static_cast<unsigned>(ids.size()))], 2, OneIn(6), data};
        masks.push_back(mask);
        return record;
    }

    Bytes RealValue() {
        static const double kValues[] = {1.0, 135.0, 145.5, 9999.5, 0.99999999999, 9999.99999999, 10000.0, 0.5,
                                         0.0, -1.0, 12500.0, 1.0009765625, 3.14159265358979};
        switch (Below(4)) {
        case 0: return Real(kValues[Below(sizeof kValues / sizeof kValues[0])]);
        case 1: {  // any bit pattern: NaNs, infinities, negatives
            Bytes b(8);
            for (auto& x : b) x = static_cast<std::uint8_t>(random());
            return b;
        }
        default: return Real(0.5 + static_cast<double>(random() % 2000000000u) / 100000.0);
        }
    }

    Bytes IntegerValue() {
        static const std::uint16_t kWords[] = {0, 1, 9999, 10000, 0x8000, 0xFFFF, 10, 8};
        return Integer(OneIn(2) ? kWords[Below(8)] : static_cast<std::uint16_t>(random()));
    }

    Record LogEntry() {
        Entry e;
        e.exercise = ids[Below(static_cast<unsigned>(ids.size()))];
        static const std::uint16_t kTests[] = {301, 302, 0, 0xFFFF, 1000};
        e.test = kTests[Below(5)];
        e.seconds = static_cast<std::uint32_t>(random());
        static const std::uint16_t kSets[] = {0, 1, 2, 3, 0xFFFF, 5, 65534};
        e.sets = kSets[Below(7)];
        const unsigned sets = e.sets == 0xFFFF ? 1 : e.sets;
        // Mostly the exercise's own columns, some more, some fewer.
        e.present = masks.empty() || OneIn(3) ? Mask4() : masks[Below(static_cast<unsigned>(masks.size()))];
        if (OneIn(3)) e.present[Below(4)] ^= static_cast<std::uint8_t>(1u << Below(8));
        for (const ReferenceColumn& c : kReference) {
            if ((e.present[c.byte] & c.bit) == 0) continue;
            const unsigned count = (c.kind == kRealPerSet || c.kind == kIntPerSet) ? (sets > 6 ? 6 : sets) : 1;
            for (unsigned i = 0; i < count; ++i) {
                if (c.kind == kText) {
                    Append(e.values, Text(Name()));
                } else if (c.kind == kRealPerSet || c.kind == kRealSingle) {
                    Append(e.values, RealValue());
                } else {
                    Append(e.values, IntegerValue());
                }
            }
        }
        Bytes data = EntryData(e);
        Damage(data);
        return Record{static_cast<std::uint32_t>(random()), 1, OneIn(5), data};
    }

    Record Other() {
        Entry e;
        e.exercise = ids[0];
        static const std::uint16_t kCategories[] = {0, 3, 15, 0xFFFF};
        return Record{ids[0], kCategories[Below(4)], false, OneIn(2) ? EntryData(e) : ExerciseData(Mask4(), "other")};
    }

    std::mt19937 random;
    std::vector<std::uint32_t> ids;
    std::vector<Bytes> masks;
};

TEST(ExportFile, MatchesTheListOrderReferenceOnRandomRecordLists) {
    std::size_t rows = 0;
    std::size_t emptyCells = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        Generator generator(seed);
        const std::vector<Record> records = generator.Records();
        RecordList list;
        for (const Record& r : records) AddRecord(list, r.id, r.category, r.data, r.deleted);
        ASSERT_EQ(list.Count(), static_cast<std::int32_t>(records.size()));

        const std::string expected = ReferenceExport(records);
        const std::string actual = ExportOf(list);
        ASSERT_EQ(actual.size(), expected.size()) << "seed " << seed;
        ASSERT_TRUE(actual == expected) << "seed " << seed << "\n" << Printable(actual) << "\nexpected\n"
                                        << Printable(expected);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == '\n') ++rows;
            if (expected[i] == '\t' && i > 0 && expected[i - 1] != '\0') ++emptyCells;
        }
    }
    // The lists are not trivial: many rows, and many cells left empty.
    EXPECT_GT(rows, 4000u);
    EXPECT_GT(emptyCells, 4000u);
}

}  // namespace
