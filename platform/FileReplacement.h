#pragma once
// Writing a file in place of another, so that the target is only ever the previous
// complete file or the new complete one, even with several writers at once and after
// a crash. The bytes go to a temporary file of this writer's own beside the target,
// "<target>.<process ID>-<counter>.korvel-tmp", created exclusively (no writer can
// remove or write another's); Finish flushes it to disk and moves it over the target
// in one step. The desktop file store and the emulated handheld's save both write
// through it.
//
// A temporary file left by a writer whose process is gone (a killed run) is removed
// by the next writer of the same target; one whose writer still runs is left alone.
#include <cstddef>
#include <cstdio>

#include "platform/Platform.h"

class FileReplacement {
public:
    static constexpr const char* kTemporarySuffix = ".korvel-tmp";
    // What the temporary name adds to the target's: ".", the process ID, "-", the
    // counter (at most 10 digits each) and the suffix.
    static constexpr std::size_t kTemporaryExtra = 1 + 10 + 1 + 10 + 11;
    // Any path the system's file calls take; the desktop file store keeps to its own shorter limit.
    static constexpr std::size_t kPathCapacity = kLongestPath + 1 + kTemporaryExtra;

    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // An unfinished replacement is abandoned: the target stays as it was.
    ~FileReplacement();

    // Removes the leftovers of writers that are gone, then creates this writer's
    // temporary file for `target`; its stream (binary, for writing), or null when no
    // temporary file could be made (the path is too long, the directory is missing or
    // not writable). A name already taken by anything is never written through: the
    // next counter is tried.
    std::FILE* Begin(const char* target);
    // Closes the temporary file and, when `keep` is set and every byte reached the
    // disk, moves it over the target; otherwise removes it. True when the target was
    // replaced.
    bool Finish(bool keep);

    // After a Finish that did not replace the target: whether another program holds the
    // target open so that it cannot be replaced (a spreadsheet program holding its file).
    bool TargetInUse() const { return targetInUse; }

    std::FILE* Stream() const { return file; }
    // The temporary file's path while one is open; empty otherwise.
    const char* TemporaryPath() const { return temporary; }

    // Whether `name` is a temporary file name of this store for the target file name
    // `target`; `writer` is then its writer's process ID.
    static bool IsTemporaryName(const char* name, const char* target, unsigned long* writer);
    // Whether the process `id` has ended. One that may still run, or that cannot be
    // asked, counts as running: what it left is not another's to remove.
    static bool WriterIsGone(unsigned long id);

private:
    std::FILE* file = nullptr;
    char target[kPathCapacity] = {};
    char temporary[kPathCapacity] = {};
    bool targetInUse = false;
};
