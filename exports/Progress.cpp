#include "exports/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace exports {
namespace {

// Work shorter than this shows nothing; the line changes no more often than the other.
constexpr std::chrono::milliseconds kFirstAfter(1000), kEvery(100);

}  // namespace

bool Progress::OnTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::Show(const std::string& text) {
    if (!shown) return;
    const Clock::time_point now = Clock::now();
    if (now - start < kFirstAfter || (visible && now - last < kEvery)) return;
    last = now;
    visible = true;
    // Back to the start of the line, the text, the rest of the old line erased.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
}

void Progress::Step(const char* text, std::size_t done, std::size_t total) {
    if (!shown) return;
    Show(std::string(text) + " " + std::to_string(done) + " of " + std::to_string(total));
}

void Progress::Clear() {
    if (!visible) return;
    visible = false;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace exports
