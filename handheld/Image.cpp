#include "handheld/Image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace handheld {
namespace {

namespace fs = std::filesystem;

// A directory that cannot tell whether a name is free, or has them all, gets no new file.
constexpr unsigned kMaxNameTries = 1000;

bool IsDatabaseFileName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension == ".pdb" || extension == ".prc";
}

// Loads one file; false with `error` ("path: reason") when it cannot be served.
bool LoadDatabase(const std::string& path, ImageDatabase& database, std::string& error) {
    database.path = path;
    database.modified = false;
    if (!pdb::PdbFile::Load(path, database.file, error)) return false;
    const std::string limit = CheckHandheldLimits(database.file);
    if (!limit.empty()) {
        error = path + ": " + limit;
        return false;
    }
    return true;
}

bool NameOrder(const ImageDatabase& a, const ImageDatabase& b) {
    return std::strcmp(a.file.nameField.data(), b.file.nameField.data()) < 0;
}

// Names that Windows takes for devices whatever their extension.
bool IsDeviceName(const std::string& name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

std::string CheckHandheldLimits(const pdb::PdbFile& file) {
    const auto tooLarge = [](const std::string& what, std::size_t size) {
        return what + " holds " + std::to_string(size) + " bytes; a handheld holds at most " +
               std::to_string(kMaxHandheldBlock);
    };
    if (file.appInfo && file.appInfo->size() > kMaxHandheldBlock)
        return tooLarge("the application-information block", file.appInfo->size());
    if (file.sortInfo && file.sortInfo->size() > kMaxHandheldBlock)
        return tooLarge("the sort-information block", file.sortInfo->size());
    for (std::size_t i = 0; i < file.EntryCount(); ++i) {
        const std::size_t size = file.IsResourceDatabase() ? file.resources[i].data.size()
                                                           : file.records[i].data.size();
        if (size > kMaxHandheldBlock)
            return tooLarge((file.IsResourceDatabase() ? "resource " : "record ") + std::to_string(i), size);
    }
    return std::string();
}

bool Image::Load(const std::string& imagePath, std::string& error, std::vector<std::string>& skipped) {
    databases.clear();
    path = imagePath;
    directory = false;
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    if (failure || !fs::exists(status)) {
        error = path + ": no such file or directory";
        return false;
    }
    if (!fs::is_directory(status)) {
        ImageDatabase database;
        if (!LoadDatabase(path, database, error)) return false;
        databases.push_back(std::move(database));
        return true;
    }
    directory = true;

    std::vector<std::string> names;
    fs::directory_iterator it(path, failure);
    if (failure) {
        error = path + ": the directory cannot be read";
        return false;
    }
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        std::error_code kindFailure;
        if (IsDatabaseFileName(name) && entry.is_regular_file(kindFailure)) names.push_back(name);
    }
    // File-name order decides which of two files with one database name is served.
    std::sort(names.begin(), names.end());
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    for (const std::string& name : names) {
        ImageDatabase database;
        std::string reason;
        const std::string file = path + separator + name;
        if (!LoadDatabase(file, database, reason)) {
            skipped.push_back(reason);
            continue;
        }
        const long same = Find(database.file.Name().c_str());
        if (same >= 0) {
            skipped.push_back(file + ": the database \"" + database.file.Name() + "\" is already served from " +
                              databases[static_cast<std::size_t>(same)].path);
            continue;
        }
        databases.push_back(std::move(database));
    }
    std::stable_sort(databases.begin(), databases.end(), NameOrder);
    return true;
}

std::size_t Image::Insert(ImageDatabase database) {
    const auto at = std::upper_bound(databases.begin(), databases.end(), database, NameOrder);
    // The insertion may move the databases: the index is taken from what it returns.
    const auto inserted = databases.insert(at, std::move(database));
    return static_cast<std::size_t>(inserted - databases.begin());
}

std::string NewDatabaseFileName(const std::string& directory, const std::string& databaseName) {
    std::string base;
    for (char c : databaseName) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        base += keep ? c : '_';
    }
    if (base.empty()) return std::string();
    if (IsDeviceName(base)) base.insert(base.begin(), '_');
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    for (unsigned n = 1; n <= kMaxNameTries; ++n) {
        const std::string name = n == 1 ? base + ".pdb" : base + "-" + std::to_string(n) + ".pdb";
        std::error_code failure;
        if (!fs::exists(fs::path(directory + separator + name), failure) && !failure) return name;
    }
    return std::string();
}

long Image::Find(const char* name) const {
    for (std::size_t i = 0; i < databases.size(); ++i) {
        if (std::strcmp(databases[i].file.nameField.data(), name) == 0) return static_cast<long>(i);
    }
    return -1;
}

bool LoadHandheldImage(const std::string& path, std::string& error, std::vector<std::string>* skipped) {
    Image image;
    std::vector<std::string> left;
    const bool ok = image.Load(path, error, left);
    if (skipped != nullptr) *skipped = left;
    return ok;
}

}  // namespace handheld
