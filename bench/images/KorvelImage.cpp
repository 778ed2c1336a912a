/*
 * Builds a synthetic database in memory: exercise definitions drawn from a few templates, then log
 * entries that each refer to one of those exercises. MakeKorvelImage brings the requested shape
 * into range, then fills in the header, the categories, the exercises and the entries, in that
 * order. The kind drawn for an exercise is remembered under its index, and MakeEntry uses it to
 * decide which columns an entry gets. One Maker serves all of it, so adding, removing or moving a
 * draw changes everything drawn after it for the same seed.
 */
#include "bench/images/KorvelImage.h"

#include <random>
#include <string>
#include <vector>

#include "korvel/Records.h"

namespace korvel {
namespace {

constexpr std::uint32_t kFirstDate = 3660681600u;  // 2020-01-01 00:00
// With the default 1000 exercises their ids run from 0x100 to 0x4E7, clear of the entries' ids,
// which start at 0x10000.
constexpr std::uint32_t kExerciseIdBase = 0x000100u;
constexpr std::uint32_t kEntryIdBase = 0x010000u;

enum class Kind { Strength, Cardio, Bike, Check };

struct Template {
    Kind kind;
    const char* name;
    std::vector<const char*> columns;
};

// Each row is equally likely to be drawn, so the three Strength rows out of six make about half of
// the exercises strength exercises.
const Template kTemplates[] = {
    {Kind::Strength, "Press", {"Pos Weight", "Reps", "Set Type", "Notes"}},
    {Kind::Strength, "Squat", {"Pos Weight", "Reps", "Notes"}},
    {Kind::Strength, "Machine", {"Pos Weight", "Neg Weight", "Reps", "Seat Psn", "Motion Range"}},
    {Kind::Cardio, "Run", {"Calories", "Distance", "Time", "Incline", "HR Active", "Pace", "Location", "Notes"}},
    {Kind::Bike, "Bike", {"Calories", "Aerobic Time", "Level", "HR Active", "Red Line", "Program"}},
    {Kind::Check, "Check", {"HR Resting", "Blood Press", "Custom Flt 1", "Custom Int 1", "Notes"}},
};
constexpr unsigned kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];

const char* const kNotes[] = {"felt strong", "shoulder a bit stiff", "new top set", "last rep missed",
                              "short on time", "outdoors, entered by hand"};
const char* const kPlaces[] = {"Gym, treadmill 3", "Riverside loop", "Park", "Hills"};
const char* const kPrograms[] = {"Rolling hills", "Intervals 30/30", "Steady", "Manual"};

// Holds the state of the generator. Pass it by reference: a copy would repeat the draws that the
// original goes on to make.
class Maker {
public:
    explicit Maker(std::uint32_t seed) : random(seed) {}

    // A plain remainder, because the standard fixes the output of std::mt19937 but not that of
    // std::uniform_int_distribution, which differs between libraries. `n` must not be 0.
    unsigned Below(unsigned n) { return static_cast<unsigned>(random() % n); }
    // One of steps + 1 evenly spaced values from low to high.
    double Value(double low, double high, unsigned steps) {
        // `steps` must not be 0. Value(20, 180, 64) moves in steps of 160 / 64 = 2.5; a draw of 32
        // gives 20 + 160 * 32 / 64 = 100.
        return low + (high - low) * static_cast<double>(Below(steps + 1)) / steps;
    }
    // N is deduced from the array, so a text added to a list can be drawn without a count to keep
    // in step.
    template <std::size_t N>
    const char* Pick(const char* const (&texts)[N]) { return texts[Below(N)]; }

private:
    std::mt19937 random;
};

void SetColumn(LogEntry& entry, const char* header, ColumnValue value) {
    entry.values[ColumnIndex(header)] = std::move(value);
}

// Reals, Integers and Text each fill one member of a ColumnValue and leave the rest as
// constructed. The numbers come as a vector because a strength entry has one element for each set;
// the other kinds pass a single element.
ColumnValue Reals(std::vector<double> values) {
    ColumnValue value;
    value.reals = std::move(values);
    return value;
}

ColumnValue Integers(std::vector<std::int16_t> values) {
    ColumnValue value;
    value.integers = std::move(values);
    return value;
}

ColumnValue Text(const std::string& text) {
    ColumnValue value;
    value.text = text;
    return value;
}

LogEntry MakeEntry(Maker& maker, Kind kind, std::uint32_t exerciseId, std::uint32_t date) {
    LogEntry entry;
    entry.date = date;
    entry.exerciseId = exerciseId;
    switch (kind) {
    case Kind::Strength: {
        const unsigned sets = 2 + maker.Below(5);  // 2 to 6
        entry.setCount = static_cast<std::uint16_t>(sets);
        std::vector<double> weights;
        std::vector<std::int16_t> reps;
        const double top = maker.Value(20, 180, 64);  // steps of 2.5
        for (unsigned s = 0; s < sets; ++s) {
            // A set is 0 to 7.5 below the top weight: for a top of 100 it is 100, 97.5, 95 or
            // 92.5. Weights and repetitions are pushed together, so both lists have `sets`
            // elements.
            weights.push_back(top - 2.5 * maker.Below(4));
            reps.push_back(static_cast<std::int16_t>(3 + maker.Below(10)));
        }
        SetColumn(entry, "Pos Weight", Reals(weights));
        SetColumn(entry, "Reps", Integers(reps));
        if (maker.Below(4) == 0) SetColumn(entry, "Notes", Text(maker.Pick(kNotes)));
        break;
    }
    case Kind::Cardio:
        entry.setCount = 1;
        SetColumn(entry, "Calories", Reals({maker.Value(200, 900, 700)}));
        SetColumn(entry, "Distance", Reals({maker.Value(2, 21, 1900)}));
        SetColumn(entry, "Time", Reals({maker.Value(12, 120, 432)}));
        SetColumn(entry, "Incline", Reals({maker.Value(0, 6, 12)}));
        SetColumn(entry, "HR Active", Reals({maker.Value(120, 185, 65)}));
        SetColumn(entry, "Pace", Reals({maker.Value(3.5, 8, 450)}));
        SetColumn(entry, "Location", Text(maker.Pick(kPlaces)));
        break;
    case Kind::Bike:
        entry.setCount = 1;
        SetColumn(entry, "Calories", Reals({maker.Value(150, 800, 650)}));
        SetColumn(entry, "Aerobic Time", Reals({maker.Value(15, 90, 150)}));
        SetColumn(entry, "Level", Reals({maker.Value(1, 20, 19)}));
        SetColumn(entry, "HR Active", Reals({maker.Value(110, 180, 70)}));
        SetColumn(entry, "Red Line", Integers({static_cast<std::int16_t>(165 + maker.Below(15))}));
        SetColumn(entry, "Program", Text(maker.Pick(kPrograms)));
        break;
    case Kind::Check:
        entry.setCount = 0xFFFF;  // stands for one set
        SetColumn(entry, "HR Resting", Reals({maker.Value(48, 72, 24)}));
        SetColumn(entry, "Blood Press", Text(std::to_string(105 + maker.Below(30)) + "/" +
                                             std::to_string(65 + maker.Below(20))));
        SetColumn(entry, "Custom Flt 1", Reals({maker.Value(60, 95, 350)}));
        SetColumn(entry, "Custom Int 1", Integers({static_cast<std::int16_t>(1 + maker.Below(10))}));
        break;
    }
    return entry;
}

}  // namespace

