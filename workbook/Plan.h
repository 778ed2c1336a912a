#pragma once
// The workbook's first pass over the log, before any sheet is added: each exercise
// section's entries in date order, what its sheet will show, and which exercises get a
// sheet of their own. Read by every sheet afterwards, never changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "training/ExerciseLog.h"

namespace workbook {

// One exercise section, as the first pass finds it.
struct ExercisePlan {
    std::uint32_t dataRows = 0;  // entries with a data row
    std::uint64_t logRows = 0;
    std::uint32_t firstDate = 0;
    std::uint32_t lastDate = 0;
    std::size_t firstInOrder = 0;  // its entries in date order: Plan::byExercise[firstInOrder, + dataRows)
    std::string sheet;             // its own sheet, or empty
    std::string name;              // for cells
    bool setsVary = false;         // an entry of other than one set: its sheet shows Sets
    bool timeOfDay = false;        // an entry at another time than midnight: its dates show times
    bool nameShared = false;       // another exercise has the same name

    // The name the Summary and the Weeks show: its sheet's, as the links do, where the
    // exercise has a sheet and its own name is empty or shared; else its own.
    const std::string& Shown() const { return !sheet.empty() && (name.empty() || nameShared) ? sheet : name; }
};

class Plan {
public:
    // False when memory for the orders cannot be had.
    bool Make(const training::ExerciseLog& log);
    // Gives the exercises with the most entries a sheet each, as many as `room` allows,
    // named apart from every name of `reserved`.
    void NameSheets(std::size_t room, const std::vector<std::string>& reserved);

    std::vector<ExercisePlan> exercises;      // by section
    std::vector<training::LogRow> byTime;     // the Log's order
    std::vector<std::uint32_t> byExercise;    // each section's entries in date order
    bool anyTimeOfDay = false;
    std::uint64_t totalLogRows = 0;
    std::size_t nameWidth = 8;     // the longest name, in characters (at most 255)
    std::size_t cutNames = 0;      // names longer than a cell holds
    std::size_t leftOut = 0;       // exercises with entries but no sheet
    bool leftOutForLimit = false;  // for the workbook's limit of exercise sheets, not for open files
};

}  // namespace workbook
