#include "tools/RunLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/AnsiPath.h"
#include "tools/HotSyncCommand.h"

namespace hotsync {
namespace {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

constexpr const char* kPrivateLogPrefix = "korvel-hotsync-";
constexpr const char* kPrivateLogSuffix = ".log";

fs::path PrivateLogDirectory() {
    std::error_code failure;
    const fs::path directory = fs::temp_directory_path(failure);
    return failure ? fs::path(".") : directory;
}

bool IsPrivateLogName(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrivateLogPrefix);
    const std::size_t suffix = std::strlen(kPrivateLogSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrivateLogPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kPrivateLogSuffix) != 0) {
        return false;
    }
    const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    const std::size_t dash = middle.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

}  // namespace

bool IsRunMarker(const std::string& line) { return line.compare(0, std::strlen(kRunMarker), kRunMarker) == 0; }

bool ReadEntries(const std::string& path, std::uintmax_t from, std::vector<std::string>& entries) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool read = from == 0 || std::fseek(file, static_cast<long>(from), SEEK_SET) == 0;
    std::string line;
    int c;
    while (read && (c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            entries.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) entries.push_back(line);
    read = read && std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

bool WriteRunMarker(const std::string& logPath, const std::string& userDirectory) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const bool known = platform::LocalTime(now, local);
    char when[32] = "0000-00-00 00:00:00";
    if (known) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::FILE* log = std::fopen(logPath.c_str(), "ab");
    if (log == nullptr) return false;
    const bool written = std::fprintf(log, "%s%s %s\n", kRunMarker, when, userDirectory.c_str()) >= 0;
    return std::fclose(log) == 0 && written;
}

std::string PrivateLogPath() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = kPrivateLogPrefix + std::to_string(platform::ProcessId()) + "-" +
                             std::to_string(ticks) + kPrivateLogSuffix;
    return FromPath(PrivateLogDirectory() / name);
}

void RemoveLogsOfEndedRuns() {
    std::error_code failure;
    for (fs::directory_iterator it(PrivateLogDirectory(), failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = FromPath(it->path().filename());
        if (IsPrivateLogName(name)) platform::RemoveUnlessHeld(FromPath(it->path()));
    }
}

PrivateLog::~PrivateLog() {
    if (!held.Holds()) return;
    // Windows removes no file that is open: let it go first.
    held.Release();
    std::error_code ignored;
    fs::remove(ToPath(path), ignored);
}

void PrivateLog::Make(std::string& logPath) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string candidate = attempt == 0 ? logPath : PrivateLogPath();
        if (held.Make(candidate)) {
            path = logPath = candidate;
            return;
        }
        if (errno != EEXIST) return;
    }
}

}  // namespace hotsync
