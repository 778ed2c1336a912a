#pragma once
// The records of a JSON description (JsonImage.h), both ways: an exercise, a log entry
// or hex bytes to a database record, and a record back to the most readable of them
// that builds the same bytes again.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdb/PdbFile.h"

namespace tool {

// Exercise names of the description, with the record IDs that carry each.
using ExerciseNames = std::map<std::string, std::vector<std::uint32_t>>;

// The exercise names of a description's "records", for log entries that name theirs.
ExerciseNames CollectExerciseNames(const nlohmann::json& records);

// The record a description gives; throws Invalid when it is not valid.
pdb::Record BuildRecord(const nlohmann::json& record, const std::string& where, const ExerciseNames& exercises);

// The description of `record`; a log entry names its exercise where `exerciseOfId`
// holds its ID, else gives the ID.
nlohmann::ordered_json DumpRecord(const pdb::Record& record, const ExerciseNames& exercises,
                                  const std::map<std::uint32_t, std::string>& exerciseOfId);

}  // namespace tool
