// The export against the plain list-order reference (tests/ExportReference.h), on
// randomly generated record lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/ExportReference.h"
#include "tests/unit/ExportRecords.h"

using namespace export_test;

namespace {

using export_reference::kIntegerPerSet;
using export_reference::kRealPerSet;
using export_reference::kRealSingle;
using export_reference::kText;
using export_reference::Record;
using export_reference::ReferenceExport;

// Random handheld records of every kind the export meets, good and bad.
class Generator {
public:
    // The seed alone decides the sequence, so a seed named in a failure message gives the same
    // list again.
    explicit Generator(std::uint32_t seed) : random(seed) {}

    // The order of the steps matters: the ID pool is filled first because Exercise and LogEntry
    // draw from it, and exercises are made before entries because LogEntry reuses their masks. The
    // final shuffle then mixes the kinds. A second call on one Generator would add to ids and
    // masks instead of starting afresh.
    std::vector<Record> Records() {
        std::vector<Record> records;
        const unsigned exercises = Below(12);
        // Two more IDs than exercises, so the pool holds at least 2 even without an exercise and
        // Below(ids.size()) has no zero divisor.
        const unsigned pool = exercises + 2;  // IDs of missing exercises too, and repeats
        for (unsigned i = 0; i < pool; ++i) ids.push_back(Below(4) == 0 ? random() : 0x00A00000 + i);
        for (unsigned i = 0; i < exercises; ++i) records.push_back(Exercise());
        const unsigned entries = Below(60);
        for (unsigned i = 0; i < entries; ++i) records.push_back(LogEntry());
        // The count is drawn once, in the loop's first clause; a condition like i < Below(4) would
        // draw again on each pass.
        for (unsigned i = Below(4); i > 0; --i) records.push_back(Other());
        // Entries before their exercises, exercises between their entries.
        for (std::size_t i = records.size(); i > 1; --i) std::swap(records[i - 1], records[Below(static_cast<unsigned>(i))]);
        return records;
    }

private:
    // Gives 0 to n - 1. n must not be 0, as it is the divisor.
    unsigned Below(unsigned n) { return static_cast<unsigned>(random() % n); }
    bool OneIn(unsigned n) { return Below(n) == 0; }

    // A quarter of the masks have all bits set and a quarter none. The rest have about 8 of 32
    // set, since a bit survives random() & random() with a chance of 1 in 4.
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

    // Up to 7 characters, sometimes none. sizeof kChars - 1 leaves out the literal's closing zero,
    // so a name has no zero byte inside it.
    std::string Name() {
        static const char kChars[] = "abcXYZ 019\t\n\x7f\xe9";
        std::string name;
        for (unsigned i = Below(8); i > 0; --i) name.push_back(kChars[Below(sizeof kChars - 1)]);
        return name;
    }

    void Damage(Bytes& data) {
        if (OneIn(8)) {
            // The + 1 lets the full length be drawn too, and keeps the divisor above 0 when data
            // is empty.
            data.resize(Below(static_cast<unsigned>(data.size()) + 1));  // cut anywhere
        } else if (OneIn(12)) {
            for (unsigned i = Below(20); i > 0; --i) data.push_back(static_cast<std::uint8_t>(random()));
        }
    }

    // Noise fills the 35 fixed bytes first, then the mask goes over bytes 10 to 13 and the name
    // follows from byte 35.
    Record Exercise() {
        Bytes data(35);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        const Bytes mask = Mask4();
        std::copy(mask.begin(), mask.end(), data.begin() + 10);
        Append(data, Text(Name()));
        if (OneIn(20)) data.pop_back();  // the name's zero byte missing
        Damage(data);
        const Record record{ids[Below(static_cast<unsigned>(ids.size()))], 2, OneIn(6), data};
        // Kept even if the record is deleted or was cut. LogEntry picks a mask independently of
        // the ID it picks, so an entry may carry another exercise's columns.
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
        // From 0.5 to 20000.49999 in steps of 0.00001, so about half of these lie between 1 and
        // 10000.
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
        // 0xFFFF counts as one set, so such an entry gets one value in a per-set column.
        const unsigned sets = e.sets == 0xFFFF ? 1 : e.sets;
        // Mostly the exercise's own columns, some more, some fewer.
        e.present = masks.empty() || OneIn(3) ? Mask4() : masks[Below(static_cast<unsigned>(masks.size()))];
        if (OneIn(3)) e.present[Below(4)] ^= static_cast<std::uint8_t>(1u << Below(8));
        for (const export_reference::Column& c : export_reference::kColumns) {
            if ((e.present[c.maskByte] & c.bit) == 0) continue;
            // At most 6 values are stored, so a set count of 65534 promises far more than the data
            // holds and the value area ends early.
            const unsigned count = (c.kind == kRealPerSet || c.kind == kIntegerPerSet) ? (sets > 6 ? 6 : sets) : 1;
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
        // The record's own ID is random; what ties an entry to its exercise is the ID inside the
        // data.
        return Record{static_cast<std::uint32_t>(random()), 1, OneIn(5), data};
    }

    // Data shaped like an entry or an exercise, under a category that is neither 1 nor 2 and with
    // an ID from the pool, so an export that ignored the category could write it.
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
            // A filled cell has a zero byte before its TAB, so a TAB after another byte marks an
            // empty cell. A TAB inside a name may count too, so the figure is rough.
            if (expected[i] == '\t' && i > 0 && expected[i - 1] != '\0') ++emptyCells;
        }
    }
    // The lists are not trivial: many rows, and many cells left empty.
    EXPECT_GT(rows, 4000u);
    EXPECT_GT(emptyCells, 4000u);
}

}  // namespace
