#pragma once
// korvel-export's account of long work: on a terminal, one line on standard error that
// is rewritten in place ("reading records", "writing sheet 120 of 1002"), shown only
// once the work has taken about a second, and erased before the program's last line.
// In a pipe or a file it shows nothing, so that a caller's error output holds only
// whole lines.
#include <chrono>
#include <cstddef>
#include <string>

namespace exports {

class Progress {
public:
    // `shown` false: every call does nothing.
    explicit Progress(bool shown) : shown(shown), start(Clock::now()), last(start) {}
    ~Progress() { Clear(); }

    // Whether standard error is a terminal.
    static bool OnTerminal();

    // The state of the work; at most a few times a second on the terminal.
    void Show(const std::string& text);
    // "TEXT done of total", for a step of a counted part of the work.
    void Step(const char* text, std::size_t done, std::size_t total);
    // Erases the line, if one was shown.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    bool shown;
    bool visible = false;
    Clock::time_point start, last;
};

}  // namespace exports
