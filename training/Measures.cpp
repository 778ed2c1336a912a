#include "training/Measures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace training {
namespace {

using korvel::kColumnCount;
using korvel::kColumns;

constexpr std::size_t ColumnOf(const char* header) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        const char* a = kColumns[c].header;
        const char* b = header;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return c;
    }
    return kColumnCount;
}

constexpr std::size_t kPosWeight = ColumnOf("Pos Weight");
constexpr std::size_t kReps = ColumnOf("Reps");
constexpr std::size_t kDistance = ColumnOf("Distance");
constexpr std::size_t kTime = ColumnOf("Time");
constexpr std::size_t kPace = ColumnOf("Pace");
static_assert(kPosWeight < kColumnCount && kReps < kColumnCount && kDistance < kColumnCount &&
              kTime < kColumnCount && kPace < kColumnCount);

bool Enabled(const std::uint8_t* enabled, std::size_t column) { return korvel::HasColumn(enabled, kColumns[column]); }

double ValueAt(const DecodedEntry& entry, std::size_t column, std::size_t i) {
    return korvel::IsReal(kColumns[column].kind) ? entry.Real(column, i) : entry.Integer(column, i);
}

// The sum of a column's finite values; false when it holds none.
bool Sum(const DecodedEntry& entry, std::size_t column, double& sum) {
    if (entry.values[column] == nullptr) return false;
    bool any = false;
    sum = 0;
    for (std::size_t i = 0; i < entry.Count(column); ++i) {
        const double v = ValueAt(entry, column, i);
        if (!std::isfinite(v)) continue;
        sum += v;
        any = true;
    }
    return any;
}

// The highest (or lowest positive) finite value of a column.
bool Extreme(const DecodedEntry& entry, std::size_t column, bool lowest, double& out) {
    if (entry.values[column] == nullptr) return false;
    bool any = false;
    for (std::size_t i = 0; i < entry.Count(column); ++i) {
        const double v = ValueAt(entry, column, i);
        if (!std::isfinite(v) || (lowest && v <= 0)) continue;
        if (!any || (lowest ? v < out : v > out)) out = v;
        any = true;
    }
    return any;
}

// The sets of a strength entry that were lifted: a finite weight and at least one rep.
template <typename Visit>
void ForEachLiftedSet(const DecodedEntry& entry, Visit visit) {
    if (entry.values[kPosWeight] == nullptr || entry.values[kReps] == nullptr) return;
    for (std::size_t i = 0; i < entry.sets; ++i) {
        const double weight = entry.Real(kPosWeight, i);
        const int reps = entry.Integer(kReps, i);
        if (std::isfinite(weight) && reps >= 1) visit(weight, reps);
    }
}

// The top set: the heaviest, of two equally heavy the one with more reps.
bool TopSet(const DecodedEntry& entry, double& weight, int& reps) {
    bool any = false;
    ForEachLiftedSet(entry, [&](double w, int r) {
        if (!any || w > weight || (w == weight && r > reps)) {
            weight = w;
            reps = r;
        }
        any = true;
    });
    return any;
}

// The highest estimate over the sets of at most kMaxEstimateReps reps.
bool OneRepMax(const DecodedEntry& entry, double& value) {
    bool any = false;
    ForEachLiftedSet(entry, [&](double w, int r) {
        if (r > kMaxEstimateReps || w <= 0) return;
        const double estimate = Epley(w, r);
        if (!any || estimate > value) value = estimate;
        any = true;
    });
    return any;
}

bool Volume(const DecodedEntry& entry, double& value) {
    bool any = false;
    value = 0;
    ForEachLiftedSet(entry, [&](double w, int r) {
        value += w * r;
        any = true;
    });
    return any && std::isfinite(value);
}

// The reps of every set added up (`total`), else those of the best set.
bool Reps(const DecodedEntry& entry, bool total, double& value) {
    if (entry.values[kReps] == nullptr) return false;
    bool any = false;
    value = 0;
    for (std::size_t i = 0; i < entry.sets; ++i) {
        const int r = entry.Integer(kReps, i);
        if (r < 0) continue;
        value = total ? value + r : std::max<double>(value, r);
        any = true;
    }
    return any;
}

}  // namespace

