// Fuzz target (libFuzzer) for reading handheld database files: any bytes are either
// refused with a reason or read into a database that writes out again unchanged; the
// Korvel record decoders take whatever record data such a file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pdb/Image.h"
#include "korvel/Records.h"
#include "pdb/PdbFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pdb::Bytes bytes(data, data + size);
    pdb::PdbFile file;
    std::string error;
    if (!pdb::PdbFile::Parse(bytes, file, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    (void)pdb::CheckHandheldLimits(file);
    const pdb::Bytes written = file.Serialize();
    pdb::PdbFile again;
    if (!pdb::PdbFile::Parse(written, again, error) || again.Serialize() != written) std::abort();
    if (file.appInfo) {
        korvel::CategoryBlock categories;
        (void)korvel::DecodeCategories(*file.appInfo, categories);
    }
    for (const pdb::Record& record : file.records) {
        korvel::ExerciseDefinition exercise;
        korvel::LogEntry entry;
        if (korvel::DecodeExercise(record.data.OwnBytes(), exercise) && korvel::EncodeExercise(exercise) != record.data)
            std::abort();
        if (korvel::DecodeLogEntry(record.data.OwnBytes(), entry)) {
            pdb::Bytes encoded;
            if (!korvel::EncodeLogEntry(entry, encoded, error) || encoded != record.data) std::abort();
        }
    }
    return 0;
}
