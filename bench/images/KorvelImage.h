#pragma once
// Large, realistic "Korvel Data" databases for benchmarks and load tests: exercise
// definitions of a few kinds (strength, cardio, bike, morning check) and log entries
// with several sets of reals, integers and now and then a text, dated over the years.
// The same shape and seed give the same bytes on every machine.
#include <cstdint>

#include "pdb/PdbFile.h"

namespace korvel {

struct ImageShape {
    unsigned records = 65000;   // exercises included; at most 65,535
    unsigned exercises = 1000;  // at least 1, at most `records`
    std::uint32_t seed = 1;
};

// The database; exercises come first, as a handheld that has been used for years
// holds them, then the log in date order.
pdb::PdbFile MakeKorvelImage(const ImageShape& shape);

}  // namespace korvel
