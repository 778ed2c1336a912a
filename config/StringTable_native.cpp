// The conduit's string resources in the native build, where there is no resource
// script: the same table that KorvelConduit.rc compiles on Windows, served through
// the stand-in's LoadStringA.
#include <cstddef>
#include <cstring>

#include "config/Resources.h"
#include "platform/Platform.h"

namespace {

struct StringEntry {
    UINT id;
    const char* text;
};

#define KORVEL_NATIVE_STRING(id, text) {id, text},
const StringEntry kStrings[] = {KORVEL_STRING_TABLE(KORVEL_NATIVE_STRING)};
#undef KORVEL_NATIVE_STRING

}  // namespace

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int max) {
    if (buffer == nullptr || max < 1) return 0;
    for (const StringEntry& entry : kStrings) {
        if (entry.id != id) continue;
        std::size_t length = std::strlen(entry.text);
        if (length > static_cast<std::size_t>(max - 1)) length = static_cast<std::size_t>(max - 1);
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    buffer[0] = '\0';
    return 0;
}
