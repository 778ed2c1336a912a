// The spreadsheet export: the file byte for byte, the column rules, dates, and records
// that are too short for what would be read from them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "logging/SyncLogger.h"
#include "tests/unit/ExportRecords.h"

using namespace std::string_literals;
using namespace export_test;

namespace {

// A filled cell is its text, a zero byte and a TAB. The s suffix keeps the zero byte: converted
// from a plain literal, the string would stop in front of it. No line end belongs here, because an
// empty list gives this cell and nothing more.
const std::string kTitleCell = "Korvel Data\0\t"s;

// The line ends come before the name, not after the previous section. Behind the title cell the
// first one ends the title's line and leaves one blank line; behind a row that has its own line
// end, the two give two blank lines.
std::string SectionStart(const std::string& name) { return "\n\n" + name + "\0\t\n"s; }

// The header of an exercise with no column enabled. It is written only once an entry belongs to
// the section; without entries the section stops after its name.
const std::string kPlainHeader = "Date\0\tSets\0\t\n"s;

// The data row of `entry` in a section of its own, with the given columns enabled;
// the text after the header row.
std::string RowOf(const Mask& enabled, const Entry& entry) {
    RecordList list;
    AddExercise(list, 9, enabled, "E");
    // The copy gets the ID of the exercise added above, whatever the caller set, because an entry
    // of another exercise would not appear in the section.
    Entry e = entry;
    e.exercise = 9;
    AddEntry(list, e);
    const std::string bytes = ExportOf(list);
    const std::string start = kTitleCell + SectionStart("E");
    // The bracketed texts match no expected row, so a file of the wrong shape fails the caller's
    // comparison with a readable reason.
    if (bytes.compare(0, start.size(), start) != 0) return "<no section>";
    // The header row is the first line after the section start, so its LF marks where the data
    // rows begin.
    const std::size_t headerEnd = bytes.find('\n', start.size());
    if (headerEnd == std::string::npos) return "<no header>";
    // Runs to the end of the file, so a row too many also shows up as a difference.
    return bytes.substr(headerEnd + 1);
}

// A record list and the file it must give, as a table case.
struct ListCase {
    const char* what;
    std::function<void(RecordList&)> fill;
    std::string expected;
};

// Each case starts from a fresh list, and EXPECT_EQ lets the later cases run after one has failed.
void ExpectExports(const std::vector<ListCase>& cases) {
    for (const ListCase& c : cases) {
        RecordList list;
        c.fill(list);
        const std::string actual = ExportOf(list);
        EXPECT_EQ(actual, c.expected) << c.what << "\n" << Printable(actual);
    }
}

// An entry of `sets` sets with the given columns present and value bytes.
Entry EntryWith(std::uint16_t sets, const Mask& present, const Bytes& values) {
    // Exercise, date and test keep the defaults of Entry. The expected rows rely on these: they
    // give a data row dated 3/7/2003.
    Entry e;
    e.sets = sets;
    e.present = present;
    e.values = values;
    return e;
}

// One data row as a table case: `cells` are those after the date and sets cells.
struct RowCase {
    const char* what;
    Mask enabled;
    // ExpectedRow prints this number as it stands, so 0xFFFF does not fit in a RowCase: the export
    // shows it as 1.
    std::uint16_t sets;
    Mask present;
    Bytes values;
    // Includes the line end of the row, and a lone TAB for a cell left empty.
    std::string cells;
};

// The data row that a RowCase must give, on 7 March 2003.
std::string ExpectedRow(const RowCase& c) { return "3/7/2003\0\t"s + std::to_string(c.sets) + "\0\t"s + c.cells; }

// The entries are laid out by hand instead of through EntryData, so the byte offsets are checked
// independently of that helper. Numbers are stored high byte first.
TEST(ExportFile, WritesTheWorkedExampleByteForByte) {
    RecordList list;
    AddExercise(list, 0x00A1B2C3, Mask{0x00, 0x42, 0x00, 0x40}, "Bench Press");
    Bytes first(44, 0);
    // Placed at byte 6: 0x012E is test 302 in bytes 6 and 7, 0xBA8E95A8 the seconds in bytes 8 to
    // 11, and 0x00A1B2C3 the exercise's ID in bytes 12 to 15.
    const Bytes firstFixed = {0x01, 0x2E, 0xBA, 0x8E, 0x95, 0xA8, 0x00, 0xA1, 0xB2, 0xC3};
    std::copy(firstFixed.begin(), firstFixed.end(), first.begin() + 6);
    // Bytes 30 and 31 hold the set count, 3, and bytes 32 to 35 the present mask. Here it equals
    // the exercise's mask, so no stored column is passed over.
    first[30] = 0x00;
    first[31] = 0x03;
    first[33] = 0x42;
    first[35] = 0x40;
    // The values follow in column order from byte 44: the reals 135, 145.5 and 155, the integers
    // 10, 8 and 0, then the text. The integer 0 is out of range and becomes X, which gives 10:8:X.
    const Bytes firstValues = Join({
        {0x40, 0x60, 0xE0, 0, 0, 0, 0, 0}, {0x40, 0x62, 0x30, 0, 0, 0, 0, 0}, {0x40, 0x63, 0x60, 0, 0, 0, 0, 0},
        {0x00, 0x0A, 0x00, 0x08, 0x00, 0x00}, Text("felt good")});
    Append(first, firstValues);
    AddRecord(list, 0x00C00001, 1, first);

    Bytes second(44, 0);
    const Bytes secondFixed = {0x01, 0x2E, 0xBA, 0x90, 0x98, 0x1C, 0x00, 0xA1, 0xB2, 0xC3};
    std::copy(secondFixed.begin(), secondFixed.end(), second.begin() + 6);
    // 0xFFFF in the set count is written as 1 and means one value per per-set column.
    second[30] = 0xFF;
    second[31] = 0xFF;
    // This bit is a column that the exercise does not enable, so its real, 20, is read past
    // without a cell. The next real, 12500, is the Pos Weight and is too large, hence X. Reps and
    // Notes are not present and give a TAB each.
    second[32] = 0x40;
    second[33] = 0x40;
    const Bytes secondValues = Join({{0x40, 0x34, 0, 0, 0, 0, 0, 0}, {0x40, 0xC8, 0x6A, 0, 0, 0, 0, 0}});
    Append(second, secondValues);
    AddRecord(list, 0x00C00002, 1, second);

    const std::string expected =
        "Korvel Data\0\t\n"
        "\n"
        "Bench Press\0\t\n"
        "Date\0\tSets\0\tPos Weight\0\tReps\0\tNotes\0\t\n"
        "3/7/2003\0\t3\0\t135:145.5:155\0\t10:8:X\0\tfelt good\0\t\n"
        "3/9/2003\0\t1\0\tX\0\t\t\t\n"s;
    const std::string actual = ExportOf(list);
    EXPECT_EQ(actual, expected) << Printable(actual);
}

TEST(ExportFile, SectionsFollowListOrderAndSkipWhatIsNotALiveExercise) {
    Entry plain;  // no values; its row is date, sets and the empty cells of the header
    // The defaults give an entry that gets a data row; a case overrides only the date or the test
    // number it is about.
    auto entryOf = [&](std::uint32_t exercise, std::uint32_t seconds = 0xBA8E95A8, std::uint16_t test = 302) {
        Entry e = plain;
        e.exercise = exercise;
        e.seconds = seconds;
        e.test = test;
        return e;
    };
    const std::string row7 = "3/7/2003\0\t1\0\t\n"s;  // 0xBA8E95A8
    const std::string row9 = "3/9/2003\0\t1\0\t\n"s;  // 0xBA90981C
    const Mask none(4, 0);

    ExpectExports({
        {"empty list", [](RecordList&) {}, kTitleCell},
        {"only a deleted exercise and records of other categories",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Gone", true);
             AddRecord(l, 2, 0, ExerciseData(none, "Category 0"));
             AddRecord(l, 3, 3, ExerciseData(none, "Category 3"));
             // The category must be compared as a whole 16-bit number; a comparison of one byte
             // would take this record for an exercise.
             AddRecord(l, 4, 0x102, ExerciseData(none, "Category 258"));  // its low byte is 2
         },
         kTitleCell},
        {"an exercise without log entries", [&](RecordList& l) { AddExercise(l, 1, none, "Run"); },
         kTitleCell + SectionStart("Run")},
        {"entries of a deleted exercise appear nowhere",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Gone", true);
             // The entry itself is live. It is left out because its exercise is deleted and so has
             // no section to list it in.
             AddEntry(l, entryOf(1));
             AddExercise(l, 2, none, "Kept");
         },
         kTitleCell + SectionStart("Kept")},
        {"an entry of a missing exercise is written nowhere",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             AddEntry(l, entryOf(7));
         },
         kTitleCell + SectionStart("Run")},
        {"a deleted entry is written like any other",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             // The deleted flag counts for exercises only: a deleted entry still gets its row.
             AddEntry(l, entryOf(1), true);
         },
         kTitleCell + SectionStart("Run") + kPlainHeader + row7},
        {"an entry before its exercise",
         [&](RecordList& l) {
             AddEntry(l, entryOf(1));
             AddExercise(l, 1, none, "Run");
         },
         kTitleCell + SectionStart("Run") + kPlainHeader + row7},
        {"301 first: the header row, no data row",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             // Belonging to the section is enough for the header row; whether a data row follows
             // depends on the test number.
             AddEntry(l, entryOf(1, 0xBA8E95A8, 301));
         },
         kTitleCell + SectionStart("Run") + kPlainHeader},
        {"301 then 302: one data row",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             // The first entry brings the header but no row, and the later ones must not write the
             // header again. Of the three only the one with 302 gives a row, so the date in the
             // result shows which entry was used.
             AddEntry(l, entryOf(1, 0xBA8E95A8, 301));
             AddEntry(l, entryOf(1, 0xBA90981C, 302));
             AddEntry(l, entryOf(1, 0xBA8E95A8, 0));
         },
         kTitleCell + SectionStart("Run") + kPlainHeader + row9},
        {"entries of categories other than 1 are ignored",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             // 0x101 has the low byte 1, so it catches a category check that looks at one byte.
             for (std::uint16_t category : {0, 3, 15, 0x101}) AddRecord(l, 50, category, EntryData(entryOf(1)));
         },
         kTitleCell + SectionStart("Run")},
        {"sections in list order, each with its entries in list order",
         [&](RecordList& l) {
             // This entry stands before both exercises. Section B comes first because exercise 2
             // is first in the list, and its rows keep list order, 3/9 before 3/7, so nothing is
             // sorted by ID, name or date.
             AddEntry(l, entryOf(1, 0xBA8E95A8));
             AddExercise(l, 2, none, "B");
             AddEntry(l, entryOf(2, 0xBA90981C));
             AddExercise(l, 1, none, "A");
             AddEntry(l, entryOf(1, 0xBA90981C));
             AddEntry(l, entryOf(2, 0xBA8E95A8));
         },
         kTitleCell + SectionStart("B") + kPlainHeader + row9 + row7 + SectionStart("A") + kPlainHeader + row7 +
             row9},
        {"two exercises with one record ID both list its entries",
         [&](RecordList& l) {
             AddExercise(l, 5, Columns({kReps}), "X");
             Entry e = entryOf(5);
             e.present = Columns({kReps});
             e.values = Integer(3);
             AddEntry(l, e);
             // The same entry is read again under other enabled columns: X shows the Reps value 3,
             // while Y enables none and passes over it.
             AddExercise(l, 5, none, "Y");
         },
         kTitleCell + SectionStart("X") + "Date\0\tSets\0\tReps\0\t\n3/7/2003\0\t1\0\t3\0\t\n"s + SectionStart("Y") +
             kPlainHeader + row7},
        {"names are written as stored, TAB and LF included",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "a\tb\nc");
             // An empty name still starts a section; its cell is just the zero byte and the TAB.
             AddExercise(l, 2, none, "");
         },
         kTitleCell + SectionStart("a\tb\nc") + SectionStart("")},
    });
}

