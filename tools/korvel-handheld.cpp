// korvel-handheld: makes handheld images for the emulated handheld and looks into them.
//
//   korvel-handheld build SOURCE.json OUTPUT.pdb   a database file from its JSON description
//   korvel-handheld dump DATABASE.pdb [OUT.json]   the JSON description of a database file
//   korvel-handheld check IMAGE                    whether an image serves, as the emulator reads it
//
// The JSON format is described in JsonImage.h. Exit statuses as every program's
// (docs/exit-status.md); for check, 1 also when a file is left out or the image serves
// nothing. An output is replaced only by a complete new file (cli/OutputFile.h). Errors
// are one line each, "korvel-handheld: message", on standard error; build and dump say
// what they wrote there too ("Wrote FILE: N records"), unless -q.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "handheld/OtherKinds.h"
#include "pdb/FileContent.h"
#include "pdb/Image.h"
#include "pdb/PdbFile.h"
#include "tools/JsonImage.h"
#include "cli/CommandLine.h"
#include "cli/OutputFile.h"

namespace {

constexpr const char* kProgram = "korvel-handheld";

int Refuse(const std::string& message, int status = command_line::kExitFailed) {
    command_line::Error(kProgram, message);
    return status;
}

int Wrote(bool quiet, const std::string& shown, const pdb::PdbFile& file) {
    if (quiet) return command_line::kExitDone;
    std::fflush(stdout);
    std::fprintf(stderr, "Wrote %s: %zu %s\n", shown.c_str(), file.EntryCount(),
                 file.IsResourceDatabase() ? "resources" : "records");
    return command_line::kExitDone;
}

// A missing input, or one that no file is read from, is refused before any work, in the
// words every program uses for it.
bool CheckInput(const std::string& path, std::string& error) { return pdb::CheckImagePath(path, error); }

// What a source that is not JSON at all is, when its first bytes tell: a database, a
// picture, an archive; empty for text, whose parse error says where it goes wrong.
std::string NotJson(const std::string& text) {
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
    if (at < text.size() && (text[at] == '{' || text[at] == '[')) return std::string();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const pdb::FileContent content = pdb::ContentOf(bytes, text.size());
    if (content != pdb::FileContent::kUnknown && content != pdb::FileContent::kText) {
        return "not a JSON description but " + handheld::LooksLike(content) +
               ": give a description such as `korvel-handheld dump` writes";
    }
    pdb::PdbFile database;
    std::string unused;
    if (pdb::PdbFile::Parse(pdb::Bytes(bytes, bytes + text.size()), database, unused)) {
        return "a Palm database file, not a JSON description: `korvel-handheld dump` makes one from it";
    }
    return std::string();
}

// The output is checked before anything is read: a FIFO or device would be waited on or
// replaced, and the input itself would be lost to the rename.
bool CheckOutput(const std::string& path, const std::string& input, std::string& resolved, std::string& error) {
    if (!command_line::ResolveOutput(path, resolved, error)) return false;
    if (!command_line::IsInput(resolved, input)) return true;
    error = path + ": is the input " + input + "; give another output file";
    return false;
}

int Build(const std::string& sourcePath, const std::string& outputPath, bool quiet) {
    std::string target, error;
    if (!CheckInput(sourcePath, error)) return Refuse(error, command_line::kExitWrongUsage);
    std::error_code failure;
    if (std::filesystem::is_directory(sourcePath, failure)) {
        return Refuse(sourcePath + ": a directory, not a JSON file", command_line::kExitWrongUsage);
    }
    if (!CheckOutput(outputPath, sourcePath, target, error)) return Refuse(error, command_line::kExitWrongUsage);
    std::ifstream input(sourcePath, std::ios::binary);
    std::ostringstream text;
    if (input) text << input.rdbuf();
    if (!input || input.bad()) return Refuse(sourcePath + ": cannot be read");
    const std::string kind = NotJson(text.str());
    if (!kind.empty()) return Refuse(sourcePath + ": " + kind);
    nlohmann::json source;
    if (!tool::ParseDescription(text.str(), source, error, sourcePath)) return Refuse(error);
    pdb::PdbFile file;
    if (!tool::BuildDatabase(source, file, error)) return Refuse(sourcePath + ": " + error);
    // The file is complete in memory before the output is touched.
    const pdb::Bytes bytes = file.Serialize();
    if (!command_line::ReplaceFile(target, bytes.data(), bytes.size(), error)) return Refuse(error);
    return Wrote(quiet, outputPath, file);
}

int Dump(const std::string& databasePath, const std::string& outputPath, bool quiet) {
    std::string target, error;
    if (!CheckInput(databasePath, error)) return Refuse(error, command_line::kExitWrongUsage);
    if (!outputPath.empty() && !CheckOutput(outputPath, databasePath, target, error)) {
        return Refuse(error, command_line::kExitWrongUsage);
    }
    pdb::PdbFile file;
    if (!pdb::PdbFile::Load(databasePath, file, error, handheld::NotADatabase)) return Refuse(error);
    const std::string text = tool::ReadableJson(tool::DumpDatabase(file));
    if (outputPath.empty()) {
        std::cout << text;
        if (!std::cout.flush()) return Refuse("standard output could not be written");
        return Wrote(quiet, "standard output", file);
    }
    if (!command_line::ReplaceFile(target, text.data(), text.size(), error)) return Refuse(error);
    return Wrote(quiet, outputPath, file);
}

// Lists what the image serves on standard output, and refuses an image that leaves a
// file out or serves nothing: either would not be what its maker meant.
int Check(const std::string& imagePath) {
    std::string error;
    std::vector<std::string> skipped;
    if (!CheckInput(imagePath, error)) return Refuse(error, command_line::kExitWrongUsage);
    // Two files of one database name are refused: which one serves would be luck.
    if (!pdb::LoadHandheldImage(imagePath, error, nullptr, handheld::NotADatabase)) return Refuse(error);
    pdb::Image image;
    if (!image.Load(imagePath, error, skipped, handheld::NotADatabase)) return Refuse(error);
    for (const pdb::ImageDatabase& database : image.Databases()) {
        std::cout << "\"" << database.file.Name() << "\": " << database.file.EntryCount()
                  << (database.file.IsResourceDatabase() ? " resources" : " records") << ", from "
                  << database.path << "\n";
    }
    std::cout.flush();
    for (const std::string& reason : skipped) command_line::Error(kProgram, "left out: " + reason);
    if (image.Databases().empty()) {
        command_line::Error(kProgram, imagePath + ": no database can be served" +
                                          (skipped.empty() ? " (the directory holds no .pdb or .prc file)" : ""));
    }
    return skipped.empty() && !image.Databases().empty() ? command_line::kExitDone : command_line::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Builds handheld database files from JSON and dumps them back as JSON."};
    app.require_subcommand(1);
    std::string source, output, database, image;
    bool quiet = false;
    const char* quietHelp = "say nothing on success (no \"Wrote FILE\" line)";

    CLI::App* build = app.add_subcommand("build", "build a database file from its JSON description");
    build->add_option("source", source, "the JSON description")->required()->check(command_line::NotEmpty());
    build->add_option("output", output, "the database file to write (.pdb or .prc), replaced only by a complete new one")
        ->required()
        ->check(command_line::NotEmpty());
    build->add_flag("-q,--quiet", quiet, quietHelp);

    CLI::App* dump = app.add_subcommand("dump", "write the JSON description of a database file");
    dump->add_option("database", database, "the .pdb or .prc file")->required()->check(command_line::NotEmpty());
    dump->add_option("output", output, "where to write the JSON (standard output when left out)")
        ->check(command_line::NotEmpty());
    dump->add_flag("-q,--quiet", quiet, quietHelp);

    CLI::App* check = app.add_subcommand(
        "check", "list what a handheld image serves; exit 1 when it leaves a file out or serves nothing");
    check->add_option("image", image, "a directory of .pdb/.prc files, or one file")
        ->required()
        ->check(command_line::NotEmpty());
    app.footer(std::string(command_line::kExitStatusFooter) + " check exits 1 too when it leaves a file out or serves "
               "nothing.");

    command_line::Setup(app, kProgram);
    const int parsed = command_line::Parse(app, argc, argv, kProgram);
    if (parsed >= 0) return parsed;
    try {
        if (*build) return Build(source, output, quiet);
        if (*dump) return Dump(database, output, quiet);
        return Check(image);
    } catch (const std::exception& failure) {
        // Out of memory, above all: still one line and a status, never an abort.
        return Refuse(std::string("stopped: ") + failure.what());
    }
}
