#pragma once
// korvel-export's account of long work: on a terminal, one line on standard error that
// is rewritten in place ("reading 65000 records", "writing exercise 120 of 1000"),
// shown only once the work has taken about a second, and erased before the program's
// last line. In a pipe or a file it shows nothing, so that a caller's error output
// holds only whole lines.
//
// The line is drawn by a thread of its own, so that a long step that reports nothing
// while it runs (the workbook's compression, in the library) still shows as under way.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace command_line {

class Progress {
public:
    // `shown` false: every call does nothing.
    explicit Progress(bool shown);
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether standard error is a terminal.
    static bool OnTerminal();

    // The state of the work, drawn at the next refresh.
    void Show(const std::string& text);
    // "TEXT done of total", for a step of a counted part of the work.
    void Step(const char* text, std::size_t done, std::size_t total);
    // Stops the drawing and erases the line, if one was drawn.
    void Clear();

private:
    void Draw();

    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    std::string text;
    bool changed = false;
    std::chrono::milliseconds firstAfter;
    // Standard error as it was when the work began: the workbook writer points `stderr`
    // elsewhere while its library would report there.
    std::FILE* const out = stderr;
    std::thread drawer;
};

}  // namespace command_line
