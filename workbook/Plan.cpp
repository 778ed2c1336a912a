/*
 * Gathers per-exercise totals from the log, sorts its entries by exercise, and picks which
 * exercises get a sheet. Make has to run first: NameSheets works from the entry counts and cell
 * names it leaves in `exercises`. Both leave their results in the Plan's own fields.
 */
#include "workbook/Plan.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "workbook/Book.h"
#include "workbook/SheetNames.h"
#include "workbook/Workbook.h"

namespace workbook {

// The totals are added to what the fields already hold, so a second call on the same Plan would
// count every entry twice.
bool Plan::Make(const training::ExerciseLog& log) {
    if (!log.DateOrder(byTime)) return false;
    exercises.resize(log.ExerciseCount());
    for (const training::LogRow& at : byTime) {
        ExercisePlan& plan = exercises[at.section];
        if (plan.dataRows == 0) plan.firstDate = at.date;  // in date order
        plan.lastDate = at.date;
        ++plan.dataRows;
        plan.logRows += log.LogRowsOf(at.entry);
        plan.setsVary = plan.setsVary || log.SetsOf(at.entry) != 1;
        plan.timeOfDay = plan.timeOfDay || training::HasTimeOfDay(at.date);
        anyTimeOfDay = anyTimeOfDay || plan.timeOfDay;
    }
    std::size_t next = 0;
    for (std::size_t section = 0; section < exercises.size(); ++section) {
        const training::ExerciseLog::Exercise exercise = log.GetExercise(section);
        ExercisePlan& plan = exercises[section];
        if (exercise.name.size() > kCellTextMax) ++cutNames;
        plan.name = CellText(exercise.name);
        // A running sum gives each section its slice of byExercise: sections of 2, 0 and 3 entries
        // start at 0, 2 and 2, and `next` ends at 5.
        plan.firstInOrder = next;
        next += plan.dataRows;
        nameWidth = std::max(nameWidth, std::min<std::size_t>(exercise.name.size(), 255));
        totalLogRows += plan.logRows;
    }
    // Each section's entries in the Log's order, which is date order.
    try {
        byExercise.resize(next);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<std::size_t> fill(exercises.size());
    for (std::size_t section = 0; section < exercises.size(); ++section) fill[section] = exercises[section].firstInOrder;
    // `fill` holds each section's next free slot, so firstInOrder keeps the slice's start.
    for (const training::LogRow& at : byTime) byExercise[fill[at.section]++] = at.entry;
    return true;
}

void Plan::NameSheets(std::size_t room, const std::vector<std::string>& reserved) {
    SheetNames names;
    for (const std::string& name : reserved) names.Reserve(name);
    // The exercises with the most entries get the sheets, ties in list order; the
    // sheets themselves stay in list order.
    std::vector<std::size_t> order;
    for (std::size_t section = 0; section < exercises.size(); ++section) {
        if (exercises[section].dataRows > 0) order.push_back(section);
    }
    if (order.size() > room) {
        // With room for 2 and counts of 5, 9 and 5, sections 1 and 0 come first and section 2 is
        // left out; the second sort puts 0 before 1 again.
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return exercises[a].dataRows > exercises[b].dataRows;
        });
        leftOut = order.size() - room;
        leftOutForLimit = room == kExerciseSheetsMax;
        order.resize(room);
        std::sort(order.begin(), order.end());
    }
    // In list order, so of two exercises with the same name the earlier gets it without a number.
    for (const std::size_t section : order) exercises[section].sheet = names.Take(exercises[section].name);
    std::unordered_map<std::string, std::size_t> named;
    for (const ExercisePlan& exercise : exercises) ++named[exercise.name];
    for (ExercisePlan& exercise : exercises) exercise.nameShared = named[exercise.name] > 1;
}

}  // namespace workbook