TEST(ExportFile, HeaderRowListsEveryEnabledColumnInTableOrder) {
    RecordList list;
    // All 32 mask bits are set, yet the header lists 31 columns after Date and Sets, so one bit
    // has no column and must not yield a cell.
    AddExercise(list, 1, Mask{0xFF, 0xFF, 0xFF, 0xFF}, "All");
    Entry e;
    e.exercise = 1;
    // With test 0 the entry brings the header row but no data row, so the expected file ends with
    // the header.
    e.test = 0;
    AddEntry(list, e);
    const std::string expected =
        kTitleCell + SectionStart("All") +
        "Date\0\tSets\0\tCalories\0\tDistance\0\tAerobic Time\0\tAnaerobic Time\0\tHR Active\0\tHR Resting\0\t"
        "Incline\0\tLevel\0\tPos Weight\0\tNeg Weight\0\tPace\0\tMotion Range\0\tRed Line\0\tReps\0\tSeat Psn\0\t"
        "Time\0\tTotal Pos Weight\0\tTotal Neg Weight\0\tCustom Int 1\0\tCustom Int 2\0\tCustom Flt 1\0\t"
        "Custom Flt 2\0\tBlood Press\0\tRace\0\tSet Type\0\tVideo\0\tLocation\0\tProgram\0\tNotes\0\t"
        "Custom String 1\0\tCustom String 2\0\t\n"s;
    const std::string actual = ExportOf(list);
    EXPECT_EQ(actual, expected) << Printable(actual);
}

