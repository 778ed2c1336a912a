#include "training/Measures.h"

#include <algorithm>
#include <cmath>

namespace training {
namespace {

using korvel::kColumnCount;
using korvel::kColumns;

constexpr std::size_t kPosWeight = korvel::ColumnIndex("Pos Weight");
constexpr std::size_t kReps = korvel::ColumnIndex("Reps");
constexpr std::size_t kDistance = korvel::ColumnIndex("Distance");
constexpr std::size_t kTime = korvel::ColumnIndex("Time");
constexpr std::size_t kPace = korvel::ColumnIndex("Pace");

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

unsigned RepMaxima::Take(const DecodedEntry& entry) {
    unsigned rose = 0;
    ForEachLiftedSet(entry, [&](double w, int r) {
        for (int n = 0; n < std::min(r, kMaxEstimateReps); ++n) {
            if (held[n] && w <= weight[n]) continue;
            held[n] = true;
            weight[n] = w;
            reps[n] = r;
            date[n] = entry.date;
            rose |= 1U << n;
        }
    });
    return rose;
}

}  // namespace training
