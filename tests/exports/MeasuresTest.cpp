#include "training/Measures.h"

#include <gtest/gtest.h>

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
    for (std::size_t c = 0; c < korvel::kColumnCount; ++c) {
        if (header == korvel::kColumns[c].header) return c;
    }
    ADD_FAILURE() << header;
    return 0;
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
            for (int b = 7; b >= 0; --b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
        return Point(header);
    }
    Entry& Integers(const std::string& header, const std::vector<int>& values) {
        std::vector<std::uint8_t>& bytes = Store(header);
        for (int v : values) {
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
        mask[column.maskByte] = static_cast<std::uint8_t>(mask[column.maskByte] | column.bit);
    }
    return mask;
}

// The value of the measure `title`, or NaN when the entry holds none.
double Value(const std::vector<std::uint8_t>& mask, const DecodedEntry& entry, const std::string& title) {
    for (const Measure& measure : training::MeasuresOf(mask.data())) {
        if (measure.title != title) continue;
        double value = 0;
        return training::Evaluate(measure, entry, value) ? value : std::nan("");
    }
    ADD_FAILURE() << "no measure " << title;
    return 0;
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct StrengthCase {
    const char* what;
    std::vector<double> weights;
    std::vector<int> reps;
    double oneRepMax, topWeight, topReps, volume;
};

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
            if (std::isnan(want[m])) {
                EXPECT_TRUE(std::isnan(got)) << c.what << ": " << titles[m] << " " << got;
            } else {
                EXPECT_NEAR(got, want[m], 1e-9) << c.what << ": " << titles[m];
            }
        }
    }
}

TEST(Measures, PaceIsTimeOverDistanceElseTheLowestPositivePace) {
    const std::vector<std::uint8_t> mask = MaskOf({"Distance", "Time", "Pace"});
    Entry intervals(2);
    intervals.Reals("Distance", {2, 3}).Reals("Time", {11, 16.5}).Reals("Pace", {5.5, 5.5});
    EXPECT_DOUBLE_EQ(Value(mask, intervals.Get(), "Pace"), 27.5 / 5);
    EXPECT_DOUBLE_EQ(Value(mask, intervals.Get(), "Distance"), 5);
    Entry noDistance(3);
    noDistance.Reals("Distance", {0, 0, 0}).Reals("Time", {10, 10, 10}).Reals("Pace", {0, 5.6, 5.2});
    EXPECT_DOUBLE_EQ(Value(mask, noDistance.Get(), "Pace"), 5.2);
    Entry none(0);
    none.Reals("Distance", {}).Reals("Pace", {});
    EXPECT_TRUE(std::isnan(Value(mask, none.Get(), "Pace")));
}

TEST(Measures, SettingsAreShownNeverChartedAndSetNoRecord) {
    const std::vector<std::uint8_t> mask = MaskOf({"Pos Weight", "Reps", "Seat Psn", "Motion Range", "HR Resting"});
    std::vector<std::string> charted;
    for (const Measure& measure : training::MeasuresOf(mask.data())) {
        if (measure.charted) charted.push_back(measure.title);
        if (measure.title == "Seat Psn" || measure.title == "Motion Range") {
            EXPECT_EQ(measure.better, training::Better::kNone);
        }
        if (measure.title == "Min HR Resting") {
            EXPECT_EQ(measure.better, training::Better::kLower);
        }
    }
    EXPECT_EQ(charted, (std::vector<std::string>{"Est. 1RM", "Top Set Weight", "Volume", "Min HR Resting"}));
}

// Values as people wrote them: the fewest decimals that show the stored double, at
// most three; the general format where a fixed one would show a row of digits or zeros.
TEST(Measures, ValuesShowAsEntered) {
    const struct {
        double value;
        const char* format;  // null: the general one
        const char* text;
    } cases[] = {
        {100, "0", "100"},
        {72.5, "0.0", "72.5"},
        {102.25, "0.00", "102.25"},
        {5.2 + 5.3 + 5.3, "0.0", "15.8"},  // a sum of stored reals, 15.799999999999999
        {1.0 / 3, "0.000", "0.333"},
        {-2.5, "0.0", "-2.5"},
        {0, "0", "0"},
        {999999999, "0", "999999999"},
        {1e9, nullptr, "1e+09"},
        {1e-300, nullptr, "1e-300"},
        {0.0015, "0.000", "0.002"},  // the double below 0.0015: to three decimals
    };
    for (const auto& c : cases) {
        const char* got = training::AsEnteredFormat(c.value);
        EXPECT_STREQ(got, c.format) << c.value;
        EXPECT_EQ(training::DisplayText(c.value), c.text) << c.value;
    }
    const std::vector<std::uint8_t> mask = MaskOf({"Pos Weight", "Reps", "Distance", "Time"});
    for (const Measure& measure : training::MeasuresOf(mask.data())) {
        // An estimate and a pace are computed to more decimals than anyone reads.
        const char* fixed = measure.title == "Est. 1RM" ? "0.0" : measure.title == "Pace" ? "0.00" : nullptr;
        EXPECT_STREQ(training::DisplayFormat(measure, 82.33333333333333), fixed != nullptr ? fixed : "0.000")
            << measure.title;
    }
}

// The measures CSV's columns: every exercise's measures stand in EveryMeasure, each once,
// alike and in the exercise's own order, whichever columns it enables. Pos Weight, Reps,
// Distance, Time and Pace decide together; the others on their own.
TEST(Measures, EveryMeasureHoldsEachExercisesMeasuresInTheirOrder) {
    const std::vector<Measure> every = training::EveryMeasure();
    for (std::size_t a = 0; a < every.size(); ++a) {
        for (std::size_t b = a + 1; b < every.size(); ++b) EXPECT_NE(every[a].title, every[b].title);
    }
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
        std::size_t at = 0;
        for (const Measure& measure : training::MeasuresOf(mask.data())) {
            while (at < every.size() && every[at].title != measure.title) ++at;
            ASSERT_LT(at, every.size()) << measure.title << " missing or out of order";
            EXPECT_TRUE(every[at].kind == measure.kind && every[at].column == measure.column &&
                        every[at].better == measure.better && every[at].bestTitle == measure.bestTitle)
                << measure.title;
        }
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
