// Fuzz target (libFuzzer): one whole HotSync of a handheld whose "Korvel Data" file is
// any bytes: the emulated handheld loads it, the conduit reads every record through
// the sync library, exports and backs up. The run must return 0 and, when the file is
// a database the handheld can serve, write exactly the export of its records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "abi/ConduitExports.h"
#include "handheld/Emulator.h"
#include "fuzz/ExportInput.h"
#include "fuzz/ScratchDirectory.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "tests/ExportReference.h"

namespace {

constexpr std::uint32_t kCreator = 0x4B6F5276;  // KoRv
constexpr std::uint32_t kType = 0x44415441;     // DATA

extern "C" std::int32_t KORVEL_CDECL IgnoreProgress(const char*) { return 0; }

std::string imagePath;
std::string userDirectory;

// Whether the conduit must read the whole database from this file: a well-formed
// record database named "Korvel Data" of the Korvel application that a handheld holds.
bool IsServedWhole(const std::uint8_t* data, std::size_t size, std::vector<fuzz::InputRecord>& records) {
    pdb::PdbFile file;
    std::string error;
    if (!pdb::PdbFile::Parse(pdb::Bytes(data, data + size), file, error)) return false;
    if (file.IsResourceDatabase() || file.Name() != "Korvel Data" || file.creator != kCreator ||
        file.type != kType || !pdb::CheckHandheldLimits(file).empty())
        return false;
    for (const pdb::Record& record : file.records) {
        fuzz::InputRecord r;
        r.category = record.attributes & pdb::kRecordCategoryMask;
        r.deleted = (record.attributes & pdb::kRecordDeleted) != 0;
        r.id = record.uniqueId;
        r.data = record.data.OwnBytes();
        records.push_back(std::move(r));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& scratch = fuzz::ScratchDirectory();
    imagePath = scratch + "/Korvel_Data.pdb";
    userDirectory = scratch + "/user";
    mkdir(userDirectory.c_str(), 0777);
    setenv("KORVEL_HANDHELD", imagePath.c_str(), 1);
    setenv("KORVEL_CLOCK", "3600000000", 1);
    unsetenv("KORVEL_FAULTS");
    unsetenv("KORVEL_HOTSYNC_LOG");
    // The workbook step runs a program: nothing a fuzzer can reach in this process.
    setenv("KORVEL_WORKBOOK", "skip", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteScratchFile(imagePath, data, size);
    // The emulator holds the image it first read: this one is new.
    handheld::Emulator::Instance().Reload();
    const std::string exportPath = userDirectory + "/KorvelExport.xls";
    std::remove(exportPath.c_str());

    SyncProperties properties;
    fuzz::PointAt(properties, userDirectory);
    if (OpenConduit(IgnoreProgress, &properties) != 0) {
        std::fprintf(stderr, "OpenConduit did not return 0\n");
        std::abort();
    }

    std::vector<fuzz::InputRecord> records;
    if (IsServedWhole(data, size, records)) {
        const std::string written = fuzz::ReadScratchFile(exportPath);
        if (written != export_reference::ReferenceExport(records)) {
            std::fprintf(stderr, "the export of a database read whole differs from its records' export\n");
            std::abort();
        }
    }
    return 0;
}
