/*
 * Maps the unit enums to names and SI factors through three constant tables. An enum value is its
 * row's index plus one, so kNone, at 0, has no row. The parsing, naming and converting overloads
 * choose a table by the enum's type and pass it to the shared templates; StoredUnitOf builds a
 * measure's unit text from the names.
 */
#include "training/Units.h"

#include <cstddef>

namespace training {
namespace {

// One table per quantity: the name of each unit and its size in the SI unit, in the
// enum's order after kNone.
struct Unit {
    const char* name;
    double size;
};
constexpr Unit kWeights[] = {{"kg", 1}, {"lb", 0.45359237}};
constexpr Unit kDistances[] = {{"km", 1000}, {"mi", 1609.344}, {"m", 1}};
constexpr Unit kTimes[] = {{"s", 1}, {"min", 60}, {"h", 3600}};

template <typename Enum, std::size_t N>
bool Parse(const std::string& name, const Unit (&units)[N], Enum& unit) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name != units[i].name) continue;
        // "lb" at index 1 becomes 2, kLb. An unknown name leaves `unit` untouched.
        unit = static_cast<Enum>(i + 1);
        return true;
    }
    return false;
}

template <typename Enum, std::size_t N>
const Unit* Find(const Unit (&units)[N], Enum unit) {
    const auto i = static_cast<std::size_t>(unit);
    // Zero is refused before the subtraction, which would wrap to a huge index.
    return i >= 1 && i <= N ? &units[i - 1] : nullptr;
}

template <typename Enum, std::size_t N>
const char* Name(const Unit (&units)[N], Enum unit) {
    const Unit* found = Find(units, unit);
    // An empty string rather than null, because StoredUnitOf makes a std::string from the result.
    return found != nullptr ? found->name : "";
}

template <typename Enum, std::size_t N>
double Scaled(double value, const Unit (&units)[N], Enum unit) {
    const Unit* found = Find(units, unit);
    // 5 mi gives 8046.72; with kNone 5 stays 5.
    return found != nullptr ? value * found->size : value;
}

}  // namespace

bool ParseUnit(const std::string& name, WeightUnit& unit) { return Parse(name, kWeights, unit); }
bool ParseUnit(const std::string& name, DistanceUnit& unit) { return Parse(name, kDistances, unit); }
bool ParseUnit(const std::string& name, TimeUnit& unit) { return Parse(name, kTimes, unit); }

const char* NameOf(WeightUnit unit) { return Name(kWeights, unit); }
const char* NameOf(DistanceUnit unit) { return Name(kDistances, unit); }
const char* NameOf(TimeUnit unit) { return Name(kTimes, unit); }

// Written out apart from the tables, so a unit added there must be added here too.
const char* AllowedNames(WeightUnit) { return "kg or lb"; }
const char* AllowedNames(DistanceUnit) { return "km, mi or m"; }
const char* AllowedNames(TimeUnit) { return "s, min or h"; }

std::string StoredUnitOf(const Measure& measure, const Units& units) {
    switch (measure.quantity) {
    case Quantity::kWeight:
        return NameOf(units.weight);
    case Quantity::kDistance:
        return NameOf(units.distance);
    case Quantity::kTime:
        return NameOf(units.time);
    case Quantity::kPace:
        // Both halves are needed, or the text would read "min/" or "/km".
        if (units.time == TimeUnit::kNone || units.distance == DistanceUnit::kNone) break;
        return std::string(NameOf(units.time)) + "/" + NameOf(units.distance);
    case Quantity::kNone:
        break;
    }
    return std::string();
}

double Kilograms(double value, WeightUnit unit) { return Scaled(value, kWeights, unit); }
double Metres(double value, DistanceUnit unit) { return Scaled(value, kDistances, unit); }
double Seconds(double value, TimeUnit unit) { return Scaled(value, kTimes, unit); }

}  // namespace training
