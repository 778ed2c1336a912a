#pragma once
// Where the action dialogs find their help: the file beside the conduit library.
#include <cstddef>

// Writes into `path` (of `capacity` bytes) the library's directory, up to and including
// its last separator, followed by the help file's name. A separator at the very start
// does not count. Gives false, with `path` empty, when there is no directory or the
// result would not fit.
bool HelpFilePath(const char* libraryPath, char* path, std::size_t capacity);
