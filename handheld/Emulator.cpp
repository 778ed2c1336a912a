#include "handheld/Emulator.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace handheld {

Emulator& Emulator::Instance() {
    static Emulator emulator;
    return emulator;
}

void Emulator::ReportOnce(const std::string& message) {
    static std::set<std::string> reported;
    if (!reported.insert(message).second) return;
    std::fprintf(stderr, "korvel handheld: %s\n", message.c_str());
    std::fflush(stderr);
}

bool Emulator::Refresh() {
    if (!sessions.empty()) return imageLoaded;
    const char* path = std::getenv("KORVEL_HANDHELD");
    if (path == nullptr || *path == '\0') {
        image = Image();
        imageLoaded = false;
        ReportOnce("KORVEL_HANDHELD is not set: there is no handheld");
        return false;
    }
    std::string error;
    std::vector<std::string> skipped;
    imageLoaded = image.Load(path, error, skipped);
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
            sessions[h].database = database;
            return h;
        }
    }
    return 0;
}

void Emulator::Close(std::uint8_t handle) {
    // Saving a changed database back to its file belongs to the write operations; a
    // database that was only read is never rewritten.
    sessions.erase(handle);
}

}  // namespace handheld