// The exercise's enabled mask decides which cells a row has; the entry's present mask decides
// which values take up bytes. A column that is present but not enabled must still move the read
// position, or the later cells would show the wrong values.
TEST(ExportFile, ColumnsFollowTheEnabledAndPresentFlags) {
    struct Case {
        const char* what;
        Mask enabled;
        std::uint16_t sets;
        Mask present;
        Bytes values;
        std::string row;
    };
    const std::string date = "3/7/2003\0\t"s;
    // Two cells look alike but differ: a present column without text or values is a zero byte and
    // a TAB, while an absent one is a TAB alone. In the passed-over case Calories has two reals,
    // 20 and 21, so 16 bytes are skipped before Distance reads 3.5 and 4.
    const Case cases[] = {
        {"set count 0xFFFF is one set", Columns({kPosWeight}), 0xFFFF, Columns({kPosWeight}), Real(135),
         date + "1\0\t135\0\t\n"s},
        {"per-set values joined by a colon", Columns({kPosWeight, kReps}), 2, Columns({kPosWeight, kReps}),
         Join({Real(1.5), Real(2), Integer(10), Integer(0)}), date + "2\0\t1.5:2\0\t10:X\0\t\n"s},
        {"set count 0: per-set columns are empty texts and take no bytes", Columns({kPosWeight, kReps, kNotes}), 0,
         Columns({kPosWeight, kReps, kNotes}), Text("n"), date + "0\0\t\0\t\0\tn\0\t\n"s},
        {"present, not enabled: passed over", Columns({kDistance}), 2, Columns({kCalories, kDistance}),
         Join({Real(20), Real(21), Real(3.5), Real(4)}), date + "2\0\t3.5:4\0\t\n"s},
        {"enabled, not present: a TAB alone", Columns({kCalories, kReps, kNotes}), 1, Columns({kReps}), Integer(7),
         date + "1\0\t\t7\0\t\t\n"s},
        {"texts: empty, then one right after its zero byte; a passed-over one", Columns({kRace, kNotes, kCustomString2}),
         1, Columns({kBloodPress, kRace, kNotes, kCustomString2}), Join({Text("skip"), Text(""), Text("b"), Text("c")}),
         date + "1\0\t\0\tb\0\tc\0\t\n"s},
        {"single reals and integers", Columns({kMotionRange, kSeatPsn, kCustomInt1, kCustomFlt1, kCustomFlt2}), 3,
         Columns({kMotionRange, kSeatPsn, kCustomInt1, kCustomFlt1, kCustomFlt2}),
         Join({Integer(1), Integer(9999), Integer(10000), Real(2.25), Real(0.5)}), date + "3\0\t1\0\t9999\0\tX\0\t2.25\0\tX\0\t\n"s},
        {"integers out of range", Columns({kReps}), 5, Columns({kReps}),
         Join({Integer(0), Integer(10000), Integer(0x8000), Integer(0xFFFF), Integer(1)}), date + "5\0\tX:X:X:X:1\0\t\n"s},
        {"text holding TAB and LF is not escaped", Columns({kNotes}), 1, Columns({kNotes}), Text("a\tb\nc"),
         date + "1\0\ta\tb\nc\0\t\n"s},
    };
    for (const Case& c : cases) {
        const std::string actual = RowOf(c.enabled, EntryWith(c.sets, c.present, c.values));
        EXPECT_EQ(actual, c.row) << c.what << "\n" << Printable(actual);
    }
}

