/*
 * Checks how units of weight, distance and time are taken from a settings file and from the
 * --units option. ReadSettingsFile turns a file into Units and a list of warnings,
 * ParseUnitsOption turns the option's text into Units or an error, and Overlay lays the option's
 * units over the file's. The tests write small files into temporary directories or build Units by
 * hand, and compare the result field by field through one shared helper. A unit nobody declared is
 * expected as kNone.
 */
#include "exports/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

using training::DistanceUnit;
using training::TimeUnit;
using training::Units;
using training::WeightUnit;

struct Declared {
    WeightUnit weight;
    DistanceUnit distance;
    TimeUnit time;
};

// A failure is reported at these lines and not at the caller's, so `what` has to tell which case
// it was.
void ExpectUnits(const Units& got, const Declared& want, const std::string& what) {
    EXPECT_EQ(got.weight, want.weight) << what;
    EXPECT_EQ(got.distance, want.distance) << what;
    EXPECT_EQ(got.time, want.time) << what;
}

// A settings file as users write it: comments, spaces, any case, a byte-order mark, CRLF,
// other sections; each line that cannot be used is one warning naming its line, and the
// others still count.
TEST(Settings, AFileDeclaresWhatItsGoodLinesSay) {
    const struct {
        const char* text;
        Declared units;
        std::vector<std::string> warnings;  // each a part of one warning, in order
    } cases[] = {
        {"[units]\nweight=kg\ndistance=km\ntime=min\n",
         {WeightUnit::kKg, DistanceUnit::kKm, TimeUnit::kMin}, {}},
        {"\xEF\xBB\xBF; mine\r\n[Units]\r\n  Weight = LB \r\n# no distance\r\ntime=h\r\n",
         {WeightUnit::kLb, DistanceUnit::kNone, TimeUnit::kH}, {}},
        {"[other]\nweight=kg\n[units]\ndistance=m\n", {WeightUnit::kNone, DistanceUnit::kM, TimeUnit::kNone}, {}},
        {"[units]\nweight=kg   ; kg or lb\ntime=s# seconds\n", {WeightUnit::kKg, DistanceUnit::kNone, TimeUnit::kS}, {}},
        {"[units]\nweight=stone\ndistance=mi\nspeed=fast\ntime\n",
         {WeightUnit::kNone, DistanceUnit::kMi, TimeUnit::kNone},
         {"line 2: \"stone\" is not a unit of weight (kg or lb)", "line 4: \"speed\" is not a setting",
          "line 5: \"time\" is not a setting"}},
        {"[units\nweight=kg\n", {WeightUnit::kNone, DistanceUnit::kNone, TimeUnit::kNone}, {"line 1: \"[units\""}},
        {"[units]\ntime=\x1B[31m\n", {WeightUnit::kNone, DistanceUnit::kNone, TimeUnit::kNone},
         {"\"\\x1B[31m\" is not a unit of time"}},
        {"", {WeightUnit::kNone, DistanceUnit::kNone, TimeUnit::kNone}, {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "Korvel.ini";
        test::WriteFile(path, std::string(c.text));
        std::vector<std::string> warnings;
        // The text goes through Printable because some cases hold a byte-order mark or an escape
        // character.
        ExpectUnits(exports::ReadSettingsFile(path, warnings), c.units, test::Printable(test::ToBytes(c.text)));
        // Fatal on a mismatch, since the loop below indexes both lists with one counter.
        ASSERT_EQ(warnings.size(), c.warnings.size()) << c.text;
        for (std::size_t w = 0; w < warnings.size(); ++w) {
            EXPECT_NE(warnings[w].find(path), std::string::npos) << warnings[w];
            EXPECT_NE(warnings[w].find(c.warnings[w]), std::string::npos) << warnings[w];
        }
    }
}

// The file a user copies declares what it says, without a word of warning.
TEST(Settings, TheExampleFileIsOneToCopy) {
    std::vector<std::string> warnings;
    ExpectUnits(exports::ReadSettingsFile(KORVEL_SOURCE_DIR "/examples/Korvel.ini", warnings),
                {WeightUnit::kKg, DistanceUnit::kKm, TimeUnit::kMin}, "examples/Korvel.ini");
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// No file declares nothing and says nothing; a folder of that name is told, never read.
TEST(Settings, AMissingFileIsNoneAndAFolderIsTold) {
    test::TempDir dir;
    std::vector<std::string> warnings;
    ExpectUnits(exports::ReadSettingsFile(dir / "Korvel.ini", warnings),
                {WeightUnit::kNone, DistanceUnit::kNone, TimeUnit::kNone}, "missing");
    // Checked before the second read, which uses the same list: the single warning counted below
    // is then the folder's.
    EXPECT_TRUE(warnings.empty());
    ExpectUnits(exports::ReadSettingsFile(dir.Path(), warnings),
                {WeightUnit::kNone, DistanceUnit::kNone, TimeUnit::kNone}, "a folder");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("not a regular file"), std::string::npos) << warnings[0];
}

// --units WEIGHT,DISTANCE,TIME: an empty part leaves the file's unit; what it gives wins.
TEST(Settings, TheOptionGoesOverTheFile) {
    // Each unit is set, and to something other than kNone, so a part the option leaves empty shows
    // as the file's unit: ",,h" gives lb, mi and h.
    const Units file{WeightUnit::kLb, DistanceUnit::kMi, TimeUnit::kS};
    // The parts go by position: "km,kg,min" names three real units and is still refused, because
    // km is no weight. Two or four parts are refused as well.
    const struct {
        const char* option;
        bool taken;
        Declared units;  // over `file`
    } cases[] = {
        {"kg,km,min", true, {WeightUnit::kKg, DistanceUnit::kKm, TimeUnit::kMin}},
        {",,h", true, {WeightUnit::kLb, DistanceUnit::kMi, TimeUnit::kH}},
        {" KG , m , ", true, {WeightUnit::kKg, DistanceUnit::kM, TimeUnit::kS}},
        {",,", true, {WeightUnit::kLb, DistanceUnit::kMi, TimeUnit::kS}},
        {"kg,km", false, {}},
        {"kg,km,min,s", false, {}},
        {"kg,mile,min", false, {}},
        {"km,kg,min", false, {}},
    };
    for (const auto& c : cases) {
        Units given;
        std::string error;
        EXPECT_EQ(exports::ParseUnitsOption(c.option, given, error), c.taken) << c.option << ": " << error;
        if (!c.taken) {
            EXPECT_NE(error.find("--units"), std::string::npos) << error;
            // A refused option has no units to compare; the empty `units` in its row is only a
            // filler.
            continue;
        }
        ExpectUnits(exports::Overlay(file, given), c.units, c.option);
    }
}

}  // namespace