pdb::PdbFile MakeKorvelImage(const ImageShape& requested) {
    ImageShape shape = requested;
    if (shape.records > 65535) shape.records = 65535;
    if (shape.exercises == 0) shape.exercises = 1;
    // Comes after the two lines above, so that the subtraction that gives the number of entries
    // cannot wrap: 10 records with 20 exercises become 10 exercises and no entry. With 0 records
    // there are 0 exercises too, neither loop runs, and the file has no records.
    if (shape.exercises > shape.records) shape.exercises = shape.records;
    Maker maker(shape.seed);

    pdb::PdbFile file;
    file.SetName("Korvel Data");
    file.attributes = 0x0008;
    file.version = 1;
    file.creationDate = kFirstDate;
    file.type = 0x44415441u;     // DATA
    file.creator = 0x4B6F5276u;  // KoRv
    file.modificationNumber = shape.records;

    CategoryBlock categories;
    categories.names[0] = "Unfiled";
    categories.names[kLogCategory] = "Log";
    categories.names[kExerciseCategory] = "Exercises";
    for (std::uint8_t i = 0; i < 3; ++i) categories.ids[i] = i;
    Bytes block;
    std::string error;
    EncodeCategories(categories, block, error);
    file.appInfo = block;

    std::vector<Kind> kinds;
    for (unsigned e = 0; e < shape.exercises; ++e) {
        const Template& chosen = kTemplates[maker.Below(kTemplateCount)];
        ExerciseDefinition exercise;
        // The running number keeps names apart when exercises share a template: the seventh
        // exercise, if it is a bike, is "Bike 7".
        exercise.name = std::string(chosen.name) + " " + std::to_string(e + 1);
        for (const char* header : chosen.columns) {
            const Column& column = kColumns[ColumnIndex(header)];
            // ORed in, since several columns can have their bits in the same mask byte.
            exercise.mask[column.maskByte] = static_cast<std::uint8_t>(exercise.mask[column.maskByte] | column.bit);
        }
        pdb::Record record;
        record.attributes = kExerciseCategory;
        record.uniqueId = kExerciseIdBase + e;
        record.data = EncodeExercise(exercise);
        file.records.push_back(std::move(record));
        // kinds[e] belongs to the exercise with the id kExerciseIdBase + e; the entry loop relies
        // on this when it uses one index for both.
        kinds.push_back(chosen.kind);
    }

    const unsigned entries = shape.records - shape.exercises;
    std::uint32_t date = kFirstDate;
    for (unsigned i = 0; i < entries; ++i) {
        // A gap of 600 to 14,999 seconds, about 7,800 on average. The default 64,000 entries thus
        // cover some 499 million seconds, nearly 16 years; the 32-bit clock has about 634 million
        // left after kFirstDate, so much wider gaps would make it wrap and break the date order.
        date += 600 + maker.Below(4 * 3600);
        const unsigned exercise = maker.Below(shape.exercises);
        pdb::Record record;
        // The category is assigned first and the flags are ORed on afterwards, which keeps it
        // intact.
        record.attributes = kLogCategory;
        // A few entries deleted on the handheld (kept until the next HotSync), the
        // newest ones not yet synchronised.
        if (maker.Below(200) == 0) record.attributes |= pdb::kRecordDeleted;
        // Marks the last fiftieth: of 64,000 entries the 1,280 from index 62,720 on. With fewer
        // than 50 entries the division gives 0 and none is marked.
        if (i + entries / 50 >= entries) record.attributes |= pdb::kRecordDirty;
        record.uniqueId = kEntryIdBase + i;
        pdb::Bytes data;
        EncodeLogEntry(MakeEntry(maker, kinds[exercise], kExerciseIdBase + exercise, date), data, error);
        record.data = std::move(data);
        file.records.push_back(std::move(record));
    }
    file.modificationDate = date;
    file.backupDate = date - 86400;
    return file;
}

}  // namespace korvel