TEST(ExportFile, FormatsStoredRealsAsTheTableSays) {
    struct Case {
        double value;
        const char* text;
    };
    // Texts have at most ten significant digits, and the range from 1 up to but not including
    // 10000 applies after rounding: 0.99999999999 becomes 1, while 9999.99999999 becomes 10000 and
    // so X. 1.0009765625 lies exactly between two ten-digit texts and goes up to 1.000976563;
    // rounding half to even would give 1.000976562.
    const Case cases[] = {
        {1.0, "1"},         {135.0, "135"},          {2.25, "2.25"},         {9999.5, "9999.5"},
        {3.14159265358979, "3.141592654"},           {0.99999999999, "1"},   {10000.0, "X"},
        {9999.99999999, "X"}, {0.5, "X"},            {0.0, "X"},             {-1.0, "X"},
        {-5000.0, "X"},     {1.0009765625, "1.000976563"},                   {12500.0, "X"},
    };
    for (const Case& c : cases) {
        const Bytes stored = Real(c.value);
        char text[kRealTextSize];
        const std::size_t length = ExportFile::FormatReal(stored.data(), text);
        EXPECT_STREQ(text, c.text) << c.value;
        // The returned length leaves out the closing zero byte, and the text for X follows the
        // same rule.
        EXPECT_EQ(length, std::strlen(c.text)) << c.value;
    }
}