// Sums past the largest double are no amounts: time over an infinite distance would be a
// pace of 0, a best that nothing beats.
bool PaceParts(const DecodedEntry& entry, double& time, double& distance) {
    return Sum(entry, kTime, time) && Sum(entry, kDistance, distance) && std::isfinite(time) &&
           std::isfinite(distance) && time > 0 && distance > 0 && time / distance > 0 && std::isfinite(time / distance);
}

namespace {

// The total time over the total distance, else the lowest pace stored.
bool Pace(const DecodedEntry& entry, double& value) {
    double time = 0;
    double distance = 0;
    if (PaceParts(entry, time, distance)) {
        value = time / distance;
        return true;
    }
    return Extreme(entry, kPace, true, value);
}

}  // namespace

const char* const kOneRepMaxNote =
    "Est. 1RM: the estimated one-rep maximum, the highest of weight x (1 + reps / 30) over the sets of 1 to 10 "
    "reps (of one rep: the weight); sets of 0 reps (missed) are left out. Top Set: the heaviest set lifted, of two "
    "equally heavy the one with more reps. Volume: the sum of weight x reps over the sets.";

bool IsStrength(const std::uint8_t* enabled) { return Enabled(enabled, kPosWeight) && Enabled(enabled, kReps); }

namespace {

// A measure that sets records, with its direction in words and its best's title.
void AddBest(std::vector<Measure>& out, MeasureKind kind, std::size_t column, std::string title, Better better,
             const char* format, const char* direction, std::string bestTitle) {
    out.push_back({kind, column, std::move(title), better, true, format, direction, std::move(bestTitle)});
}

// The measures of the sets' weights and reps.
void AddSetMeasures(std::vector<Measure>& out, const std::uint8_t* enabled) {
    const bool weight = Enabled(enabled, kPosWeight);
    const bool reps = Enabled(enabled, kReps);
    if (weight && reps) {
        AddBest(out, MeasureKind::kOneRepMax, kPosWeight, "Est. 1RM", Better::kHigher, "0.0", "highest",
                "Highest Est. 1RM");
        AddBest(out, MeasureKind::kTopWeight, kPosWeight, "Top Set Weight", Better::kHigher, nullptr, "heaviest",
                "Heaviest Top Set");
        out.push_back({MeasureKind::kTopReps, kReps, "Top Set Reps", Better::kNone, false, nullptr});
        AddBest(out, MeasureKind::kVolume, kPosWeight, "Volume", Better::kHigher, nullptr, "highest", "Highest Volume");
        // No Total Reps: a strength entry's reps follow its plan (3 x 10 every week), the
        // top set and the volume already hold them, and a best of them would mark an extra
        // warm-up set as a record.
    } else if (reps) {
        AddBest(out, MeasureKind::kTotalReps, kReps, "Total Reps", Better::kHigher, nullptr, "most", "Most Total Reps");
        AddBest(out, MeasureKind::kBestSetReps, kReps, "Best Set Reps", Better::kHigher, nullptr, "most",
                "Most Reps in a Set");
    } else if (weight) {
        AddBest(out, MeasureKind::kHighest, kPosWeight, "Top Weight", Better::kHigher, nullptr, "heaviest",
                "Heaviest Weight");
    }
}

// Endurance first, then the other amounts, each the sum over the sets.
void AddAmounts(std::vector<Measure>& out, const std::uint8_t* enabled) {
    for (const char* header : {"Distance", "Time"}) {
        const std::size_t c = ColumnOf(header);
        if (Enabled(enabled, c)) {
            AddBest(out, MeasureKind::kSum, c, header, Better::kHigher, nullptr, "longest",
                    std::string("Longest ") + header);
        }
    }
    if (Enabled(enabled, kPace) || (Enabled(enabled, kTime) && Enabled(enabled, kDistance))) {
        AddBest(out, MeasureKind::kPace, kPace, "Pace", Better::kLower, "0.00", "fastest", "Fastest Pace");
    }
    const struct {
        const char* header;
        const char* direction;
        const char* bestTitle;
    } amounts[] = {{"Calories", "most", "Most Calories"},
                   {"Aerobic Time", "longest", "Longest Aerobic Time"},
                   {"Anaerobic Time", "longest", "Longest Anaerobic Time"},
                   {"Total Pos Weight", "highest", "Highest Total Pos Weight"},
                   {"Total Neg Weight", "highest", "Highest Total Neg Weight"}};
    for (const auto& amount : amounts) {
        const std::size_t c = ColumnOf(amount.header);
        if (Enabled(enabled, c)) {
            AddBest(out, MeasureKind::kSum, c, amount.header, Better::kHigher, nullptr, amount.direction,
                    amount.bestTitle);
        }
    }
}

// What the machine or the body read: intensities, heart rates, the user's own numbers
// and the settings.
void AddReadings(std::vector<Measure>& out, const std::uint8_t* enabled) {
    // A harder level is a best; a higher heart rate is not.
    const struct {
        const char* header;
        const char* direction;  // null: no records
        const char* bestTitle;
    } intensities[] = {{"Level", "highest", "Highest Level"}, {"Incline", "highest", "Highest Incline"},
                       {"HR Active", nullptr, nullptr}, {"Neg Weight", "heaviest", "Heaviest Neg Weight"}};
    for (const auto& intensity : intensities) {
        const std::size_t c = ColumnOf(intensity.header);
        if (!Enabled(enabled, c)) continue;
        std::string title = std::string("Max ") + intensity.header;
        if (intensity.direction == nullptr) {
            out.push_back({MeasureKind::kHighest, c, std::move(title), Better::kNone, true, nullptr});
        } else {
            AddBest(out, MeasureKind::kHighest, c, std::move(title), Better::kHigher, nullptr, intensity.direction,
                    intensity.bestTitle);
        }
    }
    if (const std::size_t c = ColumnOf("HR Resting"); Enabled(enabled, c)) {
        AddBest(out, MeasureKind::kLowest, c, "Min HR Resting", Better::kLower, nullptr, "lowest", "Lowest HR Resting");
    }
    for (const char* header : {"Custom Int 1", "Custom Int 2", "Custom Flt 1", "Custom Flt 2"}) {
        const std::size_t c = ColumnOf(header);
        if (Enabled(enabled, c)) out.push_back({MeasureKind::kValue, c, header, Better::kNone, true, nullptr});
    }
    // Machine settings: shown, since they explain a change, but no progress.
    for (const char* header : {"Motion Range", "Red Line", "Seat Psn"}) {
        const std::size_t c = ColumnOf(header);
        if (Enabled(enabled, c)) out.push_back({MeasureKind::kValue, c, header, Better::kNone, false, nullptr});
    }
}

}  // namespace

