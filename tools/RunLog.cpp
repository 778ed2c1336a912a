/*
 * Marks a log with a line per run, reads lines back from a byte offset, and gives a run without a
 * log of its own a folder for one. Two pairs have to agree: WriteRunMarker begins its line with
 * the prefix that IsRunMarker tests, and the folder names PrivateLog::Make composes must satisfy
 * IsPrivateLogFolder, or a later cleanup would pass them over.
 */
#include "tools/RunLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/AnsiPath.h"
#include "tools/HotSyncCommand.h"

namespace hotsync {
namespace {

using platform::FromPath;
using platform::ToPath;

constexpr const char* kPrivateLogPrefix = "korvel-hotsync-";
constexpr const char* kPrivateLogLock = "korvel-hotsync.lock";
constexpr const char* kPrivateLogName = "HotSync.log";

bool IsPrivateLogFolder(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrivateLogPrefix);
    if (name.compare(0, prefix, kPrivateLogPrefix) != 0) return false;
    const std::string middle = name.substr(prefix);
    const std::size_t dash = middle.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // For korvel-hotsync-412-3 the middle is 412-3, split into 412 and 3. A further dash, as in
    // 412-3-1, leaves 3-1 as the second part and fails. The npos test comes first because the
    // substr calls need a real position.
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
    // A last line without its newline still counts as an entry. Entries are added to what the
    // caller passed in, and stay there even when false is returned.
    if (!line.empty()) entries.push_back(line);
    // fgetc gives EOF both at the end and on a read error; ferror tells them apart.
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
    // fclose stands first so that the file is closed even after a failed fprintf. Its result
    // counts because buffered text may reach the disk only here.
    return std::fclose(log) == 0 && written;
}

std::string PrivateLog::Make() {
    const std::string temporary = platform::TemporaryFolder();
    if (temporary.empty()) return std::string();
    platform::RemoveAbandonedFolders(temporary, kPrivateLogLock, IsPrivateLogFolder);
    const std::string stem = kPrivateLogPrefix + std::to_string(platform::ProcessId()) + "-";
    // A result other than kMade or kFailed moves on to the next number; kFailed ends the search at
    // once, and 100 names are the limit.
    for (int n = 0; n < 100; ++n) {
        const platform::HeldFolder::Made made = folder.Make(temporary, stem + std::to_string(n), kPrivateLogLock);
        if (made == platform::HeldFolder::Made::kMade) return FromPath(ToPath(folder.Path()) / kPrivateLogName);
        if (made == platform::HeldFolder::Made::kFailed) break;
    }
    return std::string();
}

}  // namespace hotsync
