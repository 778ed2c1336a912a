#include "handheld/Image.h"

#include <algorithm>
#include <cstdio>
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

// A database file as LoadHandheldImage found it: its bytes and what they parse to.
struct CheckedFile {
    std::string path;
    pdb::Bytes bytes;
    pdb::PdbFile file;
};

// What the last LoadHandheldImage loaded, kept for the load after it: a program that
// checks the image and then serves it parses each file once. A file is taken over only
// when its bytes are still exactly the ones checked, since the same bytes parse to the
// same database; the next load takes what matches and drops the rest.
std::vector<CheckedFile>& Checked() {
    static std::vector<CheckedFile> checked;
    return checked;
}

// Whether the file at `path` holds exactly `bytes`; read in pieces, so that the
// comparison needs no second copy of a large file.
bool HoldsExactly(const std::string& path, const pdb::Bytes& bytes) {
    // Only a regular file of that size can hold them; nothing else is opened.
    std::error_code failure;
    if (!fs::is_regular_file(path, failure) || fs::file_size(path, failure) != bytes.size() || failure) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::uint8_t chunk[16384];
    std::size_t at = 0;
    bool same = true;
    std::size_t n;
    while (same && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        same = n <= bytes.size() - at && std::memcmp(chunk, bytes.data() + at, n) == 0;
        at += n;
    }
    same = same && at == bytes.size() && std::ferror(file) == 0;
    std::fclose(file);
    return same;
}

// Loads one file; false with `error` ("path: reason") when it cannot be served. With
// `checked`, a file whose bytes are one of those is taken from it without a parse;
// with `bytes`, the file's bytes are left there.
bool LoadDatabase(const std::string& path, ImageDatabase& database, std::string& error,
                  std::vector<CheckedFile>& checked, pdb::Bytes* bytes) {
    database.path = path;
    database.modified = false;
    for (CheckedFile& candidate : checked) {
        if (candidate.path == path && HoldsExactly(path, candidate.bytes)) {
            // It passed the parse and the limits when it was checked.
            database.file = std::move(candidate.file);
            candidate.path.clear();
            if (bytes != nullptr) {
                *bytes = std::move(candidate.bytes);
            } else {
                pdb::Bytes().swap(candidate.bytes);
            }
            return true;
        }
    }
    pdb::Bytes read;
    std::string reason;
    if (!pdb::ReadWholeFile(path, read, reason)) {
        error = path + ": " + reason;
        return false;
    }
    if (!pdb::PdbFile::Parse(read, database.file, reason)) {
        error = path + ": " + pdb::kNotADatabase + reason;
        return false;
    }
    if (bytes != nullptr) *bytes = std::move(read);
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
    return LoadKeeping(imagePath, error, skipped, nullptr, nullptr);
}

bool Image::LoadKeeping(const std::string& imagePath, std::string& error, std::vector<std::string>& skipped,
                        std::vector<pdb::Bytes>* bytes, std::string* duplicate) {
    std::vector<CheckedFile> checked;
    checked.swap(Checked());
    databases.clear();
    if (bytes != nullptr) bytes->clear();
    path = imagePath;
    directory = false;
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    if (!fs::exists(status)) {
        // A link loop or a name too long says so, rather than "missing".
        const bool missing = !failure || failure == std::errc::no_such_file_or_directory;
        error = path + ": " + (missing ? std::string("no such file or directory") : failure.message());
        return false;
    }
    if (!fs::is_directory(status)) {
        ImageDatabase database;
        pdb::Bytes read;
        if (!LoadDatabase(path, database, error, checked, bytes != nullptr ? &read : nullptr)) return false;
        databases.push_back(std::move(database));
        if (bytes != nullptr) bytes->push_back(std::move(read));
        return true;
    }
    directory = true;

    std::vector<std::string> names;
    fs::directory_iterator it(path, failure);
    if (failure) {
        error = path + ": the directory cannot be read";
        return false;
    }
    // Every name of a database file is tried: what cannot be served (a directory, a
    // FIFO, a dangling link) is reported and left out, as a malformed file is.
    // Stepped with an error code: a directory that fails half way is served as far as read.
    for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (IsDatabaseFileName(name)) names.push_back(name);
    }
    // File-name order decides which of two files with one database name is served.
    std::sort(names.begin(), names.end());
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    for (const std::string& name : names) {
        ImageDatabase database;
        std::string reason;
        const std::string file = path + separator + name;
        pdb::Bytes read;
        if (!LoadDatabase(file, database, reason, checked, bytes != nullptr ? &read : nullptr)) {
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
        if (bytes != nullptr) bytes->push_back(std::move(read));
    }
    // The bytes stay with their databases.
    if (bytes != nullptr) {
        std::vector<std::size_t> order(databases.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return NameOrder(databases[a], databases[b]);
        });
        std::vector<ImageDatabase> sorted;
        std::vector<pdb::Bytes> sortedBytes;
        for (std::size_t i : order) {
            sorted.push_back(std::move(databases[i]));
            sortedBytes.push_back(std::move((*bytes)[i]));
        }
        databases.swap(sorted);
        bytes->swap(sortedBytes);
        return true;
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
    std::vector<pdb::Bytes> bytes;
    std::string duplicate;
    bool ok = image.LoadKeeping(path, error, left, &bytes, &duplicate);
    if (skipped != nullptr) *skipped = left;
    // Which of two databases of one name is served hangs on file names alone: a
    // foreign one could hide the real one.
    if (ok && !duplicate.empty()) {
        error = duplicate;
        ok = false;
    }
    std::vector<CheckedFile>& checked = Checked();
    for (std::size_t i = 0; ok && i < image.Databases().size(); ++i) {
        ImageDatabase& database = image.Databases()[i];
        checked.push_back(CheckedFile{database.path, std::move(bytes[i]), std::move(database.file)});
    }
    return ok;
}

}  // namespace handheld
