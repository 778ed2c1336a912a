#include "cli/Progress.h"

#include <cstdio>
#include <cstdlib>

#include "platform/System.h"

namespace command_line {
namespace {

// Work shorter than this shows nothing; the line is drawn again at most this often.
constexpr std::chrono::milliseconds kFirstAfter(1000), kEvery(100);

// For tests only: draws the line after this many milliseconds instead, so that a test
// sees it whatever the machine's speed.
constexpr const char* kFirstAfterVariable = "KORVEL_EXPORT_PROGRESS_AFTER_MS";

std::chrono::milliseconds FirstAfter() {
    const char* text = std::getenv(kFirstAfterVariable);
    if (text == nullptr || text[0] == '\0') return kFirstAfter;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 ? std::chrono::milliseconds(value) : kFirstAfter;
}

}  // namespace

Progress::Progress(bool shown) : firstAfter(FirstAfter()) {
    if (shown) drawer = std::thread([this] { Draw(); });
}

bool Progress::OnTerminal() { return platform::StandardErrorDrawsProgress(); }

void Progress::Show(const std::string& now) {
    if (!drawer.joinable()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (now == text) return;
    text = now;
    changed = true;
}

void Progress::Step(const char* what, std::size_t done, std::size_t total) {
    if (!drawer.joinable()) return;
    Show(std::string(what) + " " + std::to_string(done) + " of " + std::to_string(total));
}

void Progress::Draw() {
    std::unique_lock<std::mutex> lock(mutex);
    if (stop.wait_for(lock, firstAfter, [this] { return stopping; })) return;
    bool drawn = false;
    while (!stopping) {
        if (changed) {
            // Back to the start of the line, the text, the rest of the old line erased.
            std::fprintf(out, "\r%s\033[K", text.c_str());
            std::fflush(out);
            changed = false;
            drawn = true;
        }
        stop.wait_for(lock, kEvery, [this] { return stopping; });
    }
    if (drawn) {
        std::fprintf(out, "\r\033[K");
        std::fflush(out);
    }
}

void Progress::Clear() {
    if (!drawer.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stop.notify_all();
    drawer.join();
}

}  // namespace command_line
