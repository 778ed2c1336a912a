// Fuzz target (libFuzzer) for korvel-handheld build's reader: any text is refused with a
// reason or built into a database file, and then the file's dump builds back exactly
// the same bytes, as the tool promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "pdb/PdbFile.h"
#include "tools/JsonImage.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json source;
    std::string error;
    if (!tool::ParseDescription(std::string(reinterpret_cast<const char*>(data), size), source, error)) {
        if (error.empty()) Fail("a parse error without a reason");
        return 0;
    }
    pdb::PdbFile file;
    if (!tool::BuildDatabase(source, file, error)) {
        if (error.empty()) Fail("a refusal without a reason");
        return 0;
    }
    const pdb::Bytes bytes = file.Serialize();
    pdb::PdbFile parsed;
    if (!pdb::PdbFile::Parse(bytes, parsed, error)) Fail("a built file does not read back: " + error);
    const std::string dump = tool::ReadableJson(tool::DumpDatabase(parsed));
    nlohmann::json again;
    pdb::PdbFile rebuilt;
    if (!tool::ParseDescription(dump, again, error) || !tool::BuildDatabase(again, rebuilt, error))
        Fail("the dump of a built file does not build: " + error);
    if (rebuilt.Serialize() != bytes) Fail("the dump of a built file builds other bytes");
    return 0;
}