TEST(SecondsToDate, IsTheGregorianDateOverTheWholeRange) {
    const SyncLogger logger;
    int year = 0;
    int month = 0;
    int day = 0;
    // 49710, the day in which the 32-bit count ends. That day is cut off after 23296 seconds.
    const std::uint32_t lastDay = 0xFFFFFFFFu / 86400;
    for (std::uint32_t d = 0; d <= lastDay; ++d) {
        // A different time of day for each day, and the day's first and last second.
        for (std::uint32_t second : {0u, (d * 7919u) % 86400u, 86399u}) {
            // Computed in 64 bits, because the last second of the last day lies beyond 32 bits. A
            // 32-bit sum would wrap round to a date in 1904 instead of being skipped below.
            const std::uint64_t seconds = std::uint64_t{d} * 86400 + second;
            if (seconds > 0xFFFFFFFFu) continue;
            logger.SecondsToDate(static_cast<std::uint32_t>(seconds), year, month, day);
            int y = 0;
            int m = 0;
            int dd = 0;
            CivilFromDays(d, y, m, dd);
            // Packs a date into one number, 7 March 2003 as 20030307, so one comparison covers
            // year, month and day.
            ASSERT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + dd) << "seconds " << seconds;
        }
    }
}

TEST(ExportFile, DateCellsAtTheEdgesOfTheRange) {
    struct Case {
        std::uint32_t seconds;
        std::string cell;
    };
    // 100 years from 1904 to 2004 with 25 leap days are 36525 days; January's 31 and 28 days of
    // February bring it to 36584.
    const std::uint32_t leapDay2004 = 36584u * 86400u;  // 29 February 2004, 00:00
    const Case cases[] = {
        {0, "1/1/1904"},
        {leapDay2004, "2/29/2004"},
        {leapDay2004 + 86399u, "2/29/2004"},
        {leapDay2004 + 86400u, "3/1/2004"},
        {0xBA8E95A8, "3/7/2003"},
        {0xFFFFFFFFu, "2/6/2040"},
    };
    for (const Case& c : cases) {
        Entry e;
        e.seconds = c.seconds;
        // With an empty mask the row is just date and sets, so a difference can only come from
        // those two cells. Month and day have no leading zeros.
        EXPECT_EQ(RowOf(Mask(4, 0), e), c.cell + "\0\t1\0\t\n"s) << c.seconds;
    }
}

