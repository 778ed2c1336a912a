/*
 * Matches an exercise's enabled-column mask against the rows of kMeasures. MeasuresOf and KindOf
 * both scan the table through Has, so an exercise's list of measures and its kind rest on the same
 * test.
 */
#include "training/MeasureTable.h"

namespace training {
namespace {

constexpr std::size_t kPosWeight = korvel::ColumnIndex("Pos Weight");
constexpr std::size_t kReps = korvel::ColumnIndex("Reps");
constexpr std::size_t kTime = korvel::ColumnIndex("Time");
constexpr std::size_t kDistance = korvel::ColumnIndex("Distance");

bool Enabled(const std::uint8_t* enabled, std::size_t column) { return korvel::HasColumn(enabled, korvel::kColumns[column]); }

}  // namespace

bool Has(const Measure& measure, const std::uint8_t* enabled) {
    const bool weight = Enabled(enabled, kPosWeight);
    const bool reps = Enabled(enabled, kReps);
    switch (measure.needs) {
    case Needs::kColumn:
        return Enabled(enabled, measure.column);
    case Needs::kWeightAndReps:
        return weight && reps;
    case Needs::kRepsAlone:
        return reps && !weight;
    case Needs::kWeightAlone:
        return weight && !reps;
    case Needs::kPaceOrTimeAndDistance:
        // Time and Distance together give the row even with Pace disabled, since the value can be
        // their quotient; Time alone does not.
        return Enabled(enabled, measure.column) || (Enabled(enabled, kTime) && Enabled(enabled, kDistance));
    }
    return false;
}

Measures MeasuresOf(const std::uint8_t* enabled) {
    Measures out;
    for (const Measure& measure : kMeasures) {
        // Points into kMeasures rather than at a copy, because IndexOf subtracts the table's
        // address.
        if (Has(measure, enabled)) out.push_back(&measure);
    }
    return out;
}

const Measures& EveryMeasure() {
    // Built once, on the first call; later calls return the same vector.
    static const Measures every = [] {
        Measures out;
        for (const Measure& measure : kMeasures) out.push_back(&measure);
        return out;
    }();
    return every;
}

bool IsStrength(const std::uint8_t* enabled) { return Enabled(enabled, kPosWeight) && Enabled(enabled, kReps); }

ExerciseKind KindOf(const std::uint8_t* enabled) {
    ExerciseKind kind = ExerciseKind::kOther;
    for (const Measure& measure : kMeasures) {
        // The lower enumerator wins: Reps and Distance without Pos Weight give kBodyweight (1),
        // not kEndurance (2).
        if (measure.exerciseKind < kind && Has(measure, enabled)) kind = measure.exerciseKind;
    }
    return kind;
}

const char* KindName(ExerciseKind kind) {
    // The enumerator's value is the index, so a new kind needs its name at the same position.
    static constexpr const char* kNames[] = {"strength", "bodyweight", "endurance", "other"};  // ExerciseKind's order
    return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace training