std::vector<Measure> MeasuresOf(const std::uint8_t* enabled) {
    std::vector<Measure> out;
    AddSetMeasures(out, enabled);
    AddAmounts(out, enabled);
    AddReadings(out, enabled);
    return out;
}

std::vector<Measure> EveryMeasure() {
    std::uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<Measure> out;
    AddSetMeasures(out, all);
    for (const std::size_t left : {kPosWeight, kReps}) {
        std::uint8_t without[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        without[kColumns[left].maskByte] &= static_cast<std::uint8_t>(~kColumns[left].bit);
        AddSetMeasures(out, without);
    }
    AddAmounts(out, all);
    AddReadings(out, all);
    return out;
}

bool RunningBest::Take(Better better, double value) {
    if (!held) {
        held = true;
        best = value;
        return false;
    }
    if ((better == Better::kHigher && value > best) || (better == Better::kLower && value < best)) {
        best = value;
        return true;
    }
    return false;
}

WeekRule WeekRuleOf(const Measure& measure) {
    switch (measure.kind) {
    case MeasureKind::kVolume:
    case MeasureKind::kTotalReps:
    case MeasureKind::kSum:
        return WeekRule::kSum;
    case MeasureKind::kOneRepMax:
    case MeasureKind::kTopWeight:
    case MeasureKind::kBestSetReps:
    case MeasureKind::kHighest:
        return WeekRule::kHighest;
    case MeasureKind::kLowest:
        return WeekRule::kLowest;
    case MeasureKind::kPace:
        return WeekRule::kPace;
    case MeasureKind::kTopReps:
    case MeasureKind::kValue:
        break;
    }
    return WeekRule::kNone;
}

const char* KindOf(const std::uint8_t* enabled) {
    if (Enabled(enabled, kPosWeight)) return "strength";
    if (Enabled(enabled, kReps)) return "bodyweight";
    for (const char* header : {"Distance", "Time", "Pace", "Aerobic Time", "Anaerobic Time", "Calories"}) {
        if (Enabled(enabled, ColumnOf(header))) return "endurance";
    }
    return "other";
}

namespace {

constexpr const char* kAsEntered[] = {"0", "0.0", "0.00", "0.000"};
// Beyond these a fixed format shows a row of digits or of zeros; the general one a power.
constexpr double kFixedAbove = 1e9;
constexpr double kFixedBelow = 1e-3;

// The fewest decimals, at most three, that show the value as entered, or -1.
int DecimalsOf(double value) {
    const double size = std::fabs(value);
    if (!std::isfinite(value) || size >= kFixedAbove || (size != 0 && size < kFixedBelow)) return -1;
    double scale = 1;
    for (int d = 0; d < 3; ++d, scale *= 10) {
        // Within what a double holds of a decimal of that many places.
        const double scaled = size * scale;
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled)) return d;
    }
    return 3;
}

}  // namespace

