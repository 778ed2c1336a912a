#pragma once
// An exercise's own sheet: one row per entry in date order with its measures (the
// measure table's rows that the exercise has), the bests it set, its texts, and charts
// over time of up to three measures chosen by meaning; and, sheet or not, what the
// Summary shows of the exercise.
#include <xlsxwriter.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "training/ExerciseLog.h"
#include "training/MeasureTable.h"
#include "training/Measures.h"
#include "workbook/Book.h"
#include "workbook/LogSheets.h"
#include "workbook/Plan.h"
#include "workbook/WeeksSheet.h"

namespace workbook {

// What every sheet after the first pass reads: the log, that pass, the Log's findings.
struct Sources {
    const training::ExerciseLog& log;
    const Plan& plan;
    const LogSheets& logSheets;
};

// A best of one measure of an exercise: when it was first reached, the set it came from
// (an estimate's or a top set's), and the best it replaced.
struct Best {
    const training::Measure* measure = nullptr;
    double value = 0;
    std::uint32_t date = 0;
    std::string from;
    bool replaced = false;
    double before = 0;
    std::uint32_t beforeDate = 0;
};

// What an exercise's pass finds for the Summary.
struct ExerciseFindings {
    std::vector<Best> bests;  // in its measures' order
    bool strength = false;
    training::RepMaxima repMaxima;
};

// The pass over the entries of exercise `section` (it has some): its rows, its weeks and
// charts on its sheet `own` where it has one (else null), and its findings.
ExerciseFindings WriteExercise(Book& book, const Sources& sources, WeeksSheets& weeks, std::size_t section,
                               lxw_worksheet* own);

}  // namespace workbook