TEST(ExportFile, NeverReadsPastARecordsData) {
    const Mask none(4, 0);
    Entry plain;
    plain.exercise = 1;
    // An entry without values, so its fixed fields are all there is: 44 bytes.
    const Bytes full = EntryData(plain);
    auto cut = [](Bytes bytes, std::size_t size) {
        // The sizes used here must not exceed the data's own, because resize would then add zero
        // bytes instead of cutting.
        bytes.resize(size);
        return bytes;
    };
    const std::string row = "3/7/2003\0\t1\0\t\n"s;

    ExpectExports({
        {"exercise too short for its mask",
         [&](RecordList& l) {
             // The mask takes bytes 10 to 13, so 13 bytes stop one short of its end. The whole
             // entry added next refers to this exercise and must vanish with it.
             AddRecord(l, 1, 2, cut(ExerciseData(none, "Run"), 13));
             AddRecord(l, 9, 1, full);
         },
         kTitleCell},
        {"exercise with its mask but no name",
         [&](RecordList& l) {
             AddRecord(l, 1, 2, cut(ExerciseData(none, "Run"), 14));
             // The name starts at byte 35, so 35 bytes hold no part of it, not even a closing
             // zero. An exercise needs at least 36, as the empty-name case below shows.
             AddRecord(l, 1, 2, cut(ExerciseData(none, "Run"), 35));
         },
         kTitleCell},
        {"exercise whose name has no zero byte",
         [&](RecordList& l) {
             // 35 fixed bytes and the three letters of Run make 38; only the closing zero is gone,
             // and that is enough to drop the section.
             AddRecord(l, 1, 2, cut(ExerciseData(none, "Run"), 38));
             AddRecord(l, 9, 1, full);
         },
         kTitleCell},
        {"exercise with an empty name that just fits", [&](RecordList& l) { AddRecord(l, 1, 2, cut(ExerciseData(none, ""), 36)); },
         kTitleCell + SectionStart("")},
        {"entry too short for its exercise's record ID: belongs to none",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             // The exercise's ID ends at byte 16. With 15 bytes it is incomplete, so the entry
             // cannot count for a section and does not even bring the header row.
             AddRecord(l, 9, 1, cut(full, 15));
             AddRecord(l, 9, 1, Bytes{});
         },
         kTitleCell + SectionStart("Run")},
        {"entry with just its exercise's record ID: the header row, no data row",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             // From 16 bytes on the entry belongs to its exercise and brings the header; the data
             // row needs the full 44.
             AddRecord(l, 9, 1, cut(full, 16));
         },
         kTitleCell + SectionStart("Run") + kPlainHeader},
        {"entry one byte short of its fixed fields: the header row, no data row",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             AddRecord(l, 9, 1, cut(full, 43));
             // A second short entry shows that the header is still written once.
             AddRecord(l, 9, 1, cut(full, 43));
         },
         kTitleCell + SectionStart("Run") + kPlainHeader},
        {"entry with exactly its fixed fields",
         [&](RecordList& l) {
             AddExercise(l, 1, none, "Run");
             AddRecord(l, 9, 1, cut(full, 44));
         },
         kTitleCell + SectionStart("Run") + kPlainHeader + row},
    });
}

TEST(ExportFile, AValueAreaThatEndsEarlyLeavesTheRestOfTheRowEmpty) {
    // A column is written whole or not at all, and after the first one that does not fit the later
    // cells are empty too. In the integer case 1:2 uses 16 of 19 bytes; Reps needs 4 and finds 3,
    // so not even its 5 appears. In the last case Pos Weight with 0 sets needs no bytes and still
    // fits, while Notes lacks even its zero byte.
    const RowCase cases[] = {
        {"reals cut short", Columns({kPosWeight, kReps, kNotes}), 3, Columns({kPosWeight, kReps, kNotes}),
         Join({Real(1), Real(2)}), "\t\t\t\n"s},
        {"a passed-over column runs past the end", Columns({kDistance, kReps, kNotes}), 2,
         Columns({kCalories, kDistance, kReps, kNotes}), Real(1), "\t\t\t\n"s},
        {"the column that runs past the end is empty, not the one before it", Columns({kDistance, kReps, kNotes}), 2,
         Columns({kCalories, kDistance, kReps, kNotes}), Join({Real(1), Real(2), Real(3)}), "\t\t\t\n"s},
        {"an integer cut in the middle", Columns({kPosWeight, kReps, kSeatPsn}), 2, Columns({kPosWeight, kReps, kSeatPsn}),
         Join({Real(1), Real(2), Integer(5), Bytes{0x00}}), "1:2\0\t\t\t\n"s},
        {"an enabled, not present column after the end is still one empty cell", Columns({kReps, kNotes}), 1,
         Columns({kReps}), Bytes{0x00}, "\t\t\n"s},
        {"a text without its zero byte", Columns({kRace, kNotes, kCustomString2}), 1,
         Columns({kRace, kNotes, kCustomString2}), Join({Text("r"), Bytes{'a', 'b', 'c'}}), "r\0\t\t\t\n"s},
        {"a text that ends with the data", Columns({kNotes, kCustomString2}), 1, Columns({kNotes}), Text("end"),
         "end\0\t\t\n"s},
        {"no bytes left: a present column with no values still fits, a text does not",
         Columns({kPosWeight, kNotes, kCustomString2}), 0, Columns({kPosWeight, kNotes, kCustomString2}), Bytes{},
         "\0\t\t\t\n"s},
    };
    for (const RowCase& c : cases) {
        const std::string actual = RowOf(c.enabled, EntryWith(c.sets, c.present, c.values));
        EXPECT_EQ(actual, ExpectedRow(c)) << c.what << "\n" << Printable(actual);
    }
}

