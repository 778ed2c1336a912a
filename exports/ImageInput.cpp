#include "exports/ImageInput.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/CommandLine.h"
#include "exports/ExportCommand.h"
#include "handheld/OtherKinds.h"
#include "korvel/HotSyncTexts.h"
#include "platform/AnsiPath.h"
#include "training/ExerciseLog.h"

namespace exports {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;
using training::FindLogDatabase;
using training::LogLookup;

// Whether the folder `path` holds a database file (.pdb or .prc) of its own.
bool HoldsDatabaseFiles(const std::string& path) {
    std::error_code failure;
    for (fs::directory_iterator it(ToPath(path), failure), end; !failure && it != end; it.increment(failure)) {
        std::string extension = FromPath(it->path().extension());
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".pdb" || extension == ".prc") return true;
    }
    return false;
}

}  // namespace

std::string BackupIn(const std::string& path) {
    return FromPath(ToPath(path) / korvel::kBackupSubdirectory / korvel::kBackupFileName);
}

// What is at the backup's place is then what is read, or refused as what it is (a FIFO,
// a link that leads nowhere, a folder, a Backup that is a file), as the backup's path
// given itself would be.
bool HoldsBackup(const std::string& path) {
    std::error_code failure;
    if (!fs::is_directory(ToPath(path), failure) || HoldsDatabaseFiles(path)) return false;
    const fs::file_status status = fs::symlink_status(ToPath(BackupIn(path)), failure);
    return fs::exists(status) || (failure && failure != std::errc::no_such_file_or_directory);
}

int LoadLog(const std::string& imagePath, pdb::Image& image, const pdb::PdbFile*& database, std::string& error,
            bool reportSkipped, const char* program) {
    std::vector<std::string> skipped;
    // Two files of one database name are refused: which one is the log would be luck.
    if (!pdb::LoadHandheldImage(imagePath, error, nullptr, handheld::NotADatabase)) return kExitNotWritten;
    if (!image.Load(imagePath, error, skipped, handheld::NotADatabase)) return kExitNotWritten;
    for (const std::string& reason : skipped) {
        if (reportSkipped) command_line::Error(program, reason + "; left out of the handheld");
    }
    const LogLookup lookup = FindLogDatabase(image, database, error);
    if (lookup == LogLookup::kMissing && image.Databases().size() == 1 && fs::is_regular_file(imagePath)) {
        // A picture or an archive can pass for a database of an odd name: what the file
        // looks like says more than that name.
        pdb::Bytes head;
        std::size_t size = 0;
        std::string unused;
        if (pdb::ReadFileHead(imagePath, head, size, unused)) {
            const std::string other = handheld::OfAnotherKind(head.data(), head.size());
            if (!other.empty()) {
                error = imagePath + ": " + other;
                return kExitNotWritten;
            }
        }
    }
    if (lookup == LogLookup::kMissing && image.Databases().empty() && image.IsDirectory()) {
        error = imagePath + ": holds no handheld database (a .pdb or .prc file) and no HotSync backup " +
                BackupIn(imagePath);
        return kExitNotWritten;
    }
    if (lookup != LogLookup::kFound) {
        error = imagePath + ": " + error;
        return kExitNotWritten;
    }
    return kExitWritten;
}

std::string SettingsFolder(const std::string& given, const std::string& imagePath) {
    std::error_code failure;
    if (fs::is_directory(ToPath(given), failure)) return given;
    const fs::path image = ToPath(imagePath);
    if (FromPath(image.filename()) != korvel::kBackupFileName ||
        FromPath(image.parent_path().filename()) != korvel::kBackupSubdirectory) {
        return std::string();
    }
    return FromPath(image.parent_path().parent_path());
}

}  // namespace exports
