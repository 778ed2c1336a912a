#pragma once
// The files the tools write (korvel-export, korvel-handheld): the output named on the
// command line is checked before anything is read, and written through the desktop
// file store's replacement (platform/FileReplacement.h), so that it is only ever the
// previous complete file or the new complete one.
#include <cstdio>
#include <string>

#include "platform/FileReplacement.h"

namespace command_line {

// What a refused output is, for a program whose hint depends on it.
enum class RefusedOutput { kNone, kBrokenLink, kDirectory, kOther };

// The file that writing `path` replaces, told before anything is written: a new name or
// a regular file as given, for a link the regular file it leads to (the link itself
// stays). Anything else would be replaced by the rename, a device or a FIFO too; it is
// refused ("PATH: not a regular file"), and `refused` says what it is.
bool ResolveOutput(const std::string& path, std::string& resolved, std::string& error,
                   RefusedOutput* refused = nullptr);

// Whether `path` is a symbolic link (not followed); false where the system cannot tell.
bool IsLink(const std::string& path);

// Whether writing `output` would replace the input `input` (a file, or a directory
// whose files are read): the same file, through any path, link or hard link. An output
// that does not exist yet is never the input.
bool IsInput(const std::string& output, const std::string& input);

// What a file that another program holds open is told with, after "TARGET could not be
// written: ". The HotSync's workbook step knows korvel-export's message by it.
constexpr const char* kInUseReason = "it is open in another program. Close it there and run the command again.";

// A new file that takes the place of `target` only once it is complete.
class ReplacingFile {
public:
    // False, with "TARGET could not be written: cause", when no temporary file can be made.
    bool Create(const std::string& targetPath, std::string& error);
    // Where a writer that takes a path (the workbook library) puts the bytes.
    std::string TemporaryPath() const { return replacement.TemporaryPath(); }
    // The temporary file's stream, open for writing once Create has succeeded.
    std::FILE* Stream() const { return replacement.Stream(); }
    // Flushes the file to disk and moves it over the target; false with "TARGET could not
    // be written: cause", kInUseReason when another program holds the target open.
    bool Commit(std::string& error);

private:
    std::string target;
    FileReplacement replacement;
};

// `size` bytes at `data` as the whole of `target`, through a ReplacingFile.
bool ReplaceFile(const std::string& target, const void* data, std::size_t size, std::string& error);

}  // namespace command_line
