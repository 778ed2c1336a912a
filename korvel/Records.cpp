// The record layouts are in korvel/Layout.h. The bytes of a record that no field
// covers (the layout's gaps, and what follows the last field) are its filler, kept as
// they are.
//
// Application-information block (278 bytes):
//   0   2  changed-categories word, bit i for category i
//   2 256  16 names of 16 bytes, zero-terminated (at most 15 bytes); the bytes after
//          the terminator are a gap
// 258  16  16 category IDs, one byte each
// 274   4  gap
#include "korvel/Records.h"

#include <algorithm>
#include <vector>
#include <cstring>

namespace korvel {
namespace {

// Converts exercise definitions, log entries and the category block between structs and their
// stored bytes, so that decoding and then encoding gives the same bytes back. Each encoder lays
// out its fields first and calls PutFiller last; each decoder finds where the fields end and
// passes that position to TakeFiller. Both helpers walk the same gap list in the same order, which
// is what keeps filler bytes in their places. Decoders build a local result and assign it only on
// success, so a refused record leaves the caller's struct untouched.
struct Gap {
    std::size_t offset;
    std::size_t size;
};
// Works out to bytes 0-9 and 14-34, 10 + 21 = 31 bytes, on either side of the four mask bytes.
constexpr Gap kExerciseGaps[] = {{0, kExerciseMaskOffset},
                                 {kExerciseMaskOffset + 4, kExerciseNameOffset - kExerciseMaskOffset - 4}};
// Works out to bytes 0-5, 16-29 and 36-43, 6 + 14 + 8 = 28 bytes. The order must stay ascending,
// since filler is stored in record order.
constexpr Gap kLogGaps[] = {{0, kLogFormatOffset},
                            {kLogExerciseOffset + 4, kLogSetCountOffset - kLogExerciseOffset - 4},
                            {kLogMaskOffset + 4, kLogValueOffset - kLogMaskOffset - 4}};
// Ties the tables to the sizes published in the header: moving a field offset without updating
// both stops the build.
static_assert(kExerciseGaps[0].size + kExerciseGaps[1].size == kExerciseGapSize, "the exercise's gaps");
static_assert(kLogGaps[0].size + kLogGaps[1].size + kLogGaps[2].size == kLogGapSize, "the log entry's gaps");

// Writes the filler into the gaps of `out` (zero where it is short), and what it holds
// beyond them after the end.
void PutFiller(Bytes& out, const Filler& filler, const Gap* gaps, std::size_t count) {
    // Runs on across all the gaps, so one flat filler serves them in turn.
    std::size_t from = 0;
    for (const Gap* gap = gaps; gap != gaps + count; ++gap) {
        for (std::size_t i = 0; i < gap->size; ++i, ++from) out[gap->offset + i] = from < filler.size() ? filler[from] : 0;
    }
    // The surplus goes to the current end of `out`, so the last field must already be written when
    // this runs.
    if (from < filler.size()) out.insert(out.end(), filler.begin() + static_cast<std::ptrdiff_t>(from), filler.end());
}
// Takes the count from a fixed table's array type; the category gaps, a vector built at run time,
// use the pointer form.
template <std::size_t N>
void PutFiller(Bytes& out, const Filler& filler, const Gap (&gaps)[N]) {
    PutFiller(out, filler, gaps, N);
}

// The gaps of `data` and its bytes from `end` on; empty when that is all zero gaps.
Filler TakeFiller(const Bytes& data, const Gap* gaps, std::size_t count, std::size_t end) {
    // The caller must have checked that `data` reaches past every gap and that `end` lies within
    // it, because the copies below check no bounds.
    Filler filler;
    for (const Gap* gap = gaps; gap != gaps + count; ++gap) {
        filler.insert(filler.end(), data.begin() + static_cast<std::ptrdiff_t>(gap->offset),
                      data.begin() + static_cast<std::ptrdiff_t>(gap->offset + gap->size));
    }
    filler.insert(filler.end(), data.begin() + static_cast<std::ptrdiff_t>(end), data.end());
    // Bytes after the last field block the shortening even when they are zero: an empty filler
    // would encode without them, and the record would come back shorter.
    if (end == data.size() && std::all_of(filler.begin(), filler.end(), [](std::uint8_t b) { return b == 0; }))
        filler.clear();
    return filler;
}
template <std::size_t N>
Filler TakeFiller(const Bytes& data, const Gap (&gaps)[N], std::size_t end) {
    return TakeFiller(data, gaps, N, end);
}

bool HasBit(const FieldMask& mask, const Column& column) { return HasColumn(mask.data(), column); }

void PutReal(Bytes& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    pdb::PutU32(out, static_cast<std::uint32_t>(bits >> 32));
    pdb::PutU32(out, static_cast<std::uint32_t>(bits));
}

double GetReal(const std::uint8_t* at) {
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    const std::uint64_t bits = (std::uint64_t{pdb::GetU32(at)} << 32) | pdb::GetU32(at + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// Starts from a zeroed 35-byte fixed part and appends the name with its terminator: the name "Run"
// gives 35 + 3 + 1 = 39 bytes, plus any filler beyond the gaps.
Bytes EncodeExercise(const ExerciseDefinition& exercise) {
    Bytes out(kExerciseNameOffset, 0);
    for (std::size_t i = 0; i < 4; ++i) out[kExerciseMaskOffset + i] = exercise.mask[i];
    out.insert(out.end(), exercise.name.begin(), exercise.name.end());
    out.push_back(0);
    PutFiller(out, exercise.filler, kExerciseGaps);
    return out;
}

bool DecodeExercise(const Bytes& data, ExerciseDefinition& exercise) {
    // Demands at least one byte at the name offset, enough for the terminator of an empty name; it
    // also puts both gaps within the data.
    if (data.size() <= kExerciseNameOffset) return false;
    ExerciseDefinition decoded;
    for (std::size_t i = 0; i < 4; ++i) decoded.mask[i] = data[kExerciseMaskOffset + i];
    const auto end = std::find(data.begin() + kExerciseNameOffset, data.end(), std::uint8_t{0});
    if (end == data.end()) return false;
    decoded.name.assign(data.begin() + kExerciseNameOffset, end);
    // The + 1 steps over the terminator, so only what follows it counts as trailing filler.
    decoded.filler = TakeFiller(data, kExerciseGaps, static_cast<std::size_t>(end - data.begin()) + 1);
    exercise = decoded;
    return true;
}

// Checks every column before writing anything to `out`, so on failure `out` keeps its old content.
// The mask is derived from the keys of `values` and so always agrees with the values written.
bool EncodeLogEntry(const LogEntry& entry, Bytes& out, std::string& error) {
    const std::size_t sets = EffectiveSetCount(entry.setCount);
    FieldMask present{};
    Bytes values;
    for (const auto& item : entry.values) {
        if (item.first >= kColumnCount) {
            error = "column " + std::to_string(item.first) + " does not exist";
            return false;
        }
        const Column& column = kColumns[item.first];
        const ColumnValue& value = item.second;
        const std::size_t wanted = IsPerSet(column.kind) ? sets : 1;
        // A text always counts as one value, which matches what a column that is not per-set
        // wants. With a set count of 0, a per-set column must hold no values, yet its mask bit is
        // still set.
        const std::size_t given = IsReal(column.kind) ? value.reals.size()
                                  : IsInteger(column.kind) ? value.integers.size()
                                                           : 1;
        if (given != wanted) {
            error = std::string(column.header) + " holds " + std::to_string(given) + " values; " +
                    std::to_string(wanted) + (IsPerSet(column.kind) ? " (one per set) are needed" : " is needed");
            return false;
        }
        if (column.kind == ColumnKind::Text && value.text.find('\0') != std::string::npos) {
            error = std::string(column.header) + " holds a zero byte, which would end the text";
            return false;
        }
        present[column.maskByte] = static_cast<std::uint8_t>(present[column.maskByte] | column.bit);
    }
    // The value area follows the column order, whatever order the values came in.
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const auto found = entry.values.find(i);
        if (found == entry.values.end()) continue;
        const ColumnValue& value = found->second;
        if (IsReal(kColumns[i].kind)) {
            for (double real : value.reals) PutReal(values, real);
        } else if (IsInteger(kColumns[i].kind)) {
            for (std::int16_t integer : value.integers) pdb::PutU16(values, static_cast<std::uint16_t>(integer));
        } else {
            values.insert(values.end(), value.text.begin(), value.text.end());
            values.push_back(0);
        }
    }

    // No column uses this bit, so setting it adds nothing to the value area.
    if (entry.spareMaskBit) present[0] = static_cast<std::uint8_t>(present[0] | kSpareMaskBit);
    out.assign(kLogValueOffset, 0);
    out[kLogFormatOffset] = static_cast<std::uint8_t>(entry.format >> 8);
    out[kLogFormatOffset + 1] = static_cast<std::uint8_t>(entry.format);
    for (unsigned i = 0; i < 4; ++i) {
        // Shifts by 24, 16, 8 and 0, putting the most significant byte first.
        out[kLogDateOffset + i] = static_cast<std::uint8_t>(entry.date >> (24 - 8 * i));
        out[kLogExerciseOffset + i] = static_cast<std::uint8_t>(entry.exerciseId >> (24 - 8 * i));
        out[kLogMaskOffset + i] = present[i];
    }
    // Writes the count as stored, not the effective one, so 0xFFFF survives a round trip instead
    // of turning into 1.
    out[kLogSetCountOffset] = static_cast<std::uint8_t>(entry.setCount >> 8);
    out[kLogSetCountOffset + 1] = static_cast<std::uint8_t>(entry.setCount);
    out.insert(out.end(), values.begin(), values.end());
    PutFiller(out, entry.filler, kLogGaps);
    return true;
}

// Walks the present columns with a cursor that ends just past the last value. With 3 sets and only
// Calories and Reps present, it goes from 44 by 3 * 8 to 68, then by 3 * 2 to 74; bytes from 74 on
// become filler.
bool DecodeLogEntry(const Bytes& data, LogEntry& entry) {
    if (data.size() < kLogValueOffset) return false;
    const std::uint8_t* at = data.data();
    LogEntry decoded;
    decoded.format = pdb::GetU16(at + kLogFormatOffset);
    decoded.date = pdb::GetU32(at + kLogDateOffset);
    decoded.exerciseId = pdb::GetU32(at + kLogExerciseOffset);
    decoded.setCount = pdb::GetU16(at + kLogSetCountOffset);
    FieldMask present;
    for (std::size_t i = 0; i < 4; ++i) present[i] = at[kLogMaskOffset + i];
    decoded.spareMaskBit = (present[0] & kSpareMaskBit) != 0;
    const std::size_t sets = EffectiveSetCount(decoded.setCount);
    std::size_t cursor = kLogValueOffset;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const Column& column = kColumns[i];
        if (!HasBit(present, column)) continue;
        ColumnValue value;
        const std::size_t count = IsPerSet(column.kind) ? sets : 1;
        if (IsReal(column.kind)) {
            // The cursor never passes the end of the data, so this unsigned subtraction cannot
            // wrap; comparing what is left keeps the reads below within the record.
            if (data.size() - cursor < count * 8) return false;
            for (std::size_t n = 0; n < count; ++n, cursor += 8) value.reals.push_back(GetReal(at + cursor));
        } else if (IsInteger(column.kind)) {
            if (data.size() - cursor < count * 2) return false;
            for (std::size_t n = 0; n < count; ++n, cursor += 2)
                value.integers.push_back(static_cast<std::int16_t>(pdb::GetU16(at + cursor)));
        } else {
            const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(cursor), data.end(), std::uint8_t{0});
            if (end == data.end()) return false;
            value.text.assign(data.begin() + static_cast<std::ptrdiff_t>(cursor), end);
            // Counts the terminator too, so the next column starts right behind it.
            cursor += value.text.size() + 1;
        }
        decoded.values[i] = std::move(value);
    }
    decoded.filler = TakeFiller(data, kLogGaps, cursor);
    entry = std::move(decoded);
    return true;
}

namespace {

constexpr std::size_t kCategoryNameOffset = 2;
constexpr std::size_t kCategoryNameSize = 16;
constexpr std::size_t kCategoryIdOffset = 258;
constexpr std::size_t kCategoryTailOffset = 274;

// The gaps of a category block with these names, in block order.
std::vector<Gap> CategoryGaps(const CategoryBlock& block) {
    std::vector<Gap> gaps;
    for (std::size_t i = 0; i < 16; ++i) {
        // A name of 15 bytes uses all 16 and leaves a gap of size 0. The minimum keeps a longer
        // name from making the subtraction below wrap, as CategoryGapSize takes names that nobody
        // has checked.
        const std::size_t used = std::min(block.names[i].size() + 1, kCategoryNameSize);
        gaps.push_back({kCategoryNameOffset + kCategoryNameSize * i + used, kCategoryNameSize - used});
    }
    gaps.push_back({kCategoryTailOffset, kCategoryBlockSize - kCategoryTailOffset});
    return gaps;
}

}  // namespace

// Depends on the name lengths: 16 empty names give 16 * 15 + 4 = 244 gap bytes, and each name byte
// takes one away.
std::size_t CategoryGapSize(const CategoryBlock& block) {
    std::size_t size = 0;
    for (const Gap& gap : CategoryGaps(block)) size += gap.size;
    return size;
}

bool EncodeCategories(const CategoryBlock& block, Bytes& out, std::string& error) {
    out.assign(kCategoryBlockSize, 0);
    out[0] = static_cast<std::uint8_t>(block.changed >> 8);
    out[1] = static_cast<std::uint8_t>(block.changed);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string& name = block.names[i];
        // Checked before the copy: 16 bytes would leave no room for the terminator, and an inner
        // zero would make the name decode shorter.
        if (name.size() >= kCategoryNameSize || name.find('\0') != std::string::npos) {
            error = "category " + std::to_string(i) + ": a name holds at most 15 bytes and no zero byte";
            return false;
        }
        // No terminator is written: the block was zeroed above, and the gaps that PutFiller fills
        // start after that byte.
        std::memcpy(&out[kCategoryNameOffset + kCategoryNameSize * i], name.data(), name.size());
        out[kCategoryIdOffset + i] = block.ids[i];
    }
    const std::vector<Gap> gaps = CategoryGaps(block);
    PutFiller(out, block.filler, gaps.data(), gaps.size());
    return true;
}

bool DecodeCategories(const Bytes& data, CategoryBlock& block) {
    // A longer block is accepted; its bytes from 278 on go to the filler.
    if (data.size() < kCategoryBlockSize) return false;
    CategoryBlock decoded;
    decoded.changed = pdb::GetU16(data.data());
    for (std::size_t i = 0; i < 16; ++i) {
        const char* name = reinterpret_cast<const char*>(&data[kCategoryNameOffset + kCategoryNameSize * i]);
        std::size_t length = 0;
        while (length < kCategoryNameSize && name[length] != '\0') ++length;
        // The scan stops at the name's 16 bytes, so a missing terminator is refused rather than
        // read on into the next name.
        if (length == kCategoryNameSize) return false;
        decoded.names[i].assign(name, length);
        decoded.ids[i] = data[kCategoryIdOffset + i];
    }
    // Built from the decoded names, so that encoding, which sees the same names, computes the same
    // gaps.
    const std::vector<Gap> gaps = CategoryGaps(decoded);
    decoded.filler = TakeFiller(data, gaps.data(), gaps.size(), kCategoryBlockSize);
    block = decoded;
    return true;
}

}  // namespace korvel
