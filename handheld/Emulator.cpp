#include "handheld/Emulator.h"

#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "charset/ShownText.h"
#include "cli/Arguments.h"
#include "handheld/OtherKinds.h"
#include "platform/FileReplacement.h"
#include "pdb/HandheldClock.h"
#include "platform/Faults.h"
#include "platform/System.h"

namespace handheld {
namespace {

// The desktop's local time now, as the handheld would be set to it.
std::uint32_t LocalNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    date::sys_seconds moment{std::chrono::seconds{now}};  // without a zone: UTC
    if (local != nullptr) {
        const date::sys_days day = date::year{local->tm_year + 1900} / (local->tm_mon + 1) / local->tm_mday;
        moment = day + std::chrono::hours{local->tm_hour} + std::chrono::minutes{local->tm_min} +
                 std::chrono::seconds{local->tm_sec};
    }
    std::uint32_t seconds = 0;
    handheld_clock::FromCivil(moment, seconds);
    return seconds;
}

// Writes the database to a temporary file beside its file, flushes it and moves it over
// the file, so that the file is either the old one or the new one, whole. A database
// created on the handheld gets its file name here. False, with `error`, when the file
// could not be replaced; it then stays as it was.
bool SaveDatabase(const pdb::Image& image, pdb::ImageDatabase& database, std::string& error) {
    const std::string databaseName = database.file.Name();
    std::string path = database.path;
    if (path.empty()) {
        const std::string name = pdb::NewDatabaseFileName(image.Path(), databaseName);
        if (name.empty()) {
            error = image.Path() + ": no file name is free for the new database \"" + databaseName +
                    "\"; it is not saved";
            return false;
        }
        path = image.Path() + static_cast<char>(std::filesystem::path::preferred_separator) + name;
    }
    const pdb::Bytes bytes = database.file.Serialize();
    FileReplacement replacement;
    std::FILE* file = replacement.Begin(path.c_str());
    if (file == nullptr) {
        error = path + ": no temporary file can be created beside it; the changes to \"" + databaseName +
                "\" are not saved";
        return false;
    }
    bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (complete && (faults::Has("save-fail", "") || faults::Has("save-fail", databaseName.c_str()))) complete = false;
    if (!replacement.Finish(complete)) {
        error = path + ": could not be replaced; the changes to \"" + databaseName + "\" are not saved";
        return false;
    }
    database.path = path;
    database.modified = false;
    return true;
}

// `path` without its "." steps (DIR/./IMAGE is DIR/IMAGE): an image named anew under
// another spelling, to have it read again, is named in messages as it always is.
std::string WithoutDotSteps(std::string path) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    for (std::size_t at = 1; at + 1 < path.size();) {
        if (path[at] == '.' && separator(path[at - 1]) && separator(path[at + 1])) {
            path.erase(at, 2);
        } else {
            ++at;
        }
    }
    return path;
}

// The short name of the program the emulator runs in, for the "PROGRAM: message" form
// of its reports: they reach the user through that program.
std::string ProgramName() {
    const std::string name = platform::ProgramName();
    return name.empty() ? "korvel handheld" : name;
}

}  // namespace

Emulator& Emulator::Instance() {
    static Emulator emulator;
    return emulator;
}

void Emulator::ReportOnce(const std::string& message) {
    static std::set<std::string> reported;
    if (!reported.insert(message).second) return;
    // A report names files of the handheld's folder: any byte may be in a name.
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), charset::ShownText(message, platform::TextIsUtf8()).c_str());
    std::fflush(stderr);
}

std::int32_t Emulator::ReadClock(std::uint32_t& seconds) {
    const char* clock = std::getenv("KORVEL_CLOCK");
    if (clock == nullptr || *clock == '\0') {
        seconds = LocalNow();
        return kSyncOk;
    }
    if (!command_line::ParseClock(clock, seconds)) {
        ReportOnce(std::string("KORVEL_CLOCK \"") + clock + "\" is " + command_line::kNotAClock);
        return kSyncErrorClock;
    }
    return kSyncOk;
}

bool Emulator::Serve() {
    const char* setting = std::getenv("KORVEL_HANDHELD");
    const std::string path = setting != nullptr ? setting : "";
    if (served && path == servedPath) return imageLoaded;
    // An open database keeps the image it was opened in.
    if (!sessions.empty()) return imageLoaded;
    served = true;
    servedPath = path;
    if (path.empty()) {
        image = pdb::Image();
        imageLoaded = false;
        ReportOnce("KORVEL_HANDHELD is not set: there is no handheld");
        return false;
    }
    std::string error;
    std::vector<std::string> skipped;
    image = pdb::Image();
    imageLoaded = image.Load(WithoutDotSteps(path), error, skipped, NotADatabase);
    if (!imageLoaded) ReportOnce(error + "; the handheld has no databases");
    for (const std::string& reason : skipped) ReportOnce(reason + "; left out of the handheld");
    return imageLoaded;
}

Session* Emulator::Find(std::uint8_t handle) {
    auto it = sessions.find(handle);
    return it == sessions.end() ? nullptr : &it->second;
}

bool Emulator::IsOpen(std::size_t database) const {
    for (const auto& session : sessions) {
        if (session.second.database == database) return true;
    }
    return false;
}

std::uint8_t Emulator::Open(std::size_t database) {
    for (unsigned handle = 1; handle <= 255; ++handle) {
        const std::uint8_t h = static_cast<std::uint8_t>(handle);
        if (sessions.count(h) == 0) {
            Session& session = sessions[h];
            session.database = database;
            session.readFail = faults::Values("read-fail");
            session.readFailAlways = faults::Values("read-fail-always");
            const char* log = std::getenv("KORVEL_CALL_LOG");
            if (log != nullptr) session.callLog = log;
            return h;
        }
    }
    return 0;
}

std::size_t Emulator::Add(pdb::ImageDatabase database) {
    const std::size_t index = image.Insert(std::move(database));
    for (auto& session : sessions) {
        if (session.second.database >= index) ++session.second.database;
    }
    return index;
}

std::int32_t Emulator::Close(std::uint8_t handle) {
    const auto it = sessions.find(handle);
    if (it == sessions.end()) return kSyncErrorBadHandle;
    pdb::ImageDatabase& database = image.Databases()[it->second.database];
    sessions.erase(it);
    // A database that was only read is never rewritten.
    if (!database.modified) return kSyncOk;
    std::string error;
    if (SaveDatabase(image, database, error)) return kSyncOk;
    ReportOnce(error);
    return kSyncErrorSave;
}

}  // namespace handheld
