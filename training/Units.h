#pragma once
// The units of the values as a handheld user entered them. The handheld stores none, so
// they are what the user declares (Korvel.ini in the HotSync folder, or --units); each
// may be left undeclared, and an undeclared unit leaves its values as they are stored.
#include <string>

#include "training/MeasureTable.h"

namespace training {

enum class WeightUnit { kNone, kKg, kLb };
enum class DistanceUnit { kNone, kKm, kMi, kM };
enum class TimeUnit { kNone, kS, kMin, kH };

struct Units {
    WeightUnit weight = WeightUnit::kNone;
    DistanceUnit distance = DistanceUnit::kNone;
    TimeUnit time = TimeUnit::kNone;

    bool Complete() const {
        return weight != WeightUnit::kNone && distance != DistanceUnit::kNone && time != TimeUnit::kNone;
    }
};

// A unit from its name ("kg", "lb"; "km", "mi", "m"; "s", "min", "h"); false for another.
bool ParseUnit(const std::string& name, WeightUnit& unit);
bool ParseUnit(const std::string& name, DistanceUnit& unit);
bool ParseUnit(const std::string& name, TimeUnit& unit);
// The names, as they are declared; empty for none.
const char* NameOf(WeightUnit unit);
const char* NameOf(DistanceUnit unit);
const char* NameOf(TimeUnit unit);
// What may be declared, for messages: "kg or lb", "km, mi or m", "s, min or h".
const char* AllowedNames(WeightUnit);
const char* AllowedNames(DistanceUnit);
const char* AllowedNames(TimeUnit);

// The unit of a measure's values as stored ("kg", "km", "min", "min/km"), empty where it
// has none or the user declared none.
std::string StoredUnitOf(const Measure& measure, const Units& units);

// A declared value in the units of the SI: kilograms, metres, seconds.
double Kilograms(double value, WeightUnit unit);
double Metres(double value, DistanceUnit unit);
double Seconds(double value, TimeUnit unit);

}  // namespace training
