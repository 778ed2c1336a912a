// Fuzz target (libFuzzer) for korvel-export's decoder and writers: any bytes that read
// as a database file (whatever its name, creator or type) are decoded as an exercise
// log and written as the CSV, both ways, and as the workbook. Both writers must finish;
// the CSV has one line per Log row, and without --raw-text no text field begins with
// what a spreadsheet takes for a formula.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exports/Csv.h"
#include "training/ExerciseLog.h"
#include "workbook/Workbook.h"
#include "fuzz/ScratchDirectory.h"
#include "pdb/PdbFile.h"

namespace {

constexpr std::size_t kMaxRows = 100000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The CSV of `log` in memory.
std::string Csv(const training::ExerciseLog& log, bool rawText) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    if (stream == nullptr) Fail("no memory stream");
    std::string error;
    const bool written = exports::WriteCsv(log, stream, error, nullptr, exports::CsvOptions{rawText, {}});
    std::fclose(stream);
    std::string text(buffer, length);
    std::free(buffer);
    if (!written) Fail("the CSV reported a failure");
    return text;
}

// The Log rows: one per set of every entry with a data row, one for an entry of no sets.
std::size_t LogRows(const training::ExerciseLog& log) {
    std::size_t rows = 0;
    training::DecodedEntry entry;
    for (std::size_t section = 0; section < log.ExerciseCount(); ++section) {
        const training::ExerciseLog::Exercise exercise = log.GetExercise(section);
        for (std::size_t k = 0; k < exercise.entryCount; ++k) {
            if (!log.HasDataRow(exercise.entries[k])) continue;
            log.Decode(exercise.entries[k], exercise.enabled, entry);
            rows += entry.sets == 0 ? 1 : entry.sets;
        }
    }
    return rows;
}

// Every field's first byte, outside quotes, and inside a quoted field its first byte
// after the opening quote; false when one begins like a formula.
bool NoFormulaField(const std::string& csv) {
    bool fieldStart = true;
    bool quoted = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (fieldStart) {
            fieldStart = false;
            if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') continue;  // an empty last field
            char first = c;
            if (c == '"') {
                quoted = true;
                if (i + 1 >= csv.size()) break;
                first = csv[i + 1];
            }
            // Numbers may be negative; only a text would be the CSV's hostile field,
            // and a negative number is a digit after the sign.
            if (first == '-' && i + 1 + (c == '"') < csv.size()) {
                const char next = csv[i + 1 + (c == '"')];
                if (next >= '0' && next <= '9') continue;
            }
            if (first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r' || first == '-')
                return false;
        }
        if (c == ',' || c == '\n') fieldStart = true;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string workbook = fuzz::ScratchPath("fuzz.xlsx");
    pdb::PdbFile file;
    std::string error;
    if (!pdb::PdbFile::Parse(pdb::Bytes(data, data + size), file, error) || file.IsResourceDatabase()) return 0;
    training::ExerciseLog log;
    if (!log.Build(file)) Fail("the log could not be built");
    // A few entries of 65,535 sets make millions of rows: right, but no input a fuzzer
    // can try many of per second.
    const std::size_t rows = LogRows(log);
    if (rows > kMaxRows) return 0;

    const std::string guarded = Csv(log, false);
    const std::string raw = Csv(log, true);
    if (!NoFormulaField(guarded)) Fail("a CSV field begins like a formula");
    // Only the apostrophes differ: every text gets at most one.
    if (raw.size() > guarded.size()) Fail("the raw CSV is longer than the guarded one");
    std::size_t lines = 0;
    for (std::size_t at = raw.find("\r\n"); at != std::string::npos; at = raw.find("\r\n", at + 2)) ++lines;
    // A text may hold CRLF itself, so there are at least as many line ends as rows.
    if (lines < rows + 1) Fail("the CSV has fewer lines than the Log has rows");

    workbook::WorkbookOptions options;
    options.logRowsPerSheet = 1000;  // the split onto further Log sheets, within small inputs
    if (!workbook::WriteWorkbook(log, workbook, options, error)) {
        std::fprintf(stderr, "the workbook was not written: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
