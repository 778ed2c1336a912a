// The log library: every entry goes to standard output and, when KORVEL_HOTSYNC_LOG
// names a file, is appended to that file as one line.
#include <cstdio>
#include <cstdlib>

#include "abi/LogLibrary.h"

extern "C" std::int32_t KORVEL_CDECL LogAddEntry(const char* text, std::int32_t, std::int32_t) {
    if (text == nullptr) return -1;
    std::printf("HotSync log: %s\n", text);
    std::fflush(stdout);
    const char* path = std::getenv("KORVEL_HOTSYNC_LOG");
    if (path == nullptr || *path == '\0') return 0;
    std::FILE* log = std::fopen(path, "ab");
    if (log == nullptr) return -1;
    const bool written = std::fprintf(log, "%s\n", text) >= 0;
    return (std::fclose(log) == 0 && written) ? 0 : -1;
}
