#pragma once
// The measure table: one row for each measure an exercise sheet can show, holding every
// fact of it, so that a new measure is one row (and, where its computation is new, one
// function of training/Measures.cpp). The handheld stores no units, so no row names one.
//
//   strength (Pos Weight and Reps)  Est. 1RM, Top Set Weight and its Reps, Volume
//   Reps without a weight           Total Reps, Best Set Reps
//   Pos Weight without Reps         Top Weight
//   amounts (Distance, Time, ...)   the sum over the sets
//   Pace                            total Time / total Distance, else the lowest Pace
//   intensities                     the highest (Max Level, ...); HR Resting the lowest
//   custom numbers, settings        the entry's value; settings are never charted
//
// The rows' order is that of a sheet's columns, of its charts and of its bests; an
// exercise has the rows whose needs its columns meet, in this order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvel/Layout.h"

namespace training {

// How a measure is computed from an entry (training/Measures.cpp).
enum class MeasureKind { kOneRepMax, kTopWeight, kTopReps, kVolume, kTotalReps, kBestSetReps, kSum, kPace, kHighest,
                         kLowest, kValue };
// Which exercises have it: those that enable its column; Pos Weight and Reps both; Reps
// without Pos Weight; Pos Weight without Reps; Pace, or Time and Distance.
enum class Needs { kColumn, kWeightAndReps, kRepsAlone, kWeightAlone, kPaceOrTimeAndDistance };
// What a measure's values are: a weight (Volume is a weight lifted, as the trade counts
// it), a distance, a time, a pace (time per distance); kNone: a count, a reading, a
// setting, none of which has a unit the user declares.
enum class Quantity { kNone, kWeight, kDistance, kTime, kPace };
// Which way it improves; kNone: it sets no records.
enum class Better { kNone, kHigher, kLower };
// How a week's entries make the week's value: amounts add up, the best of "highest"
// measures and the lowest of "lowest" ones stand, pace is the week's total time over its
// total distance; kNone: settings and the user's own numbers, left out.
enum class WeekRule { kNone, kSum, kHighest, kLowest, kPace };
// The kind of exercise a measure makes one, the first kind of its measures winning.
enum class ExerciseKind { kStrength, kBodyweight, kEndurance, kOther };
// Its chart: none (a setting, the reps of the top set); of its entries; of its entries
// with a moving average where they are many, or noisy (an estimate, a pace) past a few;
// of its weekly totals where the span allows, else of its entries.
enum class Chart { kNone, kEntries, kNoisy, kWeekly };

struct Measure {
    const char* title;  // null: its column's header
    MeasureKind kind;
    Needs needs;
    std::size_t column;  // the column it is taken from
    Quantity quantity;   // what its values are, where the user declares their units
    Better better;
    // Which way is better in words ("heaviest", "fastest", ...) and its best so named
    // ("Longest Time", since a bare "best" time reads as the fastest); null for kNone.
    const char* direction;
    const char* bestTitle;
    const char* numberFormat;  // or null: shown as entered
    WeekRule weekRule;
    ExerciseKind exerciseKind;
    Chart chart;
    // Added up by the week across every exercise of its exercise kind, for the Weeks
    // sheet: a lifter's volume of all lifts, a runner's distance of all runs.
    bool total;
    const char* note;  // how it is made, for the Summary's notes; or null
};

// The rep counts that rep maxima and the estimated maximum take.
constexpr int kMaxEstimateReps = 10;

namespace table {

constexpr std::size_t C(const char* header) { return korvel::ColumnIndex(header); }

// A measure titled by its column takes the column's header.
constexpr Measure Row(Measure measure) {
    if (measure.title == nullptr) measure.title = korvel::kColumns[measure.column].header;
    return measure;
}

using B = Better;
using K = MeasureKind;
using N = Needs;
using W = WeekRule;
using E = ExerciseKind;
using G = Chart;
using Q = Quantity;

inline constexpr const char* kOneRepMaxNote =
    "Est. 1RM: the estimated one-rep maximum, the highest of weight x (1 + reps / 30) over the sets of 1 to 10 reps "
    "(of one rep: the weight); sets of 0 reps (missed) are left out.";
inline constexpr const char* kTopSetNote =
    "Top Set: the heaviest set lifted, of two equally heavy the one with more reps.";
inline constexpr const char* kVolumeNote = "Volume: the sum of weight x reps over the sets.";

// clang-format off
inline constexpr Measure kMeasures[] = {
//       title             kind            needs                      column                  quantity      better      direction   best title                   format   week         exercise        chart        total  note
    Row({"Est. 1RM",       K::kOneRepMax,  N::kWeightAndReps,         C("Pos Weight"),        Q::kWeight,   B::kHigher, "highest",  "Highest Est. 1RM",          "0.0",   W::kHighest, E::kStrength,   G::kNoisy,   false, kOneRepMaxNote}),
    Row({"Top Set Weight", K::kTopWeight,  N::kWeightAndReps,         C("Pos Weight"),        Q::kWeight,   B::kHigher, "heaviest", "Heaviest Top Set",          nullptr, W::kHighest, E::kStrength,   G::kEntries, false, kTopSetNote}),
    Row({"Top Set Reps",   K::kTopReps,    N::kWeightAndReps,         C("Reps"),              Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kStrength,   G::kNone,    false, nullptr}),
    // No Total Reps for strength: its reps follow the plan (3 x 10 every week), the top
    // set and the volume already hold them, and a best of them would mark an extra
    // warm-up set as a record.
    Row({"Volume",         K::kVolume,     N::kWeightAndReps,         C("Pos Weight"),        Q::kWeight,   B::kHigher, "highest",  "Highest Volume",            nullptr, W::kSum,     E::kStrength,   G::kWeekly,  true,  kVolumeNote}),
    Row({"Total Reps",     K::kTotalReps,  N::kRepsAlone,             C("Reps"),              Q::kNone,     B::kHigher, "most",     "Most Total Reps",           nullptr, W::kSum,     E::kBodyweight, G::kWeekly,  false, nullptr}),
    Row({"Best Set Reps",  K::kBestSetReps,N::kRepsAlone,             C("Reps"),              Q::kNone,     B::kHigher, "most",     "Most Reps in a Set",        nullptr, W::kHighest, E::kBodyweight, G::kEntries, false, nullptr}),
    Row({"Top Weight",     K::kHighest,    N::kWeightAlone,           C("Pos Weight"),        Q::kWeight,   B::kHigher, "heaviest", "Heaviest Weight",           nullptr, W::kHighest, E::kStrength,   G::kEntries, false, nullptr}),
    // Endurance first, then the other amounts, each the sum over the sets.
    Row({nullptr,          K::kSum,        N::kColumn,                C("Distance"),          Q::kDistance, B::kHigher, "longest",  "Longest Distance",          nullptr, W::kSum,     E::kEndurance,  G::kWeekly,  true,  nullptr}),
    Row({nullptr,          K::kSum,        N::kColumn,                C("Time"),              Q::kTime,     B::kHigher, "longest",  "Longest Time",              nullptr, W::kSum,     E::kEndurance,  G::kEntries, true,  nullptr}),
    Row({"Pace",           K::kPace,       N::kPaceOrTimeAndDistance, C("Pace"),              Q::kPace,     B::kLower,  "fastest",  "Fastest Pace",              "0.00",  W::kPace,    E::kEndurance,  G::kNoisy,   false, nullptr}),
    Row({nullptr,          K::kSum,        N::kColumn,                C("Calories"),          Q::kNone,     B::kHigher, "most",     "Most Calories",             nullptr, W::kSum,     E::kEndurance,  G::kEntries, true,  nullptr}),
    Row({nullptr,          K::kSum,        N::kColumn,                C("Aerobic Time"),      Q::kTime,     B::kHigher, "longest",  "Longest Aerobic Time",      nullptr, W::kSum,     E::kEndurance,  G::kEntries, false, nullptr}),
    Row({nullptr,          K::kSum,        N::kColumn,                C("Anaerobic Time"),    Q::kTime,     B::kHigher, "longest",  "Longest Anaerobic Time",    nullptr, W::kSum,     E::kEndurance,  G::kEntries, false, nullptr}),
    Row({nullptr,          K::kSum,        N::kColumn,                C("Total Pos Weight"),  Q::kWeight,   B::kHigher, "highest",  "Highest Total Pos Weight",  nullptr, W::kSum,     E::kOther,      G::kEntries, false, nullptr}),
    Row({nullptr,          K::kSum,        N::kColumn,                C("Total Neg Weight"),  Q::kWeight,   B::kHigher, "highest",  "Highest Total Neg Weight",  nullptr, W::kSum,     E::kOther,      G::kEntries, false, nullptr}),
    // What the machine or the body read: a harder level is a best, a higher heart rate
    // is not, a lower resting one is.
    Row({"Max Level",      K::kHighest,    N::kColumn,                C("Level"),             Q::kNone,     B::kHigher, "highest",  "Highest Level",             nullptr, W::kHighest, E::kOther,      G::kEntries, false, nullptr}),
    Row({"Max Incline",    K::kHighest,    N::kColumn,                C("Incline"),           Q::kNone,     B::kHigher, "highest",  "Highest Incline",           nullptr, W::kHighest, E::kOther,      G::kEntries, false, nullptr}),
    Row({"Max HR Active",  K::kHighest,    N::kColumn,                C("HR Active"),         Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kHighest, E::kOther,      G::kEntries, false, nullptr}),
    Row({"Max Neg Weight", K::kHighest,    N::kColumn,                C("Neg Weight"),        Q::kWeight,   B::kHigher, "heaviest", "Heaviest Neg Weight",       nullptr, W::kHighest, E::kOther,      G::kEntries, false, nullptr}),
    Row({"Min HR Resting", K::kLowest,     N::kColumn,                C("HR Resting"),        Q::kNone,     B::kLower,  "lowest",   "Lowest HR Resting",         nullptr, W::kLowest,  E::kOther,      G::kEntries, false, nullptr}),
    // The user's own numbers, and the machine's settings: shown, since they explain a
    // change, but no progress.
    Row({nullptr,          K::kValue,      N::kColumn,                C("Custom Int 1"),      Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kEntries, false, nullptr}),
    Row({nullptr,          K::kValue,      N::kColumn,                C("Custom Int 2"),      Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kEntries, false, nullptr}),
    Row({nullptr,          K::kValue,      N::kColumn,                C("Custom Flt 1"),      Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kEntries, false, nullptr}),
    Row({nullptr,          K::kValue,      N::kColumn,                C("Custom Flt 2"),      Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kEntries, false, nullptr}),
    Row({nullptr,          K::kValue,      N::kColumn,                C("Motion Range"),      Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kNone,    false, nullptr}),
    Row({nullptr,          K::kValue,      N::kColumn,                C("Red Line"),          Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kNone,    false, nullptr}),
    Row({nullptr,          K::kValue,      N::kColumn,                C("Seat Psn"),          Q::kNone,     B::kNone,   nullptr,    nullptr,                     nullptr, W::kNone,    E::kOther,      G::kNone,    false, nullptr}),
};
// clang-format on

}  // namespace table

using table::kMeasures;
inline constexpr std::size_t kMeasureCount = sizeof kMeasures / sizeof kMeasures[0];

namespace table {

// Every row names a column, and a measure that sets records says which way in words.
constexpr bool Sound(const Measure& m) {
    return m.column < korvel::kColumnCount && (m.better == Better::kNone) == (m.direction == nullptr) &&
           (m.better == Better::kNone) == (m.bestTitle == nullptr);
}
constexpr bool AllSound() {
    for (const Measure& measure : kMeasures) {
        if (!Sound(measure)) return false;
    }
    return true;
}
static_assert(AllSound(), "a measure names no column, or sets records without saying which way");

}  // namespace table

using Measures = std::vector<const Measure*>;

// A measure's row in kMeasures: its identity, where two files must agree on one.
inline std::size_t IndexOf(const Measure& measure) { return static_cast<std::size_t>(&measure - kMeasures); }

// Whether an exercise of these four enabled-column mask bytes has the measure.
bool Has(const Measure& measure, const std::uint8_t* enabled);
// The exercise's measures: the order of its sheet's columns, of its charts and records.
Measures MeasuresOf(const std::uint8_t* enabled);
// Every measure, each once, in the table's order.
const Measures& EveryMeasure();

// Whether the exercise is a strength one (Pos Weight with Reps): it has rep maxima.
bool IsStrength(const std::uint8_t* enabled);
// What kind of exercise its measures make it: the first kind of theirs in ExerciseKind's
// order, kOther for none; and in words ("strength", "bodyweight", "endurance", "other").
ExerciseKind KindOf(const std::uint8_t* enabled);
const char* KindName(ExerciseKind kind);

}  // namespace training
