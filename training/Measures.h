#pragma once
// Each measure of training/MeasureTable.h taken from one entry, each value of a row from
// one set where it names a set, and the bests and rep maxima over an exercise's entries.
//
// A set counts for strength when its weight is finite and its reps at least one: a set
// of 0 reps was missed, a negative count is damage. Values that are not finite are left
// out everywhere; a measure where lower is better takes positive values only, so that a
// zero left in a field cannot stand as a best for ever.
#include "training/ExerciseLog.h"
#include "training/MeasureTable.h"

namespace training {

// One measure of one entry; false when the entry holds none.
bool Evaluate(const Measure& measure, const DecodedEntry& entry, double& value);

// An entry's total time and distance, where its pace is their quotient.
bool PaceParts(const DecodedEntry& entry, double& time, double& distance);

// A measure's best over an exercise's entries so far, taken in date order. A new best
// is a strict improvement: a tie is none, and the first value only sets the first best.
struct RunningBest {
    double best = 0;
    bool held = false;
    // Takes an entry's value; true when it is a new best.
    bool Take(Better better, double value);
};

// The set behind an entry's estimated maximum or top set weight; false for other
// measures.
bool SetBehind(const Measure& measure, const DecodedEntry& entry, double& weight, int& reps);

// Raises `heaviest[r - 1]` (with `held`) to the heaviest weight of the entry's sets of
// exactly r reps, for r from 1 to kMaxEstimateReps; bit r - 1 of the result is set
// where it rose.
unsigned RaiseRepMaxima(const DecodedEntry& entry, double* heaviest, bool* held);

// The Epley estimate of a set; one rep is the weight itself.
constexpr double Epley(double weight, int reps) { return reps == 1 ? weight : weight * (1 + reps / 30.0); }

}  // namespace training
