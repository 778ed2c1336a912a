#pragma once
// Values that the programs take alike, on their command lines and, for the emulated
// handheld, in its settings: the handheld's clock and a path. Header-only, without
// CLI11.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/AnsiPath.h"

namespace command_line {

// What a clock that is none is, after the option or setting that gave it.
constexpr const char* kNotAClock = "not a number of seconds since 1904 (0 to 4294967295)";

// `text` as the handheld's 32-bit clock, in seconds since 1904: decimal digits alone, at
// most ten of them, of at most 4294967295. False, with `seconds` left as it was, for
// anything else.
inline bool ParseClock(const std::string& text, std::uint32_t& seconds) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull) return false;
    seconds = static_cast<std::uint32_t>(value);
    return true;
}

// `path` made absolute and without "." and ".." steps, as the programs name a path in
// their messages and hand it on; as given when that cannot be told.
inline std::string Absolute(const std::string& path) {
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::ToPath(path), failure);
    return failure ? path : platform::FromPath(absolute.lexically_normal());
}

}  // namespace command_line
