#pragma once
// Training by the week: ISO 8601 weeks, Monday to Sunday, each in the year that holds its
// Thursday, and an exercise's measures added up over a week by their week rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "training/ExerciseLog.h"
#include "training/MeasureTable.h"

namespace training {

// The week of a stored time (seconds since 1904), by its Monday: days since 1 January 1904.
std::int64_t MondayOf(std::uint32_t seconds);
// "2021-W52": the year that holds the week's Thursday, and the week's number in it.
std::string WeekLabel(std::int64_t monday);

// One week of an exercise's entries: their count, their sets, and each measure's value of
// the week as its WeekRule makes it; pace from the week's total time over its total
// distance wherever its entries give them.
class WeekTally {
public:
    explicit WeekTally(const Measures& measures);
    // A new week begins: nothing added yet.
    void Start(std::int64_t monday);
    // An entry of the week, before its measures are taken.
    void Add(const DecodedEntry& entry);
    // The entry's value of measure m.
    void Take(std::size_t m, double value);

    std::int64_t Monday() const { return monday; }
    std::uint32_t Entries() const { return entries; }
    std::uint64_t Sets() const { return sets; }
    // The week's value of measure m; false for none, and for a sum past the largest double.
    bool Value(std::size_t m, double& value) const;

private:
    const Measures& measures;
    bool pace = false;  // whether a measure of the exercise is a pace
    std::int64_t monday = 0;
    std::uint32_t entries = 0;
    std::uint64_t sets = 0;
    std::vector<double> values;
    std::vector<char> held;
    double time = 0;
    double distance = 0;
};

}  // namespace training
