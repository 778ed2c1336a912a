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

// An exercise's rep maxima, entry by entry in date order: for each N from 1 to
// kMaxEstimateReps the heaviest weight lifted for N reps or more, the set it came from
// and the date it was first lifted. A weight lifted for 5 counts for 1 to 5, so that no
// maximum is below the one of more reps: "my 4RM" is never less than what was lifted 5
// times. A heavier set raises a maximum; an equal one, later, does not.
struct RepMaxima {
    bool held[kMaxEstimateReps] = {};
    double weight[kMaxEstimateReps] = {};
    int reps[kMaxEstimateReps] = {};  // of the set it came from: N or more
    std::uint32_t date[kMaxEstimateReps] = {};

    // Takes an entry's lifted sets; bit N - 1 of the result is set where the maximum
    // for N rose.
    unsigned Take(const DecodedEntry& entry);
};

// The Epley estimate of a set; one rep is the weight itself.
constexpr double Epley(double weight, int reps) { return reps == 1 ? weight : weight * (1 + reps / 30.0); }

}  // namespace training
