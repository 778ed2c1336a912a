#pragma once
// What an exercise sheet shows of each entry: measures with a meaning, each value of a
// row taken from one set where it names a set. The handheld stores no units, so no
// measure names one.
//
//   strength (Pos Weight and Reps)  Est. 1RM, Top Set Weight and its Reps, Volume
//   Reps without a weight           Total Reps, Best Set Reps
//   Pos Weight without Reps         Top Weight
//   amounts (Distance, Time, ...)   the sum over the sets
//   Pace                            total Time / total Distance, else the lowest Pace
//   intensities                     the highest (Max Level, ...); HR Resting the lowest
//   custom numbers, settings        the entry's value; settings are never charted
//
// A set counts for strength when its weight is finite and its reps at least one: a set
// of 0 reps was missed, a negative count is damage. Values that are not finite are left
// out everywhere; a measure where lower is better takes positive values only, so that a
// zero left in a field cannot stand as a best for ever.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "training/ExerciseLog.h"

namespace training {

enum class MeasureKind { kOneRepMax, kTopWeight, kTopReps, kVolume, kTotalReps, kBestSetReps, kSum, kPace, kHighest,
                         kLowest, kValue };
// Which way a measure improves; kNone: it sets no records.
enum class Better { kNone, kHigher, kLower };

struct Measure {
    MeasureKind kind;
    std::size_t column;  // the column it is taken from (kSum, kHighest, kLowest, kValue)
    std::string title;
    Better better;
    bool charted;              // may get a chart
    const char* numberFormat;  // or null: shown as entered (DisplayFormat)
    // Which way is better in words, for a measure that sets records: "heaviest",
    // "longest", "fastest", ...; and its best so named ("Longest Time"), since a bare
    // "best" time reads as the fastest.
    const char* direction = nullptr;
    std::string bestTitle = {};
};

// The rep counts that rep maxima and the estimated maximum take.
constexpr int kMaxEstimateReps = 10;

// An exercise's measures: the order of its sheet's columns, of its charts and records.
std::vector<Measure> MeasuresOf(const std::uint8_t* enabled);

// Every measure an exercise can have, each once, in one order that keeps MeasuresOf's:
// the set measures of strength, of reps alone and of a weight alone, then the rest.
std::vector<Measure> EveryMeasure();

// A measure's best over an exercise's entries so far, taken in date order. A new best
// is a strict improvement: a tie is none, and the first value only sets the first best.
struct RunningBest {
    double best = 0;
    bool held = false;
    // Takes an entry's value; true when it is a new best.
    bool Take(Better better, double value);
};

// How a week's entries make the week's value of a measure: amounts add up, the best of
// "highest" measures and the lowest of "lowest" ones stand, pace is the week's total time
// over its total distance; kNone: settings and the user's own numbers, left out.
enum class WeekRule { kNone, kSum, kHighest, kLowest, kPace };
WeekRule WeekRuleOf(const Measure& measure);

// An entry's total time and distance, where its pace is their quotient.
bool PaceParts(const DecodedEntry& entry, double& time, double& distance);

// Whether the exercise is a strength one (Pos Weight with Reps).
bool IsStrength(const std::uint8_t* enabled);

// What kind of exercise its measures make it: "strength", "bodyweight", "endurance"
// or "other".
const char* KindOf(const std::uint8_t* enabled);

// The number format of one value of the measure: the measure's own, else the value as
// entered, with the fewest decimals (at most three) that show it; null (the general
// format) for a value too large or too small for a fixed number of decimals.
const char* DisplayFormat(const Measure& measure, double value);
// The format of a value shown as entered (a weight, a distance): DisplayFormat's rule
// for a measure without a format of its own.
const char* AsEnteredFormat(double value);
// The value as AsEnteredFormat shows it, for a text.
std::string DisplayText(double value);

// One measure of one entry; false when the entry holds none.
bool Evaluate(const Measure& measure, const DecodedEntry& entry, double& value);

// The set behind an entry's estimated maximum or top set weight; false for other
// measures.
bool SetBehind(const Measure& measure, const DecodedEntry& entry, double& weight, int& reps);

// Raises `heaviest[r - 1]` (with `held`) to the heaviest weight of the entry's sets of
// exactly r reps, for r from 1 to kMaxEstimateReps; bit r - 1 of the result is set
// where it rose.
unsigned RaiseRepMaxima(const DecodedEntry& entry, double* heaviest, bool* held);

// The Epley estimate of a set; one rep is the weight itself.
constexpr double Epley(double weight, int reps) { return reps == 1 ? weight : weight * (1 + reps / 30.0); }

// The note that says how the estimate is made.
extern const char* const kOneRepMaxNote;

}  // namespace training
