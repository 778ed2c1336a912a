#pragma once
// Helpers shared by the tests of both builds.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

// A fresh empty directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }
    // Path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return path + kPathSeparator + name; }

private:
    std::string path;
};

bool FileExists(const std::string& path);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& text);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

// Sets (or, with null, removes) an environment variable for this process.
void SetEnv(const char* name, const char* value);

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::string previous;
    bool hadPrevious;
};

Bytes ToBytes(const std::string& text);
// Bytes as text with \0, \t and \n spelt out, for readable failure messages.
std::string Printable(const Bytes& bytes);

}  // namespace test
