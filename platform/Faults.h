#pragma once
// Injected faults of the emulated platform, read from the environment variable
// KORVEL_FAULTS: a comma-separated list of items "name" or "name=value", e.g.
//   KORVEL_FAULTS="open-fail=Korvel Data,write-fail=KorvelExport.xls"
// The variable is read again on every question, so tests can change it between calls.
#include <string>
#include <vector>

namespace faults {

// The values of every item called `name`, in order ("" for an item without a value).
std::vector<std::string> Values(const char* name);

// True when an item `name` with exactly this value (or, for value null, any item
// `name`) is set.
bool Has(const char* name, const char* value = nullptr);

}  // namespace faults
