#include "training/Measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using training::DecodedEntry;
using training::Measure;

std::size_t ColumnNamed(const std::string& header) {
    const std::size_t c = korvel::ColumnIndex(header);
    if (c == korvel::kColumnCount) ADD_FAILURE() << header;
    return c == korvel::kColumnCount ? 0 : c;
}

// An entry's stored values, big-endian as the handheld keeps them.
class Entry {
public:
    explicit Entry(std::uint16_t sets) { entry.sets = sets; }
    Entry& Reals(const std::string& header, const std::vector<double>& values) {
        std::vector<std::uint8_t>& bytes = Store(header);
        for (double v : values) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            // Highest byte first, whatever the byte order of the machine: 100.0 has the bits
            // 0x4059000000000000 and is stored as 40 59 and six zero bytes.
            for (int b = 7; b >= 0; --b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
        return Point(header);
    }
    Entry& Integers(const std::string& header, const std::vector<int>& values) {
        std::vector<std::uint8_t>& bytes = Store(header);
        for (int v : values) {
            // Going through the unsigned type keeps the two's complement bits of a negative count:
            // -32768 is stored as 80 00, and 5 as 00 05.
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
        return Point(header);
    }
    const DecodedEntry& Get() const { return entry; }

private:
    std::vector<std::uint8_t>& Store(const std::string& header) { return stored[ColumnNamed(header)]; }
    Entry& Point(const std::string& header) {
        const std::size_t c = ColumnNamed(header);
        // Taken after the values are appended, because a growing vector may move its bytes. The
        // decoded entry points into this object's own storage, so the object must outlive every
        // use of Get().
        entry.values[c] = stored[c].data();
        return *this;
    }
    DecodedEntry entry;
    std::vector<std::uint8_t> stored[korvel::kColumnCount];
};

std::vector<std::uint8_t> MaskOf(const std::vector<std::string>& headers) {
    std::vector<std::uint8_t> mask(4);
    for (const std::string& h : headers) {
        const korvel::Column& column = korvel::kColumns[ColumnNamed(h)];
        // Columns may share a mask byte, so the bit is added to those already set.
        mask[column.maskByte] = static_cast<std::uint8_t>(mask[column.maskByte] | column.bit);
    }
    return mask;
}

// The value of the measure `title`, or NaN when the entry holds none.
double Value(const std::vector<std::uint8_t>& mask, const DecodedEntry& entry, const std::string& title) {
    for (const Measure* measure : training::MeasuresOf(mask.data())) {
        if (measure->title != title) continue;
        double value = 0;
        return training::Evaluate(*measure, entry, value) ? value : std::nan("");
    }
    ADD_FAILURE() << "no measure " << title;
    return 0;
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One row of the table: weights and reps are parallel, one element per set, and kNone marks a
// measure expected to have no value.
struct StrengthCase {
    const char* what;
    std::vector<double> weights;
    std::vector<int> reps;
    double oneRepMax, topWeight, topReps, volume;
};

// The estimate is weight * (1 + reps / 30), and the best one need not come from the top set. In
// the last case 67.5 for 8 reps gives 85.5, while the top set, 72.5 for 3, gives only 79.75.
// Volume adds weight times reps over the sets: 625 + 540 + 420 + 217.5 = 1802.5.
TEST(Measures, StrengthTakesEachValueFromTheSetItNames) {
    const std::vector<std::uint8_t> mask = MaskOf({"Pos Weight", "Reps"});
    const double nan = std::nan("");
    const std::vector<StrengthCase> cases = {
        {"of two equally heavy sets the one with more reps", {100, 100, 90}, {5, 6, 10}, 120, 100, 6, 2000},
        {"a missed heaviest set is no top set", {120, 100}, {0, 5}, 100 * (1 + 5 / 30.0), 100, 5, 500},
        {"one rep is the weight itself", {130, 110}, {1, 3}, 130, 130, 1, 460},
        {"past 10 reps no estimate", {50, 40}, {12, 15}, kNone, 50, 12, 1200},
        {"a damaged count and a NaN weight left out", {nan, 80}, {8, -32768}, kNone, kNone, kNone, kNone},
        {"a heavier set of fewer reps is the top set", {62.5, 67.5, 70, 72.5}, {10, 8, 6, 3}, 85.5, 72.5, 3, 1802.5},
    };
    for (const StrengthCase& c : cases) {
        Entry entry(static_cast<std::uint16_t>(c.weights.size()));
        entry.Reals("Pos Weight", c.weights).Integers("Reps", c.reps);
        const double want[] = {c.oneRepMax, c.topWeight, c.topReps, c.volume};
        const char* titles[] = {"Est. 1RM", "Top Set Weight", "Top Set Reps", "Volume"};
        for (int m = 0; m < 4; ++m) {
            const double got = Value(mask, entry.Get(), titles[m]);
            // NaN equals nothing, itself included, so an expected absence needs its own check.
            if (std::isnan(want[m])) {
                EXPECT_TRUE(std::isnan(got)) << c.what << ": " << titles[m] << " " << got;
            } else {
                EXPECT_NEAR(got, want[m], 1e-9) << c.what << ": " << titles[m];
            }
        }
    }
}

// The set a best came from: the estimate's is the set of the highest estimate (the first
// of equal ones), the top set's the heaviest (of two equally heavy the one with more
// reps); other measures come from no one set.
TEST(Measures, ABestNamesTheSetBehindIt) {
    const std::vector<std::uint8_t> mask = MaskOf({"Pos Weight", "Reps"});
    const struct {
        const char* what;
        std::vector<double> weights;
        std::vector<int> reps;
        double estimateWeight;
        int estimateReps;
        double topWeight;
        int topReps;
    } cases[] = {
        {"the best estimate is not the heaviest set", {100, 110, 90}, {5, 3, 10}, 110, 3, 110, 3},
        {"more reps of one weight", {100, 100}, {5, 6}, 100, 6, 100, 6},
        {"past 10 reps no estimate, but a top set", {120, 100}, {12, 5}, 100, 5, 120, 12},
        {"a missed set is no set", {80, 60}, {0, 5}, 60, 5, 60, 5},
    };
    for (const auto& c : cases) {
        Entry entry(static_cast<std::uint16_t>(c.weights.size()));
        entry.Reals("Pos Weight", c.weights).Integers("Reps", c.reps);
        for (const Measure* measure : training::MeasuresOf(mask.data())) {
            double weight = 0;
            int reps = 0;
            const bool named = training::SetBehind(*measure, entry.Get(), weight, reps);
            const std::string title = measure->title;
            if (title == "Est. 1RM" || title == "Top Set Weight") {
                const bool estimate = title == "Est. 1RM";
                ASSERT_TRUE(named) << c.what << ": " << title;
                EXPECT_EQ(weight, estimate ? c.estimateWeight : c.topWeight) << c.what << ": " << title;
                EXPECT_EQ(reps, estimate ? c.estimateReps : c.topReps) << c.what << ": " << title;
            } else {
                EXPECT_FALSE(named) << c.what << ": " << title;
            }
        }
    }
}

// A rep maximum is the heaviest weight lifted for N reps or more: a set of 5 counts for
// 1 to 5, so the maxima never rise with N; each keeps the set it came from and the day
// it was first lifted, and a set of more than 10 reps counts for 1 to 10.
TEST(Measures, RepMaximaNeverRiseWithTheReps) {
    training::RepMaxima maxima;
    const struct {
        std::uint32_t date;
        std::vector<double> weights;
        std::vector<int> reps;
        unsigned rose;
    } entries[] = {
        {100, {100, 90, 97.5, 50, 120}, {5, 8, 4, 12, 0}, 0x3FF},  // 120 x 0 was missed
        {200, {100, 105, 80}, {5, 3, 8}, 0x7},
        {300, {105, 100}, {3, 6}, 0x20},  // 105 x 3 again is no new maximum; 100 x 6 beats 90 for 6
        {400, {60}, {15}, 0x300},  // past 10 reps: it counts for 9 and 10
    };
    for (const auto& e : entries) {
        Entry entry(static_cast<std::uint16_t>(e.weights.size()));
        entry.Reals("Pos Weight", e.weights).Integers("Reps", e.reps);
        DecodedEntry decoded = entry.Get();
        decoded.date = e.date;
        EXPECT_EQ(maxima.Take(decoded), e.rose) << e.date;
    }
    const struct {
        double weight;
        int reps;
        std::uint32_t date;
    } wanted[] = {{105, 3, 200}, {105, 3, 200}, {105, 3, 200}, {100, 5, 100}, {100, 5, 100},
                  {100, 6, 300}, {90, 8, 100},  {90, 8, 100},  {60, 15, 400}, {60, 15, 400}};
    for (int n = 0; n < training::kMaxEstimateReps; ++n) {
        ASSERT_TRUE(maxima.held[n]) << n + 1;
        EXPECT_EQ(maxima.weight[n], wanted[n].weight) << n + 1 << " reps";
        EXPECT_EQ(maxima.reps[n], wanted[n].reps) << n + 1 << " reps";
        EXPECT_EQ(maxima.date[n], wanted[n].date) << n + 1 << " reps";
        if (n > 0) {
            EXPECT_LE(maxima.weight[n], maxima.weight[n - 1]) << n + 1 << " reps";
        }
    }
}

TEST(Measures, PaceIsTimeOverDistanceElseTheLowestPositivePace) {
    const std::vector<std::uint8_t> mask = MaskOf({"Distance", "Time", "Pace"});
    Entry intervals(2);
    intervals.Reals("Distance", {2, 3}).Reals("Time", {11, 16.5}).Reals("Pace", {5.5, 5.5});
    // Total time over total distance: 11 + 16.5 = 27.5 over 2 + 3 = 5, which is 5.5.
    EXPECT_DOUBLE_EQ(Value(mask, intervals.Get(), "Pace"), 27.5 / 5);
    EXPECT_DOUBLE_EQ(Value(mask, intervals.Get(), "Distance"), 5);
    Entry noDistance(3);
    noDistance.Reals("Distance", {0, 0, 0}).Reals("Time", {10, 10, 10}).Reals("Pace", {0, 5.6, 5.2});
    // The distances add up to 0, so the stored paces decide: the 0 is skipped and 5.2 is below
    // 5.6.
    EXPECT_DOUBLE_EQ(Value(mask, noDistance.Get(), "Pace"), 5.2);
    // An entry without sets has neither a distance to divide by nor a stored pace to fall back on.
    Entry none(0);
    none.Reals("Distance", {}).Reals("Pace", {});
    EXPECT_TRUE(std::isnan(Value(mask, none.Get(), "Pace")));
}

std::vector<std::string> TitlesOf(const training::Measures& measures) {
    std::vector<std::string> titles;
    for (const Measure* measure : measures) titles.emplace_back(measure->title);
    return titles;
}

// What the table gives the exercises people log: the sheet's columns in order, the kind,
// the charted measures and the one charted by the week.
TEST(MeasureTable, GivesEachKindOfExerciseItsMeasures) {
    const struct {
        std::vector<std::string> columns;
        std::vector<std::string> measures;
        const char* kind;
        std::vector<std::string> charted;
        const char* weekly;  // null: none
    } cases[] = {
        {{"Pos Weight", "Reps", "Notes"}, {"Est. 1RM", "Top Set Weight", "Top Set Reps", "Volume"}, "strength",
         {"Est. 1RM", "Top Set Weight", "Volume"}, "Volume"},
        {{"Reps"}, {"Total Reps", "Best Set Reps"}, "bodyweight", {"Total Reps", "Best Set Reps"}, "Total Reps"},
        {{"Pos Weight"}, {"Top Weight"}, "strength", {"Top Weight"}, nullptr},
        {{"Distance", "Time", "HR Active"}, {"Distance", "Time", "Pace", "Max HR Active"}, "endurance",
         {"Distance", "Time", "Pace", "Max HR Active"}, "Distance"},
        {{"Pace"}, {"Pace"}, "endurance", {"Pace"}, nullptr},
        {{"Level", "Incline", "Calories", "Seat Psn"}, {"Calories", "Max Level", "Max Incline", "Seat Psn"},
         "endurance", {"Calories", "Max Level", "Max Incline"}, nullptr},
        {{"Pos Weight", "Reps", "Seat Psn", "Motion Range", "HR Resting"},
         {"Est. 1RM", "Top Set Weight", "Top Set Reps", "Volume", "Min HR Resting", "Motion Range", "Seat Psn"},
         "strength", {"Est. 1RM", "Top Set Weight", "Volume", "Min HR Resting"}, "Volume"},
        {{"Custom Flt 1", "Total Pos Weight"}, {"Total Pos Weight", "Custom Flt 1"}, "other",
         {"Total Pos Weight", "Custom Flt 1"}, nullptr},
        {{"Notes"}, {}, "other", {}, nullptr},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> mask = MaskOf(c.columns);
        const training::Measures measures = training::MeasuresOf(mask.data());
        EXPECT_EQ(TitlesOf(measures), c.measures) << c.kind;
        EXPECT_STREQ(training::KindName(training::KindOf(mask.data())), c.kind) << c.measures.size();
        training::Measures charted;
        const char* weekly = nullptr;
        for (const Measure* measure : measures) {
            if (measure->chart != training::Chart::kNone) charted.push_back(measure);
            if (measure->chart == training::Chart::kWeekly && weekly == nullptr) weekly = measure->title;
        }
        EXPECT_EQ(TitlesOf(charted), c.charted) << c.kind;
        EXPECT_STREQ(weekly, c.weekly) << c.kind;
    }
}

// Titles name a measure wherever two files must agree on one (a sheet's columns, the
// measures CSV's), so no two rows share one; a setting never sets a record.
TEST(MeasureTable, TitlesAreUniqueAndSettingsSetNoRecord) {
    std::vector<std::string> titles = TitlesOf(training::EveryMeasure());
    EXPECT_EQ(titles.size(), training::kMeasureCount);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end());
    for (const Measure& measure : training::kMeasures) {
        if (measure.chart != training::Chart::kNone) continue;
        EXPECT_EQ(measure.better, training::Better::kNone) << measure.title;
    }
}

// The measures CSV's columns and the Weeks' follow the table: every exercise's measures
// stand in it in the exercise's own order, and of the three groups of set measures
// (strength, reps alone, a weight alone) an exercise has one at most, whichever columns
// it enables. Pos Weight, Reps, Distance, Time and Pace decide together; the others on
// their own.
TEST(MeasureTable, EveryExercisesMeasuresFollowTheTable) {
    std::vector<std::vector<std::uint8_t>> masks;
    const char* deciding[] = {"Pos Weight", "Reps", "Distance", "Time", "Pace"};
    for (unsigned subset = 0; subset < 32; ++subset) {
        for (const std::uint8_t others : {0x00, 0xFF}) {
            std::vector<std::uint8_t> mask(4, others);
            for (unsigned d = 0; d < 5; ++d) {
                const korvel::Column& column = korvel::kColumns[ColumnNamed(deciding[d])];
                const auto bit = static_cast<std::uint8_t>((subset >> d & 1U) != 0 ? column.bit : 0);
                mask[column.maskByte] = static_cast<std::uint8_t>((mask[column.maskByte] & ~column.bit) | bit);
            }
            masks.push_back(mask);
        }
    }
    std::mt19937 random(28);
    for (int n = 0; n < 2000; ++n) {
        masks.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                         static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
    }
    for (const std::vector<std::uint8_t>& mask : masks) {
        const training::Measures measures = training::MeasuresOf(mask.data());
        EXPECT_TRUE(std::is_sorted(measures.begin(), measures.end()));  // rows of one array, in its order
        int groups = 0;
        for (const training::Needs needs :
             {training::Needs::kWeightAndReps, training::Needs::kRepsAlone, training::Needs::kWeightAlone}) {
            groups += std::any_of(measures.begin(), measures.end(), [&](const Measure* m) { return m->needs == needs; });
        }
        EXPECT_LE(groups, 1);
    }
}

// A new best is a strict improvement in the measure's direction; the first value only
// sets the first best.
TEST(Measures, ARunningBestMarksOnlyStrictImprovements) {
    using training::Better;
    const struct {
        Better better;
        std::vector<double> values;
        std::vector<bool> marked;
    } cases[] = {
        {Better::kHigher, {5, 5, 6, 4, 7}, {false, false, true, false, true}},
        {Better::kLower, {5, 5, 6, 4, 4}, {false, false, false, true, false}},
        {Better::kNone, {5, 6, 4}, {false, false, false}},
        {Better::kHigher, {-1, 0}, {false, true}},
    };
    for (const auto& c : cases) {
        training::RunningBest best;
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            EXPECT_EQ(best.Take(c.better, c.values[k]), c.marked[k]) << "value " << k;
        }
    }
}

}  // namespace
