#include "pdb/Image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/AnsiPath.h"
#include "platform/FileKind.h"

namespace pdb {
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

// Loads one file; false with `error` ("path: reason", a file Parse refused told by
// `account`) when it cannot be served. With `shapeOnly`, only the file's header and
// entry list are read and checked, and its database holds no more than the header's fields.
bool LoadDatabase(const std::string& path, ImageDatabase& database, std::string& error, Account account,
                  bool shapeOnly) {
    database.path = path;
    database.modified = false;
    std::string reason;
    std::string limit;
    if (shapeOnly) {
        pdb::Bytes head;
        std::size_t size = 0;
        if (!pdb::ReadFileHead(path, head, size, reason)) {
            error = path + ": " + reason;
            return false;
        }
        pdb::Shape shape;
        if (!pdb::PdbFile::ParseShape(head, size, database.file, shape, reason)) {
            error = path + ": " + account(head.data(), head.size(), reason);
            return false;
        }
        limit = CheckHandheldLimits(shape, database.file.IsResourceDatabase());
    } else {
        // The records share the file's bytes: one buffer rather than one per record.
        auto read = std::make_shared<pdb::Bytes>();
        if (!pdb::ReadWholeFile(path, *read, reason)) {
            error = path + ": " + reason;
            return false;
        }
        if (!pdb::PdbFile::ParseShared(read, database.file, reason)) {
            error = path + ": " + account(read->data(), read->size(), reason);
            return false;
        }
        limit = CheckHandheldLimits(database.file);
    }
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

namespace {

// The first part too large for a handheld, in file order; `entrySize(i)` gives entry i's size.
template <typename EntrySize>
std::string FirstTooLarge(std::optional<std::size_t> appInfoSize, std::optional<std::size_t> sortInfoSize,
                          std::size_t entries, EntrySize entrySize, bool resource) {
    const auto tooLarge = [](const std::string& what, std::size_t size) {
        return what + " holds " + std::to_string(size) + " bytes; a handheld holds at most " +
               std::to_string(kMaxHandheldBlock);
    };
    if (appInfoSize && *appInfoSize > kMaxHandheldBlock)
        return tooLarge("the application-information block", *appInfoSize);
    if (sortInfoSize && *sortInfoSize > kMaxHandheldBlock)
        return tooLarge("the sort-information block", *sortInfoSize);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t size = entrySize(i);
        if (size > kMaxHandheldBlock) return tooLarge((resource ? "resource " : "record ") + std::to_string(i), size);
    }
    return std::string();
}

std::optional<std::size_t> SizeOf(const std::optional<pdb::Bytes>& block) {
    return block ? std::optional<std::size_t>(block->size()) : std::nullopt;
}

}  // namespace

std::string CheckHandheldLimits(const pdb::Shape& shape, bool resource) {
    return FirstTooLarge(shape.appInfoSize, shape.sortInfoSize, shape.entrySizes.size(),
                         [&shape](std::size_t i) { return shape.entrySizes[i]; }, resource);
}

std::string CheckHandheldLimits(const pdb::PdbFile& file) {
    return FirstTooLarge(SizeOf(file.appInfo), SizeOf(file.sortInfo), file.EntryCount(),
                         [&file](std::size_t i) { return file.BytesOf(i).size; }, file.IsResourceDatabase());
}

namespace {

// The missing path told as every program tells it; a link loop or a name too long says so.
std::string Missing(const std::string& path, const std::error_code& failure) {
    const bool missing = !failure || failure == std::errc::no_such_file_or_directory;
    return path + ": " + (missing ? std::string("no such file or directory") : failure.message());
}

}  // namespace

bool CheckImagePath(const std::string& path, std::string& error) {
    std::error_code failure;
    const fs::file_status status = fs::status(platform::ToPath(path), failure);
    if (!fs::exists(status)) {
        error = Missing(path, failure);
        return false;
    }
    if (fs::is_directory(status) || fs::is_regular_file(status)) return true;
    error = path + ": not a regular file or directory" + platform::KindWords(status.type());
    return false;
}

bool Image::Load(const std::string& imagePath, std::string& error, std::vector<std::string>& skipped,
                 Account account) {
    return LoadAll(imagePath, error, skipped, account, false, nullptr);
}

bool Image::LoadAll(const std::string& imagePath, std::string& error, std::vector<std::string>& skipped,
                    Account account, bool shapesOnly, std::string* duplicate) {
    databases.clear();
    path = imagePath;
    directory = false;
    std::error_code failure;
    const fs::file_status status = fs::status(platform::ToPath(path), failure);
    if (!fs::exists(status)) {
        error = Missing(path, failure);
        return false;
    }
    if (!fs::is_directory(status)) {
        ImageDatabase database;
        if (!LoadDatabase(path, database, error, account, shapesOnly)) return false;
        databases.push_back(std::move(database));
        return true;
    }
    directory = true;

    std::vector<std::string> names;
    fs::directory_iterator it(platform::ToPath(path), failure);
    if (failure) {
        error = path + ": the directory cannot be read";
        return false;
    }
    // Every name of a database file is tried: what cannot be served (a directory, a
    // FIFO, a dangling link) is reported and left out, as a malformed file is.
    // Stepped with an error code: a directory that fails half way is served as far as read.
    for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
        const std::string name = platform::FromPath(it->path().filename());
        if (IsDatabaseFileName(name)) names.push_back(name);
    }
    // File-name order decides which of two files with one database name is served.
    std::sort(names.begin(), names.end());
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    for (const std::string& name : names) {
        ImageDatabase database;
        std::string reason;
        const std::string file = path + separator + name;
        if (!LoadDatabase(file, database, reason, account, shapesOnly)) {
            skipped.push_back(reason);
            continue;
        }
        const long same = Find(database.file.Name().c_str());
        if (same >= 0) {
            const std::string& first = databases[static_cast<std::size_t>(same)].path;
            skipped.push_back(file + ": the database \"" + database.file.Name() + "\" is already served from " +
                              first);
            if (duplicate != nullptr && duplicate->empty()) {
                *duplicate = path + ": two files hold the database \"" + database.file.Name() + "\": " + first +
                             " and " + file;
            }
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
        if (!fs::exists(platform::ToPath(directory + separator + name), failure) && !failure) return name;
    }
    return std::string();
}

long Image::Find(const char* name) const {
    for (std::size_t i = 0; i < databases.size(); ++i) {
        if (std::strcmp(databases[i].file.nameField.data(), name) == 0) return static_cast<long>(i);
    }
    return -1;
}

bool LoadHandheldImage(const std::string& path, std::string& error, std::vector<std::string>* skipped,
                       Account account) {
    Image image;
    std::vector<std::string> left;
    std::string duplicate;
    bool ok = image.LoadAll(path, error, left, account, true, &duplicate);
    if (skipped != nullptr) *skipped = left;
    // Which of two databases of one name is served hangs on file names alone: a
    // foreign one could hide the real one.
    if (ok && !duplicate.empty()) {
        error = duplicate;
        ok = false;
    }
    return ok;
}

}  // namespace pdb
