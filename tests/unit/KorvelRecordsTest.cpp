// The Korvel records as the handheld stores them, as the fixtures and korvel-handheld
// write them: exercise definitions, log entries and the category block.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "korvel/Records.h"

namespace {

using korvel::Bytes;

// Looks a column up by its exact header. ColumnIndex answers kColumnCount for an unknown one, so a
// misspelt header in a test is reported here by name; the check does not stop the test.
std::size_t Column(const char* header) {
    const std::size_t index = korvel::ColumnIndex(header);
    EXPECT_LT(index, korvel::kColumnCount) << header;
    return index;
}

// Two sets of five reps and a note, encoded: the record the decoding tests change.
Bytes TwoSetsOfFive() {
    // The result is 50 bytes: 44 of fixed part, 00 05 00 05 for Reps, then 'x' and its terminator.
    // The tests below rely on the note coming last and on the set count's low byte being at offset
    // 31.
    korvel::LogEntry entry;
    entry.setCount = 2;
    entry.values[Column("Reps")].integers = {5, 5};
    entry.values[Column("Notes")].text = "x";
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(korvel::EncodeLogEntry(entry, bytes, error)) << error;
    return bytes;
}

// Copies `count` bytes starting at `from`. The range has to lie within `bytes`, as nothing here
// checks it, so callers assert the size first or know the fixed part is there.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TEST(KorvelRecords, EveryColumnHasABitOfItsOwn) {
    std::set<std::pair<unsigned, unsigned>> bits;
    for (const korvel::Column& column : korvel::kColumns) {
        EXPECT_LT(column.maskByte, 4u) << column.header;
        // The set takes each pair of mask byte and bit once; `second` is false when two columns
        // claim the same bit, which would make their values indistinguishable in a record.
        EXPECT_TRUE(bits.insert({column.maskByte, column.bit}).second) << column.header;
        EXPECT_FALSE(column.maskByte == 0 && column.bit == 0x80) << "mask byte 0's 0x80 is no column";
    }
    // Four mask bytes give 32 bits, and the one excluded above leaves 31, so the columns use up
    // every other bit.
    EXPECT_EQ(bits.size(), 31u);
    // The first and last columns are checked at compile time, which also keeps ColumnIndex usable
    // in constant expressions.
    static_assert(korvel::ColumnIndex("Calories") == 0 && korvel::ColumnIndex("Custom String 2") == 30);
    // An unknown header and one in the wrong case both give kColumnCount, one past the last index.
    EXPECT_EQ(korvel::ColumnIndex("Weight"), korvel::kColumnCount);
    EXPECT_EQ(korvel::ColumnIndex("calories"), korvel::kColumnCount);
}

TEST(KorvelRecords, ExerciseDefinitionLayout) {
    korvel::ExerciseDefinition bench;
    bench.name = "Bench Press";
    bench.mask = {0x00, 0x42, 0x00, 0x40};  // Pos Weight, Reps; Notes
    const Bytes bytes = korvel::EncodeExercise(bench);
    // The fixed part is 10 zero bytes, 4 mask bytes and 21 zero bytes, 35 in all; the 11
    // characters of the name and a terminating zero follow, which makes 47.
    ASSERT_EQ(bytes.size(), 35u + 11 + 1);
    EXPECT_EQ(Slice(bytes, 0, 10), Bytes(10, 0));
    EXPECT_EQ(Slice(bytes, 10, 4), (Bytes{0x00, 0x42, 0x00, 0x40}));
    EXPECT_EQ(Slice(bytes, 14, 21), Bytes(21, 0));
    EXPECT_EQ(std::string(bytes.begin() + 35, bytes.end() - 1), "Bench Press");
    EXPECT_EQ(bytes.back(), 0);

    korvel::ExerciseDefinition decoded;
    ASSERT_TRUE(korvel::DecodeExercise(bytes, decoded));
    EXPECT_EQ(decoded.name, "Bench Press");
    EXPECT_EQ(decoded.mask, bench.mask);
}