const char* AsEnteredFormat(double value) {
    const int decimals = DecimalsOf(value);
    return decimals < 0 ? nullptr : kAsEntered[decimals];
}

const char* DisplayFormat(const Measure& measure, double value) {
    // The handheld stores no units: a pace in hours per kilometre is near 0.1, and two
    // decimals would show different paces alike. Below 1, three significant digits.
    if (measure.kind == MeasureKind::kPace && std::isfinite(value) && value > 0 && value < 1) {
        static constexpr const char* kSmallPace[] = {"0.000", "0.0000", "0.00000", "0.000000"};
        const int zeros = static_cast<int>(std::ceil(-std::log10(value)));  // 1 for 0.1 to 1
        return kSmallPace[std::clamp(zeros, 1, 4) - 1];
    }
    return measure.numberFormat != nullptr ? measure.numberFormat : AsEnteredFormat(value);
}

std::string DisplayText(double value) {
    const int decimals = DecimalsOf(value);
    char text[64];
    const auto result = decimals < 0 ? std::to_chars(text, text + sizeof text, value)
                                     : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return {text, result.ptr};
}

bool Evaluate(const Measure& measure, const DecodedEntry& entry, double& value) {
    switch (measure.kind) {
    case MeasureKind::kOneRepMax:
        return OneRepMax(entry, value);
    case MeasureKind::kTopWeight:
    case MeasureKind::kTopReps: {
        double weight = 0;
        int reps = 0;
        if (!TopSet(entry, weight, reps)) return false;
        value = measure.kind == MeasureKind::kTopWeight ? weight : reps;
        return true;
    }
    case MeasureKind::kVolume:
        return Volume(entry, value);
    case MeasureKind::kTotalReps:
    case MeasureKind::kBestSetReps:
        return Reps(entry, measure.kind == MeasureKind::kTotalReps, value);
    case MeasureKind::kSum:
        return Sum(entry, measure.column, value) && std::isfinite(value);
    case MeasureKind::kPace:
        return Pace(entry, value);
    case MeasureKind::kHighest:
        return Extreme(entry, measure.column, false, value);
    case MeasureKind::kLowest:
        return Extreme(entry, measure.column, true, value);
    case MeasureKind::kValue:
        return entry.values[measure.column] != nullptr && entry.Count(measure.column) > 0 &&
               std::isfinite(value = ValueAt(entry, measure.column, 0));
    }
    return false;
}

bool SetBehind(const Measure& measure, const DecodedEntry& entry, double& weight, int& reps) {
    if (measure.kind == MeasureKind::kTopWeight) return TopSet(entry, weight, reps);
    if (measure.kind != MeasureKind::kOneRepMax) return false;
    // The first set of the highest estimate, as OneRepMax takes it.
    bool any = false;
    double best = 0;
    ForEachLiftedSet(entry, [&](double w, int r) {
        if (r > kMaxEstimateReps || w <= 0) return;
        if (!any || Epley(w, r) > best) {
            best = Epley(w, r);
            weight = w;
            reps = r;
        }
        any = true;
    });
    return any;
}

unsigned RaiseRepMaxima(const DecodedEntry& entry, double* heaviest, bool* held) {
    unsigned rose = 0;
    ForEachLiftedSet(entry, [&](double w, int r) {
        if (r > kMaxEstimateReps) return;
        if (!held[r - 1] || w > heaviest[r - 1]) {
            heaviest[r - 1] = w;
            rose |= 1U << (r - 1);
        }
        held[r - 1] = true;
    });
    return rose;
}

}  // namespace training
