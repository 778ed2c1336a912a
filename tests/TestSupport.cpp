/*
 * Gives the tests temporary directories, whole-file reading and writing, and environment changes
 * that undo themselves. Paths travel as std::string and are converted by ToPath and FromPath where
 * std::filesystem needs them. TempDir and ScopedEnv do their undoing in the destructor, so it also
 * happens when a test returns early.
 */
#include "tests/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/AnsiPath.h"
#include "platform/System.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

}  // namespace

TempDir::TempDir() {
    std::error_code failure;
    const fs::path base = fs::temp_directory_path(failure);
    path = platform::MakeTemporaryDirectory(failure ? std::string(".") : FromPath(base), "korvel-test");
    if (path.empty()) throw std::runtime_error("no temporary directory can be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form reports a file that cannot be removed instead of throwing, which in a
    // destructor would end the program.
    fs::remove_all(ToPath(path), ignored);
}

bool FileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file reads as an empty one; FileExists tells them apart.
    if (file == nullptr) return bytes;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, ToBytes(text)); }

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code failure;
    // An unreadable directory gives an empty list, and a failure midway ends the loop with the
    // names so far.
    for (fs::directory_iterator it(ToPath(path), failure), end; !failure && it != end; it.increment(failure)) {
        names.push_back(FromPath(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SetEnv(const char* name, const char* value) {
    if (value != nullptr) {
        platform::SetVariable(name, value);
    } else {
        platform::UnsetVariable(name);
    }
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    hadPrevious = old != nullptr;
    // Copied before SetEnv, which may invalidate the pointer getenv gave.
    if (hadPrevious) previous = old;
    SetEnv(name, value);
}

// A variable that was unset is removed again, not left empty. Objects for the same name must go in
// reverse order of creation.
ScopedEnv::~ScopedEnv() { SetEnv(name.c_str(), hadPrevious ? previous.c_str() : nullptr); }

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Printable(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b == 0) {
            out += "\\0";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            // Spelt out and also broken, so the output keeps the text's lines.
            out += "\\n\n";
        } else if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace test
