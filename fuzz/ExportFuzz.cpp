// Fuzz target (libFuzzer): the spreadsheet export over any record list and any record
// bytes (the list is read out of the input as ExportInput.h says). The export must
// write its file, read nothing past a record's data, and give exactly the bytes of the
// plain list-order reference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvel/HotSyncTexts.h"
#include "fuzz/ExportInput.h"
#include "fuzz/ScratchDirectory.h"
#include "output/ExportFile.h"
#include "records/RecordList.h"
#include "tests/ExportReference.h"

namespace {

void Fail(const char* what, const std::string& actual, const std::string& expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    std::fprintf(stderr, "%s: %zu bytes written, %zu expected, first difference at byte %zu\n", what, actual.size(),
                 expected.size(), at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string directory = fuzz::ScratchDirectory();
    static SyncProperties properties;
    fuzz::PointAt(properties, directory);

    const std::vector<fuzz::InputRecord> records = fuzz::DecodeRecords(data, size);
    RecordList list;
    for (const fuzz::InputRecord& r : records) {
        SyncRecord record;
        record.SetRecordId(r.id);
        record.SetCategory(r.category);
        record.SetDeleted(r.deleted ? 1 : 0);
        record.SetArchived(r.archived ? 1 : 0);
        record.SetDirty(r.dirty ? 1 : 0);
        if (record.SetData(r.data.data(), static_cast<std::uint16_t>(r.data.size())) == 0 || list.Add(record) == 0) {
            std::fprintf(stderr, "cannot build the record list\n");
            std::abort();
        }
    }

    ExportFile file;
    file.SetSyncProperties(&properties);
    file.SetFileName(korvel::kExportFileName);
    file.TakeRecords(list);
    if (!file.WriteExport()) Fail("the export reported a failure", "", "");
    // The export only reads the records: the list it holds is the one it was given.
    if (file.GetRecords().Count() != static_cast<std::int32_t>(records.size())) Fail("records lost", "", "");

    const std::string written = fuzz::ReadScratchFile(fuzz::ScratchPath(korvel::kExportFileName));
    const std::string expected = export_reference::ReferenceExport(records);
    if (written != expected) Fail("the export differs from the reference", written, expected);
    return 0;
}