TEST(ExportFile, LargeSetCountsFillWholeRecords) {
    // The most values a record can hold in one per-set column, and a set count far
    // beyond what any record can hold.
    const std::uint16_t intSets = (SyncRecord::kMaxDataSize - 44) / 2;   // 32745
    const std::uint16_t realSets = (SyncRecord::kMaxDataSize - 44) / 8;  // 8186
    Bytes integers;
    std::string integerCell;
    for (std::uint16_t i = 0; i < intSets; ++i) {
        // Runs through 0 to 10000 and starts over, so both values just outside the range, 0 and
        // 10000, turn up as X among the valid ones.
        const std::uint16_t v = static_cast<std::uint16_t>(i % 10001);
        const Bytes word = Integer(v);
        Append(integers, word);
        if (i > 0) integerCell += ':';
        integerCell += v >= 1 && v <= 9999 ? std::to_string(v) : "X";
    }
    Bytes reals;
    std::string realCell;
    for (std::uint16_t i = 0; i < realSets; ++i) {
        // Rises in quarters from 1 to 2047.25, so these reals stay in range and none of them
        // becomes X.
        const Bytes r = Real(1 + i / 4.0);
        Append(reals, r);
        if (i > 0) realCell += ':';
        char text[kRealTextSize];
        // The expected text comes from a helper other than ExportFile::FormatReal, so the export
        // is not checked against itself.
        FormatRealTextExact(1 + i / 4.0, text);
        realCell += text;
    }

    // In the third case Reps would need 65534 * 2 = 131068 bytes while the area holds 65490, so
    // Reps and Notes stay empty although many values are there. The byte count no longer fits in
    // 16 bits.
    const RowCase cases[] = {
        {"integers filling the record", Columns({kReps, kNotes}), intSets, Columns({kReps}), integers,
         integerCell + "\0\t\t\n"s},
        {"reals filling the record", Columns({kPosWeight}), realSets, Columns({kPosWeight}), reals, realCell + "\0\t\n"s},
        {"65534 sets and per-set values that cannot fit", Columns({kPosWeight, kReps, kNotes}), 65534,
         Columns({kReps, kNotes}), integers, "\t\t\t\n"s},
        {"65534 sets without values", Columns({kPosWeight, kReps}), 65534, Mask(4, 0), Bytes{}, "\t\t\n"s},
    };
    for (const RowCase& c : cases) {
        const Entry e = EntryWith(c.sets, c.present, c.values);
        // Makes sure that the built entry is within the size limit of a record before it goes into
        // a list.
        ASSERT_LE(EntryData(e).size(), SyncRecord::kMaxDataSize) << c.what;
        const std::string actual = RowOf(c.enabled, e);
        const std::string expected = ExpectedRow(c);
        EXPECT_EQ(actual.size(), expected.size()) << c.what;
        // The strings run to many thousands of characters; EXPECT_TRUE reports a mismatch without
        // printing both.
        EXPECT_TRUE(actual == expected) << c.what;
    }
}