TEST(KorvelRecords, LogEntryLayoutWithEveryKindOfColumn) {
    korvel::LogEntry entry;
    // 302 is 0x012E, stored high byte first as 01 2E. The date and the exercise id below have four
    // different bytes each, so a swapped order would show.
    entry.format = 302;
    entry.date = 0xC0FFEE01;
    entry.exerciseId = 0x00ABCDEF;
    entry.setCount = 2;
    // Given out of column order: the value area still follows the columns.
    entry.values[Column("Notes")].text = "ok";
    // A negative count checks the sign: -2 is stored in two's complement as FF FE and has to come
    // back as -2.
    entry.values[Column("Reps")].integers = {10, -2};
    entry.values[Column("Custom Flt 1")].reals = {2.25};
    entry.values[Column("Seat Psn")].integers = {4};
    entry.values[Column("Distance")].reals = {1.0, -0.5};
    // An empty text is still a value: it sets its column's mask bit and takes one byte, the
    // terminator.
    entry.values[Column("Location")].text = "";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(korvel::EncodeLogEntry(entry, bytes, error)) << error;

    EXPECT_EQ(Slice(bytes, 0, 6), Bytes(6, 0));
    EXPECT_EQ(Slice(bytes, 6, 2), (Bytes{0x01, 0x2E}));
    EXPECT_EQ(Slice(bytes, 8, 4), (Bytes{0xC0, 0xFF, 0xEE, 0x01}));
    EXPECT_EQ(Slice(bytes, 12, 4), (Bytes{0x00, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(Slice(bytes, 16, 14), Bytes(14, 0));
    EXPECT_EQ(Slice(bytes, 30, 2), (Bytes{0x00, 0x02}));
    // Distance 0/0x20; Reps 1/0x02, Seat Psn 1/0x01; Location 2/0x01; Notes 3/0x40, Custom Flt 1 3/0x08.
    EXPECT_EQ(Slice(bytes, 32, 4), (Bytes{0x20, 0x03, 0x01, 0x48}));
    EXPECT_EQ(Slice(bytes, 36, 8), Bytes(8, 0));
    // The values begin at 44, after the mask at 32 to 35 and eight zero bytes. Here they take 16 +
    // 4 + 2 + 8 + 1 + 3 = 34 bytes.
    const Bytes values = Slice(bytes, 44, bytes.size() - 44);
    const Bytes expected = {
        0x3F, 0xF0, 0, 0, 0, 0, 0, 0,  0xBF, 0xE0, 0, 0, 0, 0, 0, 0,  // Distance 1.0, -0.5
        0x00, 0x0A, 0xFF, 0xFE,                                       // Reps 10, -2
        0x00, 0x04,                                                   // Seat Psn 4
        0x40, 0x02, 0, 0, 0, 0, 0, 0,                                 // Custom Flt 1 2.25
        0x00,                                                         // Location ""
        'o', 'k', 0x00,                                               // Notes
    };
    EXPECT_EQ(values, expected);

    korvel::LogEntry decoded;
    ASSERT_TRUE(korvel::DecodeLogEntry(bytes, decoded));
    EXPECT_EQ(decoded.date, entry.date);
    EXPECT_EQ(decoded.exerciseId, entry.exerciseId);
    // The mask alone tells which columns are present, so decoding yields the six that were given,
    // the empty Location among them.
    EXPECT_EQ(decoded.values.size(), 6u);
    EXPECT_EQ(decoded.values[Column("Reps")].integers, (std::vector<std::int16_t>{10, -2}));
    EXPECT_EQ(decoded.values[Column("Distance")].reals, (std::vector<double>{1.0, -0.5}));
    EXPECT_EQ(decoded.values[Column("Notes")].text, "ok");
}

TEST(KorvelRecords, SetCountDecidesHowManyValuesAPerSetColumnHolds) {
    struct Case {
        std::uint16_t stored;
        std::size_t perSet;
        bool accepted;
    };
    // A stored count of 0xFFFF stands for one set, so it takes exactly one value per column and
    // refuses two. Any other count is taken as it is: 0 needs no values, and 3 refuses a list of
    // 2.
    const Case cases[] = {{0xFFFF, 1, true}, {0xFFFF, 2, false}, {0, 0, true}, {3, 3, true}, {3, 2, false}};
    for (const Case& c : cases) {
        korvel::LogEntry entry;
        entry.setCount = c.stored;
        entry.values[Column("Pos Weight")].reals.assign(c.perSet, 50.0);
        entry.values[Column("Motion Range")].integers = {7};  // a single column takes one value
        Bytes bytes;
        std::string error;
        EXPECT_EQ(korvel::EncodeLogEntry(entry, bytes, error), c.accepted) << c.stored << "/" << c.perSet;
        if (c.accepted) {
            // Only the reals grow with the sets, at 8 bytes each; the single Motion Range adds 2.
            // Three sets give 44 + 24 + 2 = 70 bytes, none give 46.
            EXPECT_EQ(bytes.size(), 44 + 8 * c.perSet + 2);
        }
    }
    korvel::LogEntry single;
    // Red Line takes one value whatever the set count, so a list of two is refused, and the
    // message names the column and both counts.
    single.values[Column("Red Line")].integers = {170, 171};
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(korvel::EncodeLogEntry(single, bytes, error));
    EXPECT_EQ(error, "Red Line holds 2 values; 1 is needed");
    korvel::LogEntry zero;
    // The length is given because a plain literal would end at the zero. Stored text ends at its
    // first zero byte, so such a note could only be read back as "a"; encoding refuses it instead.
    zero.values[Column("Notes")].text = std::string("a\0b", 3);
    EXPECT_FALSE(korvel::EncodeLogEntry(zero, bytes, error));
}

TEST(KorvelRecords, DecodingRefusesRecordsWhoseFieldsCannotBeRead) {
    const Bytes good = TwoSetsOfFive();

    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // The fixed part is 44 bytes, so 43 is the longest record that is too short for it.
    cases.push_back({"shorter than the fixed part", Bytes(good.begin(), good.begin() + 43)});
    cases.push_back({"text without terminator", Bytes(good.begin(), good.end() - 1)});
    Bytes moreSets = good;
    // This raises the set count from 2 to 9. Reps would then need 18 bytes, but only 6 follow the
    // fixed part, so decoding must check the length before it reads.
    moreSets[31] = 9;
    cases.push_back({"value area shorter than the set count needs", moreSets});
    for (const Case& c : cases) {
        korvel::LogEntry decoded;
        EXPECT_FALSE(korvel::DecodeLogEntry(c.bytes, decoded)) << c.what;
    }

    korvel::ExerciseDefinition exercise;
    exercise.name = "Row";
    Bytes definition = korvel::EncodeExercise(exercise);
    korvel::ExerciseDefinition decoded;
    EXPECT_TRUE(korvel::DecodeExercise(definition, decoded));
    // Without its last byte the name "Row" runs to the end of the record with no zero after it,
    // and decoding must not take the end for a terminator.
    EXPECT_FALSE(korvel::DecodeExercise(Bytes(definition.begin(), definition.end() - 1), decoded)) << "no terminator";
}

// Byte 0's bit 0x80 of a mask belongs to no column; a handheld may leave it set. It
// adds no value, and decoding keeps it, so that the record encodes back the same.
TEST(KorvelRecords, TheSpareMaskBitIsKept) {
    korvel::LogEntry entry;
    entry.setCount = 2;
    entry.values[Column("Calories")].reals = {1.5, 2.5};
    entry.values[Column("Notes")].text = "x";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(korvel::EncodeLogEntry(entry, bytes, error));
    // The bit is set in the encoded bytes, as a handheld would leave it, so that decoding has to
    // carry it into spareMaskBit for the second encoding to match.
    bytes[korvel::kLogMaskOffset] |= korvel::kSpareMaskBit;
    korvel::LogEntry decoded;
    ASSERT_TRUE(korvel::DecodeLogEntry(bytes, decoded));
    EXPECT_TRUE(decoded.spareMaskBit);
    EXPECT_EQ(decoded.values.at(Column("Calories")).reals, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(decoded.values.at(Column("Notes")).text, "x");
    Bytes again;
    ASSERT_TRUE(korvel::EncodeLogEntry(decoded, again, error));
    EXPECT_EQ(again, bytes);

    korvel::ExerciseDefinition exercise;
    exercise.name = "Row";
    // An exercise definition keeps the whole mask as it is, so the spare bit needs no flag of its
    // own and simply stays in byte 0.
    exercise.mask = {korvel::kSpareMaskBit | 0x40, 0, 0, 0};
    const Bytes definition = korvel::EncodeExercise(exercise);
    korvel::ExerciseDefinition read;
    ASSERT_TRUE(korvel::DecodeExercise(definition, read));
    EXPECT_EQ(read.mask, exercise.mask);
    EXPECT_EQ(korvel::EncodeExercise(read), definition);
}

// Handhelds leave the bytes no field covers as they find them: a record with such
// bytes decodes to its fields and a filler that encodes back to the same bytes.
TEST(KorvelRecords, BytesNoFieldCoversAreKeptAsFiller) {
    const Bytes plain = TwoSetsOfFive();
    std::string error;

    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> set;  // offset, byte
        Bytes after;
        std::size_t fillerAt;  // where the first set byte lands in the filler
    };
    // The filler joins the gaps in record order: offsets 0 to 5, 16 to 29 and 36 to 43 make 6 + 14
    // + 8 = 28 bytes, then whatever follows the values. Offset 16 therefore lands at filler index
    // 6, offset 36 at 20, and the first byte after the values at 28.
    const std::vector<Case> cases = {
        {"before the format", {{0, 0xA5}, {5, 1}}, {}, 0},
        {"between exercise and set count", {{16, 0xFF}, {29, 7}}, {}, 6},
        {"before the values", {{36, 0x80}, {43, 2}}, {}, 20},
        {"after the values", {}, {0, 0xEE, 0}, 28},
        {"everywhere", {{2, 9}, {20, 9}, {40, 9}}, {1}, 2},
    };
    for (const Case& c : cases) {
        Bytes bytes = plain;
        for (const auto& item : c.set) bytes[item.first] = item.second;
        bytes.insert(bytes.end(), c.after.begin(), c.after.end());
        korvel::LogEntry decoded;
        ASSERT_TRUE(korvel::DecodeLogEntry(bytes, decoded)) << c.what;
        EXPECT_EQ(decoded.values.at(Column("Reps")).integers, (std::vector<std::int16_t>{5, 5})) << c.what;
        EXPECT_EQ(decoded.values.at(Column("Notes")).text, "x") << c.what;
        // Once any byte outside the fields is nonzero or anything follows the values, all the gaps
        // are kept, zeros included, so that each filler byte has a fixed place when it is encoded
        // again.
        ASSERT_EQ(decoded.filler.size(), korvel::kLogGapSize + c.after.size()) << c.what;
        EXPECT_EQ(decoded.filler[c.fillerAt], c.set.empty() ? c.after[0] : c.set[0].second) << c.what;
        Bytes again;
        ASSERT_TRUE(korvel::EncodeLogEntry(decoded, again, error)) << c.what;
        EXPECT_EQ(again, bytes) << c.what;
    }
    korvel::LogEntry decoded;
    ASSERT_TRUE(korvel::DecodeLogEntry(plain, decoded));
    EXPECT_TRUE(decoded.filler.empty()) << "zero gaps and nothing after the values: no filler";

    korvel::ExerciseDefinition exercise;
    exercise.name = "Row";
    exercise.mask = {0x00, 0x42, 0x00, 0x40};
    Bytes definition = korvel::EncodeExercise(exercise);
    // Offsets 0 and 34 are the first and last bytes of the two gaps, which hold 10 + 21 = 31
    // bytes; they come back at filler indexes 0 and 30, and the '!' after the name's terminator at
    // 31.
    definition[0] = 0x11;
    definition[34] = 0x22;
    definition.push_back('!');
    korvel::ExerciseDefinition row;
    ASSERT_TRUE(korvel::DecodeExercise(definition, row));
    EXPECT_EQ(row.name, "Row");
    EXPECT_EQ(row.mask, exercise.mask);
    ASSERT_EQ(row.filler.size(), korvel::kExerciseGapSize + 1);
    EXPECT_EQ(row.filler.front(), 0x11);
    EXPECT_EQ(row.filler[korvel::kExerciseGapSize - 1], 0x22);
    EXPECT_EQ(row.filler.back(), '!');
    EXPECT_EQ(korvel::EncodeExercise(row), definition);
}

TEST(KorvelRecords, CategoryBlockLayout) {
    korvel::CategoryBlock block;
    block.changed = 0x8001;
    block.names[0] = "Unfiled";
    block.names[1] = "Log";
    block.names[15] = "Fifteen letters";
    block.ids = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200};
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(korvel::EncodeCategories(block, bytes, error)) << error;
    // The block is 2 bytes of change flags, 16 names of 16 bytes, 16 ids of one byte and 4 more
    // bytes: 2 + 256 + 16 + 4 = 278. Name i starts at 2 + 16 * i, so name 15 is at 242, and id i
    // is at 258 + i, so id 15 is at 273.
    ASSERT_EQ(bytes.size(), 278u);
    EXPECT_EQ(Slice(bytes, 0, 2), (Bytes{0x80, 0x01}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[2])), "Unfiled");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[18])), "Log");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[242])), "Fifteen letters");
    // A name of 15 characters fills its field but for the terminator, at 242 + 15.
    EXPECT_EQ(bytes[257], 0);
    EXPECT_EQ(bytes[259], 1);
    EXPECT_EQ(bytes[273], 200);
    EXPECT_EQ(Slice(bytes, 274, 4), Bytes(4, 0));

    korvel::CategoryBlock decoded;
    ASSERT_TRUE(korvel::DecodeCategories(bytes, decoded));
    EXPECT_EQ(decoded.names, block.names);
    EXPECT_EQ(decoded.ids, block.ids);
    EXPECT_EQ(decoded.changed, 0x8001);
    EXPECT_TRUE(decoded.filler.empty());

    // Bytes after a name's terminator, in the last four and after the block are filler:
    // 8 after "Unfiled", 12 after "Log", 15 in each of the 13 empty names, none after
    // "Fifteen letters", then the four.
    Bytes used = bytes;
    // Offset 10 is the first byte after "Unfiled" and its terminator, so it opens the filler.
    // Offset 33 is the last byte of the second name's field and lands at 8 + 11 = 19. The first of
    // the last four lands at 8 + 12 + 195 = 215, and the appended byte ends the filler at 219.
    used[2 + 8] = 0xA1;
    used[18 + 15] = 0xA2;
    used[274] = 0xA3;
    used.push_back(0xA4);
    ASSERT_TRUE(korvel::DecodeCategories(used, decoded));
    EXPECT_EQ(decoded.names, block.names);
    ASSERT_EQ(decoded.filler.size(), korvel::CategoryGapSize(decoded) + 1);
    EXPECT_EQ(korvel::CategoryGapSize(decoded), 8u + 12u + 13u * 15u + 4u);
    EXPECT_EQ(decoded.filler[0], 0xA1);
    EXPECT_EQ(decoded.filler[8 + 11], 0xA2);
    EXPECT_EQ(decoded.filler[8 + 12 + 13 * 15], 0xA3);
    EXPECT_EQ(decoded.filler.back(), 0xA4);
    Bytes again;
    ASSERT_TRUE(korvel::EncodeCategories(decoded, again, error)) << error;
    EXPECT_EQ(again, used);

    Bytes unterminated = bytes;
    // All 16 bytes of the first name are filled, so no terminator is left in its field; decoding
    // must refuse this rather than read on into the next name.
    for (std::size_t i = 2; i < 18; ++i) unterminated[i] = 'a';
    EXPECT_FALSE(korvel::DecodeCategories(unterminated, decoded));
    EXPECT_FALSE(korvel::DecodeCategories(Bytes(277, 0), decoded));

    // Sixteen characters leave no room for the terminator in a 16-byte field, so the name is
    // refused, not cut short.
    block.names[3] = "Sixteen letters!";
    EXPECT_FALSE(korvel::EncodeCategories(block, bytes, error));
}

}  // namespace