TEST(ExportFile, LeavesItsRecordsAsTheyWereAndWritesTheSameFileAgain) {
    RecordList list;
    AddExercise(list, 1, Columns({kPosWeight, kNotes}), "Run");
    Entry e;
    e.exercise = 1;
    e.sets = 2;
    e.present = Columns({kPosWeight, kNotes});
    e.values = Join({Real(1), Real(2), Text("x")});
    // The deleted flag is set on purpose: this record has index 1, and the flags are compared
    // after the export as well.
    AddEntry(list, e, true);
    AddRecord(list, 3, 7, Bytes{1, 2, 3});
    std::vector<Bytes> before;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        SyncRecord peek;
        list.PeekAt(i, peek);
        // The bytes are copied here because the list goes to the export next, and the copy is what
        // the records are compared with afterwards.
        before.emplace_back(peek.GetData(), peek.GetData() + peek.GetDataSize());
        peek.DetachData();
    }

    ExportRun run;
    bool written = false;
    const std::string first = run.Run(list, &written);
    ASSERT_TRUE(written);
    EXPECT_TRUE(run.file.WriteExport()) << "a second export replaces the first";
    const Bytes again = test::ReadFile(run.Path());
    EXPECT_EQ(std::string(again.begin(), again.end()), first);

    // The records are read back from the export object, which took them over, and not from the
    // local list.
    RecordList& kept = run.file.GetRecords();
    ASSERT_EQ(kept.Count(), static_cast<std::int32_t>(before.size()));
    for (std::int32_t i = 0; i < kept.Count(); ++i) {
        SyncRecord peek;
        kept.PeekAt(i, peek);
        EXPECT_EQ(Bytes(peek.GetData(), peek.GetData() + peek.GetDataSize()), before[i]) << i;
        EXPECT_EQ(peek.IsDeleted(), i == 1 ? 1 : 0) << i;
        peek.DetachData();
    }
    EXPECT_EQ(test::ListDirectory(run.dir.Path()), std::vector<std::string>{korvel::kExportFileName})
        << "no temporary file is left behind";
}

TEST(ExportFile, ReportsAFileThatCannotBeWritten) {
    test::TempDir dir;
    test::WriteFile(dir / "plain", std::string("not a directory"));
    SyncProperties properties = {};
    const std::string userDirectory = dir / "plain";
    // The user directory is an ordinary file, so nothing can be created beneath it. strncpy adds
    // no zero when the path fills its limit; the last byte, cleared by the initialiser above, ends
    // the string in that case.
    std::strncpy(properties.userDirectory, userDirectory.c_str(), sizeof properties.userDirectory - 1);

    ExportFile file;
    file.SetSyncProperties(&properties);
    file.SetFileName(korvel::kExportFileName);
    RecordList list;
    AddExercise(list, 1, Mask(4, 0), "Run");
    file.TakeRecords(list);
    EXPECT_FALSE(file.WriteExport());
    // The failed export must also leave the object closed.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetRecords().Count(), 1) << "the records stay with the export";
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{"plain"});
}

TEST(ExportFile, PrimitivesWriteTheirBytesThroughTheFile) {
    ExportRun run;
    ASSERT_EQ(run.file.OpenFile(1), 1);
    // A zero character adds nothing to the file: the expected bytes begin with the a of the next
    // call.
    run.file.WriteChar(0);
    run.file.WriteChar('a');
    run.file.WriteTab();
    run.file.WriteLineEnd();
    // A null text still gives a full cell, the zero byte and the TAB, unlike an absent column,
    // which is a TAB alone.
    run.file.WriteCell(nullptr);
    run.file.WriteCell("x");
    run.file.WriteDateCell(12, 31, 1999);

    Bytes values = Join({Real(2.5), Real(-1), Integer(42), Text("t")});
    ExportFile::ValueCursor cursor(values.data(), values.data() + values.size(), 1);
    // The first two arguments are the enabled and the present flag. The cursor is shared by the
    // calls that follow, so they must come in the order of the stored values.
    run.file.WriteRealColumn(1, 1, cursor, 2);
    // Moves the cursor past 42 and writes nothing; without that step the text column below would
    // start in the wrong place.
    run.file.WriteIntegerColumn(0, 1, cursor, 1);  // passed over
    run.file.WriteIntegerColumn(1, 0, cursor, 1);  // empty
    run.file.WriteTextColumn(1, 1, cursor);
    EXPECT_EQ(cursor.Left(), 0u);
    // Using the last byte is not yet running out: Ended turns true only when a column asks for
    // more than is left, as the next call does.
    EXPECT_FALSE(cursor.Ended());
    run.file.WriteTextColumn(1, 1, cursor);  // nothing left
    EXPECT_TRUE(cursor.Ended());
    run.file.Close();
    EXPECT_TRUE(run.file.WasReplaced());

    const Bytes bytes = test::ReadFile(run.Path());
    const std::string actual(bytes.begin(), bytes.end());
    EXPECT_EQ(actual, "a\t\n\0\tx\0\t12/31/1999\0\t2.5:X\0\t\tt\0\t\t"s) << Printable(actual);
}

}  // namespace
